// DOS services on POSIX: version, sharing, exit code, file probe, 8.3 wildcard matching and the
// command tail.
#include "platform/dos.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/lock.h"
#include "platform/os_parts.h"
#include "util/rt_error.h"

namespace {

uint8_t exitCode = 0;
std::string commandTail;
bool endsAtOnce = false;

// DOS cut a probed name at 79 characters; Linux door paths are often longer, and a cut name
// would report an existing drop file as missing, so the probe takes a whole path name.
constexpr size_t kProbeNameMax = PATH_MAX - 1;

// The 12-character 8.3 template of a name or pattern: base, ".", extension, NUL padded;
// "*" fills the rest of its part with "*".
std::array<char, 12> NameTemplate(std::string_view text) {
  std::array<char, 12> t{};
  size_t i = 0;
  auto part = [&](size_t from, size_t length) {
    size_t pos = 0;
    while (i < text.size() && text[i] != '.') {
      if (text[i] == '*') {
        while (pos < length) t[from + pos++] = '*';
        while (i < text.size() && text[i] != '.') ++i;
        break;
      }
      if (pos < length) t[from + pos++] = text[i];
      ++i;
    }
  };
  if (!text.empty() && text[0] == '.')
    std::fill(t.begin(), t.begin() + 8, '*');
  else
    part(0, 8);
  t[8] = '.';
  if (i < text.size() && text[i] == '.') ++i;
  part(9, 3);
  return t;
}

}  // namespace

int16_t ShareInstalled() { return -1; }

void SetShareRetry(int16_t retries, int16_t pauseCount) {
  // DOS waited about a tick-sized pause per count between retries; never less than 30 s here:
  // nodes that end games together queue for the score file's lock, each holding it for a
  // read, a save and two bulletins with their flushes to disk, and a node that gave up after
  // a couple of seconds would lose its caller's game (64 busy nodes took longer than 2 s).
  const double wait = std::max(0, static_cast<int>(retries)) * std::max(0, static_cast<int>(pauseCount)) * 0.1;
  FileLockSetWait(std::max(wait, 30.0));
}

int16_t MultitaskerCheck() { return -1; }

void SetExitCode(uint8_t code) { exitCode = code; }

uint8_t ExitCode() { return exitCode; }

int16_t FileProbe(std::string_view name) {
  if (name.empty()) return 0;
  name = name.substr(0, std::min({name.size(), kProbeNameMax, name.find('\0')}));
  if (name.empty()) return 0;
  const std::string path = ResolvePath(name);
  // Non-blocking, so a FIFO without a writer cannot hold the probe.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  const bool isDir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  close(fd);
  return isDir ? 0 : -1;  // DOS cannot open a directory as a file
}

FileState FileCheck(std::string_view name, std::string& reason) {
  reason.clear();
  if (name.empty()) return FileState::Missing;
  const std::string path = ResolvePath(name);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileState::Missing;
    reason = std::strerror(errno);
    return FileState::Unreadable;
  }
  if (!S_ISREG(st.st_mode)) return FileState::NotRegular;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return FileState::Unreadable;
  }
  close(fd);
  return FileState::Readable;
}

std::string SystemPath(std::string_view name) {
  std::string path = ResolvePath(name);
  if (path.empty() || path.front() == '/') return path;
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

int16_t WildcardMatch(std::string_view pattern, std::string_view name) {
  const std::array<char, 12> p = NameTemplate(pattern);
  const std::array<char, 12> n = NameTemplate(name);
  for (size_t i = 0; i < 12; ++i) {
    if (p[i] == '*') continue;
    if (p[i] == '?' && n[i] != '\0') continue;
    if (p[i] != n[i]) return 0;
  }
  return -1;
}

void ReverseText(std::string& text) { std::reverse(text.begin(), text.end()); }

void SetCommandLine(int argc, char** argv) {
  commandTail.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandTail += ' ';
    commandTail += argv[i];
  }
}

const std::string& CommandLine() { return commandTail; }

void EndProcessAtOnce() { endsAtOnce = true; }

void EndProcess() {
  // Unwinding to the entry cost the first exception the program threw: the unwinder's tables
  // read, page by page, between the caller's hang-up and the exit. Nothing on the way needs its
  // destructor once the door's end has run (files flushed, the line put back, the lock a
  // descriptor the exit lets go), so the program ends here, as DOS's END did.
  if (endsAtOnce) std::exit(ExitCode());
  throw DoorProcessEnd{ExitCode()};
}

void DosResetState() {
  exitCode = 0;
  commandTail.clear();
  endsAtOnce = false;
}
