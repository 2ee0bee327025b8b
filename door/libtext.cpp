// The library text file, read through the session's cache of its lines, and required files.
#include "door/libtext.h"

#include <cstdlib>

#include "door/exit.h"
#include "door/owntexts.h"
#include "door/session.h"
#include "door/textlines.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "util/rt_error.h"
#include "util/strutil.h"

namespace {

constexpr int32_t kLocConfigLineRange = 60100;
constexpr int32_t kLocLibraryOpen = 60101;
constexpr int32_t kLocLibraryPastEnd = 60102;

constexpr int16_t kCacheLines = 100;

// The library text file as the start-up opened it to see that it is there, until the first
// line read from the file takes it: the file is opened once for both.
TextReader opened;

}  // namespace

// [SECTION] Library text file

std::string ConfigLine(int16_t n) {
  if (n < 1 || n > kCacheLines) RaiseError(kErrSubscript, kLocConfigLineRange);
  std::string& cached = door.textLineCache[static_cast<size_t>(n)];
  if (!cached.empty()) return cached;
  TextReader own;
  TextReader& reader = opened.file ? opened : own;
  if (!reader.file) TextOpen(reader, door.textFilePath, kLocLibraryOpen);
  std::string line;
  for (int16_t i = 1; i <= n; ++i) {
    if (!TextReadLine(reader, line)) {
      TextClose(reader);
      RaiseError(kErrReadPastEnd, kLocLibraryPastEnd);
    }
    door.textLineCache[static_cast<size_t>(i)] = line;
  }
  TextClose(reader);
  return line;
}

void LibraryTextForget() {
  TextClose(opened);
  for (auto& entry : door.textLineCache) entry.clear();
}

bool LibraryTextOpen() { return TextTryOpen(opened, door.textFilePath, false); }

// [SECTION] Files

void RequireFile(std::string_view path) {
  std::string reason;
  const FileState state = FileCheck(path, reason);
  if (state == FileState::Readable) return;
  // A file that is there but cannot be used sends the sysop looking for a file that exists,
  // so only a missing one gets the library text's "missing".
  std::string message;
  switch (state) {
    case FileState::Missing: message = ConfigLine(kTextMissingFile); break;
    case FileState::Unreadable: message = std::string(kTextUnreadableFile) + " (" + reason + ")"; break;
    default: message = std::string(kTextNotRegularFile); break;
  }
  ReplaceAll(message, "@OPTEXT@", path);
  DoorFatal(message, path);
}

void RequireOpen(TextReader& r, std::string_view path, int32_t where) {
  if (TextTryOpen(r, path, false)) return;
  // The reason it did not open is told as RequireFile tells it; what passes that check (a
  // FIFO, say) gets the open's own error.
  RequireFile(path);
  TextOpen(r, path, where);
}

int16_t FileExists(std::string_view path) { return static_cast<int16_t>(std::abs(FileProbe(path))); }
