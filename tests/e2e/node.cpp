/*
 * Runs the door binary as a child process and plays both the caller at the far end of its line
 * and, in the modes with a console, the sysop at its terminal. Start builds the line and forks;
 * from then on output arrives only while Pump runs, which the wait and answer methods do for the
 * test. The caller's bytes pile up in `received` and are drawn on demand by the process-wide
 * screen model, which one node owns at a time. The console's bytes go to the node's own
 * TerminalModel instead, so both views can be read side by side.
 */
#include "e2e/node.h"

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

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/ansi.h"
#include "platform/screen.h"

namespace {

// Monotonic, so a step of the wall clock neither shortens nor stretches a deadline.
double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A pty pair; the master end is returned, the slave's name and descriptor go to the arguments.
int OpenPty(int& slave, std::string& name, bool raw) {
  int master = -1;
  char buf[256];
  termios mode{};
  cfmakeraw(&mode);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  // Without `raw` the pty keeps the system's default modes, as a login terminal would; a line must
  // be raw so that the kernel neither echoes nor translates its bytes.
  if (openpty(&master, &slave, buf, raw ? &mode : nullptr, &size) != 0) std::abort();
  name = buf;
  return master;
}

// Reads whatever `fd` has without waiting; false at end of file or on an error.
bool ReadAvailable(int fd, std::string& into) {
  char buf[8192];
  for (;;) {
    // The descriptor must be non-blocking, since the loop ends on EAGAIN. An interrupted read also
    // counts as open; what is left is picked up by the next poll.
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;
  }
}

void WriteAll(int fd, std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    // A full line is waited for in steps of 100 ms and tried again; on other errors the rest of
    // the bytes is dropped without notice.
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

// The node whose bytes the shared screen model shows, and how many of them it has been fed.
const Node* screenOwner = nullptr;
size_t screenFed = 0;

}  // namespace

Installation::Installation(std::string_view dropFile) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(fs::path(VOLTARI_SOURCE_DIR) / "dist")) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(dir.path) / entry.path().filename());
  }
  // Written after the copying, so it replaces any DOOR.CFG that came from dist. The first line is
  // the full path of the drop file.
  WriteFile(dir / "DOOR.CFG",
            CrLfLines({dir.path + "/" + std::string(dropFile), "Test Board BBS", "Test Sysop", "", ""}));
}

std::vector<std::string> Installation::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

TerminalModel::TerminalModel() {
  for (std::string& r : cells) r.assign(80, ' ');
}

// `pending` holds an unfinished escape sequence between calls, because a read may end in the
// middle of one.
void TerminalModel::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (!pending.empty()) {
      pending += c;
      const unsigned char u = static_cast<unsigned char>(c);
      // The size checks matter because "[" itself lies in the range of final bytes, 0x40 to 0x7E;
      // without them each sequence would end at its second byte.
      if (pending.size() == 2 && c != '[') {
        pending.clear();  // a two-byte escape: nothing the renderer uses
      } else if (pending.size() > 2 && u >= 0x40 && u <= 0x7E) {
        // Drops the escape, the bracket and the final byte: "\x1b[5;10H" has 7 characters and
        // leaves "5;10". Missing numbers stay 1, so "\x1b[H" goes to the top left corner.
        const std::string params = pending.substr(2, pending.size() - 3);
        if (c == 'H') {
          int r = 1, k = 1;
          if (std::sscanf(params.c_str(), "%d;%d", &r, &k) < 1) r = 1;
          row = std::clamp(r, 1, 25);
          col = std::clamp(k, 1, 80);
        } else if (c == 'J' && params == "2") {
          // Clearing leaves the cursor where it is.
          for (std::string& line : cells) line.assign(80, ' ');
        }
        pending.clear();
      }
      continue;
    }
    if (c == '\x1b') {
      pending = c;
    } else if (c != '\a') {
      cells[row - 1][col - 1] = c;
      // The cursor stops at column 80 with no wrap, so further characters overwrite the last cell.
      col = std::min(col + 1, 80);
    }
  }
}

std::string TerminalModel::Screen() const {
  std::string s;
  for (const std::string& r : cells) s += r + "\n";
  return s;
}

Node::~Node() {
  if (pid > 0) {
    // The child is killed and then reaped, so a test that stops early leaves neither a running
    // door nor a zombie.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (callerIn >= 0) close(callerIn);
  if (callerOut >= 0 && callerOut != callerIn) close(callerOut);
  if (console >= 0) close(console);
  // A later node could be placed at the same address and be taken for the owner of the old screen.
  if (screenOwner == this) screenOwner = nullptr;
}

void Node::Start(const Installation& inst, const std::vector<std::string>& args, LineMode mode,
                 const std::map<std::string, std::string>& env) {
  received.clear();
  int doorIn = -1, doorOut = -1;
  int heldSlave = -1;
  std::string serialName;
  switch (mode) {
    case LineMode::Socket: {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
      callerIn = callerOut = sv[0];
      doorIn = doorOut = sv[1];
      if (smallBuffers) {
        int size = 1;  // the kernel raises it to its minimum
        setsockopt(doorIn, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(callerIn, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      }
      break;
    }
    case LineMode::Pipes: {
      int toDoor[2], fromDoor[2];
      if (pipe(toDoor) != 0 || pipe(fromDoor) != 0) std::abort();
      callerOut = toDoor[1];
      doorIn = toDoor[0];
      doorOut = fromDoor[1];
      callerIn = fromDoor[0];
      // A one-page pipe fills quickly, so the door soon meets a line that takes no more.
      if (smallBuffers) fcntl(doorOut, F_SETPIPE_SZ, 4096);
      break;
    }
    case LineMode::Pty: {
      int slave = -1;
      callerIn = callerOut = OpenPty(slave, serialName, true);
      // A name left here would be passed on as COM1 below; in this mode the line is the door's
      // standard input and output.
      serialName.clear();
      doorIn = doorOut = slave;
      break;
    }
    case LineMode::SerialPty:
    case LineMode::SerialWithConsole:
    case LineMode::Console: {
      if (mode != LineMode::Console) {
        // The slave stays open here until the door has opened it: a pty whose slave nobody
        // holds reads as hung up.
        callerIn = callerOut = OpenPty(heldSlave, serialName, true);
      }
      if (mode == LineMode::SerialPty) {
        // The door's standard streams lead nowhere, leaving COM1 as its way to the caller.
        doorIn = doorOut = open("/dev/null", O_RDWR);
      } else {
        std::string name;
        console = OpenPty(doorIn, name, false);
        doorOut = doorIn;
      }
      break;
    }
  }
  const bool ownTerminal = mode == LineMode::Pty || mode == LineMode::SerialWithConsole || mode == LineMode::Console;
  const std::string errPath = logDir / "stderr.txt";
  pid = fork();
  if (pid == 0) {
    if (ownTerminal) {
      // Only a session leader can take a controlling terminal, so setsid has to come before the
      // ioctl.
      setsid();
      ioctl(doorIn, TIOCSCTTY, 0);
    }
    dup2(doorIn, 0);
    dup2(doorOut, 1);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    // Among these are the caller's ends of the line. If the door kept copies of them, it would not
    // see the line close when the test hangs up.
    for (int fd = 3; fd < 256; ++fd) close(fd);
    if (chdir(inst.dir.path.c_str()) != 0) _exit(127);
    setenv("LIB", inst.dir.path.c_str(), 1);
    // The sysop's terminal is drawn in CP437, which the terminal model reads.
    setenv("LC_ALL", "C", 1);
    // Settings from the machine running the tests must not leak in. `env` is applied last, so a
    // test can still set these or override LIB.
    unsetenv("NODE");
    unsetenv("FOSSIL");
    unsetenv("PORT");
    unsetenv("IRQ");
    if (!serialName.empty()) setenv("COM1", serialName.c_str(), 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    std::string binary = VOLTARI_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // process.
    _exit(127);
  }
  // While the parent held the door's ends open, the end of the door would not show as end of file.
  close(doorIn);
  if (doorOut != doorIn) close(doorOut);
  fcntl(callerIn, F_SETFL, fcntl(callerIn, F_GETFL) | O_NONBLOCK);
  if (callerOut != callerIn) fcntl(callerOut, F_SETFL, fcntl(callerOut, F_GETFL) | O_NONBLOCK);
  if (console >= 0) fcntl(console, F_SETFL, fcntl(console, F_GETFL) | O_NONBLOCK);
  if (heldSlave >= 0) {
    // The door's first output shows it has the line open; from then on it is its only user,
    // as with a real port.
    for (double end = Now() + 10; Now() < end && received.empty();) Pump(20);
    close(heldSlave);
  }
}

// `ms` limits each wait for data, not the whole call: it returns once the line has been quiet that
// long. The result speaks of the caller's line alone, so it is false with no caller even while the
// console is still open.
bool Node::Pump(int ms) {
  bool open = callerIn >= 0;
  for (;;) {
    pollfd p[2];
    int n = 0;
    if (open) p[n++] = {callerIn, POLLIN, 0};
    if (console >= 0) p[n++] = {console, POLLIN, 0};
    if (n == 0) return false;
    if (poll(p, static_cast<nfds_t>(n), ms) <= 0) break;
    for (int i = 0; i < n; ++i) {
      if (p[i].revents == 0) continue;
      if (p[i].fd == callerIn) {
        if (!ReadAvailable(callerIn, received)) open = false;
      } else {
        std::string bytes;
        if (!ReadAvailable(console, bytes)) {
          close(console);
          console = -1;
        }
        // Bytes read before the console closed are still kept and drawn.
        consoleBytes += bytes;
        local.Feed(bytes);
      }
    }
  }
  return open;
}

bool Node::WaitForScreen(std::string_view text, double seconds) {
  double end = Now() + seconds;
  for (;;) {
    if (Screen().find(text) != std::string::npos) return true;
    if (Now() >= end) return false;
    // The last bytes before the line closed may have completed the text, hence one more look.
    if (!Pump(20)) return Screen().find(text) != std::string::npos;
  }
}

bool Node::WaitForBytes(std::string_view bytes, double seconds) {
  double end = Now() + seconds;
  for (;;) {
    if (received.find(bytes) != std::string::npos) return true;
    if (Now() >= end) return false;
    if (!Pump(20)) return received.find(bytes) != std::string::npos;
  }
}

bool Node::WaitForLocal(std::string_view text, double seconds) {
  double end = Now() + seconds;
  for (;;) {
    if (local.Screen().find(text) != std::string::npos) return true;
    // Pump's false is not enough to give up here, since a node without a caller gets it each time;
    // the console must be gone too.
    if (Now() >= end || (!Pump(20) && console < 0)) return local.Screen().find(text) != std::string::npos;
  }
}

void Node::Type(std::string_view keys) {
  if (callerOut >= 0) WriteAll(callerOut, keys);
}

void Node::TypeSlowly(std::string_view keys, int msBetween) {
  for (char c : keys) {
    Type(std::string_view(&c, 1));
    Pump(msBetween);
  }
}

bool Node::Answer(std::string_view key) {
  // The door's questions take their answer in capitals and echo it so.
  std::string echo(key);
  for (char& c : echo) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  // A key typed before the door is asking may be lost, so it is repeated until its echo appears:
  // 50 tries of 0.2 s, about 10 s in all. Only bytes after `mark` count, so an earlier "Y" on the
  // screen is not taken for the echo.
  for (int tries = 0; tries < 50; ++tries) {
    const size_t mark = received.size();
    Type(key);
    const double end = Now() + 0.2;
    while (Now() < end && received.find(echo, mark) == std::string::npos) {
      if (!Pump(20)) return false;
    }
    if (received.find(echo, mark) != std::string::npos) {
      Type("\r");
      return true;
    }
  }
  return false;
}

bool Node::AnswerLocal(std::string_view prompt, std::string_view key) {
  // `key` must be given as the console shows it, because it is searched for right behind the
  // prompt without a change to capitals.
  const std::string shown = std::string(prompt) + std::string(key);
  for (int tries = 0; tries < 50; ++tries) {
    TypeLocal(key);
    if (WaitForLocal(shown, 0.2)) {
      TypeLocal("\r");
      return true;
    }
  }
  return false;
}

void Node::TypeLocal(std::string_view keys) {
  if (console >= 0) WriteAll(console, keys);
}

void Node::HangUp() {
  if (callerOut >= 0 && callerOut != callerIn) close(callerOut);
  if (callerIn >= 0) close(callerIn);
  // With both at -1, Type does nothing, Pump reports the line as closed and the destructor does
  // not close the descriptors again.
  callerIn = callerOut = -1;
}

// Returns the exit code, 128 plus the signal number (137 for SIGKILL), or -1 if the time ran out
// and the door was killed here. It pumps while waiting, so a door with much left to send is not
// stuck on a full line.
int Node::WaitExit(double seconds) {
  double end = Now() + seconds;
  int status = 0;
  while (Now() < end) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      // Once reaped, the number may be given to another process; clearing it keeps the destructor
      // from killing that one.
      pid = -1;
      Pump(0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // On a closed line Pump can return at once, and the sleep keeps the loop from spinning.
    if (!Pump(20)) usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
  return -1;
}

void Node::SyncScreen() const {
  // The model is redrawn from the first byte when another node used it, or when Start emptied
  // `received`: with 500 bytes fed and 100 now held, the old picture is void. Otherwise only the
  // new bytes are fed.
  if (screenOwner != this || screenFed > received.size()) {
    ScreenReset(80);
    screenOwner = this;
    screenFed = 0;
  }
  ConsoleWrite(std::string_view(received).substr(screenFed));
  screenFed = received.size();
}

std::string Node::Row(int row) const {
  SyncScreen();
  return ScreenRowText(row);
}

std::string Node::Screen() const {
  SyncScreen();
  std::string s;
  for (int r = 1; r <= kScreenRows; ++r) s += ScreenRowText(r) + "\n";
  return s;
}

std::string Node::Stderr() const { return ReadFile(logDir / "stderr.txt"); }

std::string WithoutEscapes(std::string_view bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      // Steps over the "[", which would itself pass for a final byte. The loop then stops on the
      // real one and the `for` skips it: "\x1b[1;31mHi" gives "Hi". A sequence cut off at the end
      // is dropped.
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      continue;
    }
    text += bytes[i];
  }
  return text;
}
