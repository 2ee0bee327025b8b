// DOS services on POSIX: version, sharing, exit code, file probe, 8.3 wildcard matching, the
// command tail and the environment.
#include "platform/dos.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/lock.h"
#include "platform/timeslice.h"
#include "util/rt_error.h"

namespace {

constexpr int32_t kLocUnlistedVariable = 60030;

// Every variable the door and the watcher read. "COM" stands for COM1, COM2, ...; LC_ALL,
// LC_CTYPE and LANG tell the renderer whether the sysop's terminal takes UTF-8.
constexpr std::string_view kEnvironmentNames[] = {
    "LIB",
    "NODE",
    "DRIVE",
    "DIRECTORY",
    "FOSSIL",
    "PORT",
    "IRQ",
    "COM",
    "VOLTARI_WATCH_DIR",
    "VOLTARI_BENCH_SPIN",
    "LC_ALL",
    "LC_CTYPE",
    "LANG",
    "VOLTARI_SYSLOG_SOCKET",
    "TZ",
};

uint8_t exitCode = 0;
std::string commandTail;

// [SECTION] The memory a waiting node keeps

// How far below the caller the stack is handed back: more than start-up ever uses.
constexpr uintptr_t kStackReleaseSpan = 256 * 1024;

// Room kept below this function's frame for its call of madvise, which uses a few words.
constexpr uintptr_t kStackCallRoom = 512;

// Start-up's deepest calls (folder and file reads, each with its buffers) leave stack pages
// dirty that a waiting node never reaches again. The whole pages below this frame and the room
// for the call are handed back, on the main thread only: Linux keeps the room below its stack
// for the stack's growth (at least 128 MB) free of other mappings, so the range reaches nothing
// but that stack and the unmapped room, which madvise skips and reports (nothing to act on:
// what it could not hand back stays resident). Below a thread's stack another mapping may lie.
[[gnu::noinline]] void ReleaseStackBelowCaller() {
  if (gettid() != getpid()) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t end = (frame - kStackCallRoom) & ~(page - 1);
  madvise(reinterpret_cast<void*>(end - kStackReleaseSpan), kStackReleaseSpan, MADV_DONTNEED);
}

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

int16_t MultitaskerCheck() {
  // A benchmark setting, read once here at start-up: VOLTARI_BENCH_SPIN=1 turns the wait of
  // ReleaseTimeSlice off, so a benchmark can compare the door against a spinning poll.
  SetSpinningPoll(EnvValue("VOLTARI_BENCH_SPIN") == "1");
  return -1;
}

void ReleaseFreedMemory() {
  // The allocator keeps freed pages for reuse; those that start-up's transients dirtied
  // (folder reads, file buffers) would stay in every waiting node's private set.
  malloc_trim(0);
  ReleaseStackBelowCaller();
}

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

std::span<const std::string_view> EnvironmentNames() { return kEnvironmentNames; }

namespace {

// Raises internal error 51 for a name not in EnvironmentNames.
void RequireListed(const char* name) {
  const std::string_view n(name);
  const bool numberedCom = n.size() > 3 && n.starts_with("COM") &&
                           std::all_of(n.begin() + 3, n.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool listed = n != "COM" && std::find(std::begin(kEnvironmentNames), std::end(kEnvironmentNames), n) !=
                                        std::end(kEnvironmentNames);
  if (!numberedCom && !listed) RaiseError(kErrInternal, kLocUnlistedVariable);
}

}  // namespace

std::string EnvValue(const char* name) {
  // Only the listed names, so the list stays the whole of what the door reads.
  RequireListed(name);
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool EnvIsSet(const char* name) {
  RequireListed(name);
  return std::getenv(name) != nullptr;
}

void EndProcess() { throw DoorProcessEnd{ExitCode()}; }
