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

}  // namespace

// [SECTION] Library text file

std::string ConfigLine(int16_t n) {
  if (n < 1 || n > kCacheLines) RaiseError(kErrSubscript, kLocConfigLineRange);
  std::string& cached = door.textLineCache[static_cast<size_t>(n)];
  if (!cached.empty()) return cached;
  TextReader reader;
  TextOpen(reader, door.textFilePath, kLocLibraryOpen);
  std::string line;
  for (int16_t i = 1; i <= n; ++i) {
    if (!TextReadLine(reader, line)) RaiseError(kErrReadPastEnd, kLocLibraryPastEnd);
    door.textLineCache[static_cast<size_t>(i)] = line;
  }
  return line;
}

void LibraryTextForget() {
  for (auto& entry : door.textLineCache) entry.clear();
}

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

int16_t FileExists(std::string_view path) { return static_cast<int16_t>(std::abs(FileProbe(path))); }
