// The library text file, read through the session's cache of its lines, and the file probe.
#include "door/libtext.h"

#include <cstdlib>
#include <string>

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
      RaiseErrorFor(kErrReadPastEnd, kLocLibraryPastEnd,
                    SystemPath(door.textFilePath) + ": ends before line " + std::to_string(n));
    }
    door.textLineCache[static_cast<size_t>(i)] = line;
  }
  TextClose(reader);
  return line;
}

void LibraryTextForget() {
  TextClose(opened);
  opened.path.clear();
  door.textLineCache.Clear();
}

// [SECTION] Reset

void DoorTextReset() {
  LibraryTextForget();
  door = DoorSession{};
  DoorStartValues();
  DoorCommandLineDefaults();
}

bool LibraryTextOpen() { return TextTryOpen(opened, door.textFilePath, false); }

// [SECTION] Files

int16_t FileExists(std::string_view path) { return static_cast<int16_t>(std::abs(FileProbe(path))); }
