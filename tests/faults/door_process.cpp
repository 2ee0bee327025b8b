/*
 * Copies the installation into a temp folder, starts the door on one end of a line and plays the
 * caller on the other. Start builds the line, forks and leaves the parent the caller's
 * descriptors. From then on Pump moves arriving bytes into `received`, and the waiting and
 * slow-typing calls run through it, so the door is not left blocked on a full line while a test
 * waits. Searches look at the collected bytes, so text that came earlier still counts. The key
 * builders at the end turn peg jumps into cursor keys for TypeSlowly.
 */
#include "faults/door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool UnderValgrind() {
  const char* v = std::getenv("VOLTARI_VALGRIND");
  return v && std::string(v) == "1";
}

// Raw from the start, so the terminal neither echoes the caller's keys nor rewrites line ends.
void OpenRawPty(int& master, int& slave, std::string& name) {
  char buf[256];
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master, &slave, buf, &raw, nullptr) != 0) std::abort();
  name = buf;
}

// Appends what `fd` has within `ms`; false once it is closed.
bool ReadInto(int fd, std::string& out, int ms) {
  char buf[8192];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      // Only the first poll waits; after that, whatever is already there is drained without delay.
      ms = 0;
      continue;
    }
    if (n < 0 && errno == EAGAIN) return true;
    // End of file, or the error a pty master gives once its last slave is closed, both count as
    // closed.
    return false;
  }
}

}  // namespace

double Slack() { return UnderValgrind() ? 8 : 1; }

DoorFolder::DoorFolder() {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(fs::path(VOLTARI_SOURCE_DIR) / "dist")) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(dir.path) / entry.path().filename());
  }
  WriteFile(dir / "DOOR.CFG", CrLfLines({dir.path + "/DOOR.SYS", "Test Board BBS", "Test Sysop", "", ""}));
}

void DoorFolder::WriteDoorSys(std::string_view callerName) const {
  std::vector<std::string> lines(20, "");
  lines[0] = "COM1:";
  lines[3] = "1";
  lines[9] = std::string(callerName);
  lines[17] = "3600";
  lines[19] = "GR";
  WriteFile(dir / "DOOR.SYS", CrLfLines(lines));
}

DoorProcess::~DoorProcess() {
  // WaitExit sets pid to -1 after reaping; kill with -1 would signal every process the user may
  // signal.
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  HangUp();
  if (localTerminal >= 0) close(localTerminal);
}

// Expects a fresh object, since it overwrites the descriptors without closing old ones.
void DoorProcess::Start(const DoorFolder& folder, const Options& options) {
  int doorIn = -1;
  int doorOut = -1;
  int localSlave = -1;
  std::string serialName;
  switch (options.line) {
    case Line::Socket: {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
      callerIn = callerOut = sv[0];
      doorIn = doorOut = sv[1];
      break;
    }
    case Line::Pipes: {
      int toDoor[2];
      int fromDoor[2];
      if (pipe(toDoor) != 0 || pipe(fromDoor) != 0) std::abort();
      callerOut = toDoor[1];
      doorIn = toDoor[0];
      doorOut = fromDoor[1];
      callerIn = fromDoor[0];
      break;
    }
    case Line::Pty:
    case Line::SerialPty: {
      int master = -1;
      int slave = -1;
      std::string name;
      OpenRawPty(master, slave, name);
      callerIn = callerOut = master;
      if (options.line == Line::Pty) {
        doorIn = doorOut = slave;
        break;
      }
      serialName = name;
      // Held until the door opens it: a pty whose slave nobody holds reads as hung up.
      serialSlave = slave;
      if (options.sysopTerminal) {
        std::string localName;
        OpenRawPty(localTerminal, localSlave, localName);
        // The sysop's terminal as a shell leaves it: line editing and echo on.
        termios cooked{};
        tcgetattr(localSlave, &cooked);
        cooked.c_lflag |= ICANON | ECHO | ISIG;
        cooked.c_oflag |= OPOST;
        tcsetattr(localSlave, TCSANOW, &cooked);
        doorIn = doorOut = localSlave;
      } else {
        doorIn = doorOut = open("/dev/null", O_RDWR);
      }
      break;
    }
  }
  // The launcher comes first, then valgrind, then the door, so limits set by prlimit are inherited
  // by both.
  std::vector<std::string> argv = options.launcher;
  if (UnderValgrind()) {
    for (const char* a : {"valgrind", "--quiet", "--leak-check=full", "--show-leak-kinds=definite,indirect",
                          "--errors-for-leak-kinds=definite,indirect", "--error-exitcode=99"})
      argv.emplace_back(a);
    argv.push_back("--log-file=" + folder.Path("valgrind.%p.log"));
  }
  argv.emplace_back(VOLTARI_BINARY);
  argv.insert(argv.end(), options.args.begin(), options.args.end());

  pid = fork();
  if (pid == 0) {
    if (options.line == Line::Pty || localSlave >= 0) {
      // A new session has no controlling terminal, so the slave can become it, and closing the
      // master then raises SIGHUP.
      setsid();
      ioctl(doorIn, TIOCSCTTY, 0);
    }
    dup2(doorIn, 0);
    dup2(doorOut, 1);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    // Drops the child's copies of the caller's ends; if it kept them, HangUp in the parent would
    // not reach the door as a closed line.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (chdir(options.workDir.empty() ? folder.dir.path.c_str() : options.workDir.c_str()) != 0) _exit(127);
    setenv("LIB", folder.dir.path.c_str(), 1);
    // Clears what the test's own environment may hold; options.env comes last and so overrides LIB
    // and COM1 too.
    for (const char* name : {"NODE", "FOSSIL", "PORT", "IRQ", "COM1"}) unsetenv(name);
    if (!serialName.empty()) setenv("COM1", serialName.c_str(), 1);
    for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execvp(raw[0], raw.data());
    _exit(127);
  }
  // With the parent's copies of the door's ends open, the caller would not see the line close when
  // the door exits.
  close(doorIn);
  if (doorOut != doorIn) close(doorOut);
  if (localSlave >= 0 && localSlave != doorIn) close(localSlave);
  fcntl(callerIn, F_SETFL, fcntl(callerIn, F_GETFL) | O_NONBLOCK);
  if (localTerminal >= 0) fcntl(localTerminal, F_SETFL, fcntl(localTerminal, F_GETFL) | O_NONBLOCK);
}

bool DoorProcess::Pump(int ms) {
  // The sysop's terminal is drained too, so its output cannot fill up; only the caller's line
  // decides the result.
  if (localTerminal >= 0) ReadInto(localTerminal, localReceived, 0);
  if (callerIn < 0) return false;
  return ReadInto(callerIn, received, ms);
}

std::string DoorProcess::Text() const {
  std::string out;
  for (size_t i = 0; i < received.size(); ++i) {
    if (received[i] != '\x1b') {
      out += received[i];
      continue;
    }
    // ESC [ parameters final byte: taken out whole.
    if (i + 1 < received.size() && received[i + 1] == '[') {
      // For ESC [2J this stops on J, and the outer loop's increment steps past it. A sequence cut
      // off at the end of the data is left out until the rest arrives.
      i += 2;
      while (i < received.size() && !(received[i] >= '@' && received[i] <= '~')) ++i;
    }
  }
  return out;
}

// `from` is an offset into Text(), not into `received`, which still holds the escapes.
bool DoorProcess::WaitFor(std::string_view text, double seconds, size_t from) {
  const double end = Now() + seconds * Slack();
  for (;;) {
    const std::string t = Text();
    if (t.size() > from && t.find(text, from) != std::string::npos) return true;
    if (Now() >= end) return false;
    if (!Pump(20)) {
      // The Pump that found the line closed may have added last bytes first, so look once more.
      const std::string last = Text();
      return last.size() > from && last.find(text, from) != std::string::npos;
    }
  }
}

bool DoorProcess::Answer(std::string_view prompt, char key, double seconds) {
  if (!WaitFor(prompt, seconds)) return false;
  // Keys typed before the question is ready are thrown away, so type until the echo comes.
  const std::string echo = "\x1b[0;1;36;40m" + std::string(1, key);
  for (int tries = 0; tries < 50; ++tries) {
    // Only bytes after this point count, so an older echo of the same key is not taken for this
    // one.
    const size_t before = received.size();
    Type(std::string(1, key));
    const double end = Now() + 0.3 * Slack();
    while (Now() < end) {
      Pump(20);
      if (received.find(echo, before) != std::string::npos) {
        Type("\r");
        return true;
      }
    }
  }
  return false;
}

void DoorProcess::Type(std::string_view keys) {
  if (callerOut >= 0) WriteAllFd(callerOut, keys);
}

void DoorProcess::TypeSlowly(std::string_view keys) {
  for (char c : keys) {
    Type(std::string_view(&c, 1));
    Pump(2);
  }
}

void DoorProcess::HangUp() {
  if (serialSlave >= 0) close(serialSlave);
  serialSlave = -1;
  // Socket and pty lines use one descriptor both ways, closed once. Setting the fields to -1 lets
  // the destructor call this again.
  if (callerOut >= 0 && callerOut != callerIn) close(callerOut);
  if (callerIn >= 0) close(callerIn);
  callerIn = callerOut = -1;
}

int DoorProcess::WaitExit(double seconds) {
  const double end = Now() + seconds * Slack();
  int status = 0;
  while (Now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // The process is reaped and its number may be reused, so the destructor must not signal it.
      pid = -1;
      Pump(0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // A closed line makes Pump return at once; the sleep keeps this from spinning.
    if (!Pump(20)) usleep(20000);
  }
  return -1;
}

namespace {

// Keypad digits that walk the cursor from hole `from` to hole `to`: on the middle band
// (rows 4-6 hold every column) first when the columns differ, then along the row and column.
std::string CursorKeys(int from, int to) {
  // Holes are numbered from 1, nine to a row: 41 is row 5, column 5.
  int r = (from - 1) / 9 + 1;
  int c = (from - 1) % 9 + 1;
  const int tr = (to - 1) / 9 + 1;
  const int tc = (to - 1) % 9 + 1;
  std::string keys;
  auto stepRow = [&](int target) {
    for (; r != target; r += r < target ? 1 : -1) keys += r < target ? '2' : '8';
  };
  if (c != tc) {
    // From 32 (row 4, column 5) to 43 (row 5, column 7) the row is already in the band, so the
    // keys are 66, then 2.
    if (r != tr) stepRow(r < 4 ? 4 : (r > 6 ? 6 : r));
    for (; c != tc; c += c < tc ? 1 : -1) keys += c < tc ? '6' : '4';
  }
  stepRow(tr);
  return keys;
}

}  // namespace

// Enter follows each walk, and the cursor stays on the target. The first jump {59, 41} gives 22,
// Enter, 88, Enter.
std::string GameKeys(const std::vector<std::pair<int, int>>& jumps) {
  std::string keys;
  int at = 41;
  for (const auto& [source, target] : jumps) {
    keys += CursorKeys(at, source) + "\r" + CursorKeys(source, target) + "\r";
    at = target;
  }
  return keys;
}

// Empty input gives no lines, and a closing CR LF adds no empty one.
std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = bytes.find("\r\n", at)) != std::string::npos; at = nl + 2) lines.push_back(bytes.substr(at, nl - at));
  if (at < bytes.size()) lines.push_back(bytes.substr(at));
  return lines;
}

DoorProcess::Options Remote(const std::string& config) {
  DoorProcess::Options o;
  o.args = {config, "FOSSIL"};
  return o;
}

// The order matters: 14 to 32 needs the hole that 32 to 50 has just left.
std::string ShortGameKeys() { return GameKeys({{59, 41}, {32, 50}, {14, 32}, {43, 41}, {40, 42}, {38, 40}}); }
