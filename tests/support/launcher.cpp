#include "testkit/launcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/ansi.h"
#include "platform/screen.h"

extern char** environ;

namespace kit {

namespace {

bool UnderValgrind() {
  const char* v = std::getenv("VOLTARI_VALGRIND");
  return v && std::string(v) == "1";
}

void SetNonBlocking(int fd) {
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void WriteAll(int fd, std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

// The environment the program starts with (see LaunchOptions).
std::vector<std::string> Environment(const std::string& folder, const LaunchOptions& o, const std::string& serial) {
  static const char* const kDropped[] = {"LIB",
                                         "NODE",
                                         "FOSSIL",
                                         "PORT",
                                         "IRQ",
                                         "COM1",
                                         "COM2",
                                         "COM3",
                                         "COM4",
                                         "VOLTARI_WATCH_DIR",
                                         "VOLTARI_BENCH_SPIN",
                                         "VOLTARI_SYSLOG_SOCKET",
                                         "LANG",
                                         "LANGUAGE"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string key(entry.substr(0, entry.find('=')));
    if (key.rfind("LC_", 0) == 0 || o.env.count(key)) continue;
    if (std::find_if(std::begin(kDropped), std::end(kDropped), [&](const char* d) { return key == d; }) !=
        std::end(kDropped))
      continue;
    env.emplace_back(entry);
  }
  // A variable `o.env` names is the test's alone: the rule's own value of it is left out, so
  // the program never sees two (getenv would take the first).
  const auto rule = [&](const std::string& key, const std::string& value) {
    if (!o.env.count(key)) env.push_back(key + "=" + value);
  };
  if (o.setLib) rule("LIB", folder);
  // The sysop's terminal is drawn in CP437 under the C locale, in UTF-8 under a UTF-8 one.
  if (o.utf8Console) {
    rule("LANG", "C.UTF-8");
  } else {
    rule("LC_ALL", "C");
  }
  if (!serial.empty()) rule("COM1", serial);
  // A failure the door cannot log in BRISTOK.ERR goes to the system log: in tests, to a socket
  // the test names, else to a name where no socket can be, never to the machine's journal.
  rule("VOLTARI_SYSLOG_SOCKET", "/dev/null/no-system-log");
  for (const auto& [k, v] : o.env) env.push_back(k + "=" + v);
  return env;
}

enum TelnetState { kText, kIac, kOption, kSub, kSubIac };

// The node whose bytes the platform's one screen shows, and how many of them it was fed. A
// node gives it up when it starts again or goes, so a later node at the same address starts
// from a blank screen.
const Node* sysopOwner = nullptr;
size_t sysopFed = 0;

}  // namespace

double Slack() { return UnderValgrind() ? 8 : 1; }

int LineFd(LineMode mode) {
  switch (mode) {
    case LineMode::Socket:
    case LineMode::Pipes:
    case LineMode::Pty: return 0;
    case LineMode::Tcp: return kDoorSocketFd;
    default: return -1;
  }
}

bool LoopbackPair(int& client, int& server) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  const bool ok = bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener, 1) == 0 &&
                  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  client = ok ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  const bool connected = client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  server = connected ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  close(listener);
  return server >= 0;
}

// [SECTION] Installation
Installation::Installation(std::string_view dropFile, std::string_view bbsName) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(fs::path(VOLTARI_SOURCE_DIR) / "dist")) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(dir.path) / entry.path().filename());
  }
  WriteFile(dir / "DOOR.CFG",
            CrLfLines({dir.path + "/" + std::string(dropFile), std::string(bbsName), "Test Sysop", "", ""}));
}

std::vector<std::string> Installation::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// [SECTION] Starting and stopping
Node::~Node() { Stop(); }

void Node::Stop() {
  if (sysopOwner == this) sysopOwner = nullptr;
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  HangUp();
  if (console >= 0) close(console);
  console = -1;
  consoleOpen_ = false;
}

void Node::Start(const Installation& inst, const std::vector<std::string>& args, LineMode mode,
                 const std::map<std::string, std::string>& env) {
  LaunchOptions o;
  o.args = args;
  o.line = mode;
  o.env = env;
  Start(inst, o);
}

void Node::Start(const Installation& inst, const LaunchOptions& options) { StartIn(inst.dir.path, options); }

void Node::StartIn(const std::string& folder, const LaunchOptions& o) {
  // A caller who hangs up must not take the test down with a SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  if (sysopOwner == this) sysopOwner = nullptr;
  received.clear();
  raw.clear();
  commands.clear();
  consoleBytes.clear();
  arrivals.clear();
  asCp437_.clear();
  pendingUtf8_.clear();
  telnetState_ = kText;
  nawsOffered_ = false;
  tcp_ = o.line == LineMode::Tcp;
  utf8Caller_ = o.utf8Caller;
  screens_ = o.screens;
  callerScreen.Reset(25, o.utf8Caller);
  local.Reset(o.consoleRows, o.utf8Console);
  const bool small = smallBuffers || o.smallBuffers;

  int doorIn = -1, doorOut = -1, inherited = -1;
  std::string serialName;
  switch (o.line) {
    case LineMode::Socket: {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
      callerIn = callerOut = sv[0];
      doorIn = doorOut = sv[1];
      if (small) {
        int size = 1;  // the kernel raises it to its minimum
        setsockopt(doorIn, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(callerIn, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      }
      break;
    }
    case LineMode::Pipes: {
      int toDoor[2], fromDoor[2];
      if (pipe2(toDoor, O_CLOEXEC) != 0 || pipe2(fromDoor, O_CLOEXEC) != 0) std::abort();
      callerOut = toDoor[1];
      doorIn = toDoor[0];
      doorOut = fromDoor[1];
      callerIn = fromDoor[0];
      if (small) fcntl(doorOut, F_SETPIPE_SZ, 4096);
      break;
    }
    case LineMode::Pty: {
      int slave = -1;
      std::string name;
      callerIn = callerOut = OpenPty(slave, name, true, 25);
      doorIn = doorOut = slave;
      break;
    }
    case LineMode::SerialPty:
    case LineMode::SerialWithConsole:
    case LineMode::Console: {
      // The slave stays open here until the door has opened it: a pty whose slave nobody
      // holds reads as hung up.
      if (o.line != LineMode::Console) callerIn = callerOut = OpenPty(heldSlave_, serialName, true, 25);
      if (o.line == LineMode::SerialPty) {
        doorIn = doorOut = open("/dev/null", O_RDWR | O_CLOEXEC);
      } else {
        std::string name;
        console = OpenPty(doorIn, name, false, o.consoleRows);
        doorOut = doorIn;
      }
      break;
    }
    case LineMode::Tcp: {
      if (!LoopbackPair(callerIn, inherited)) std::abort();
      callerOut = callerIn;
      doorIn = doorOut = open("/dev/null", O_RDWR | O_CLOEXEC);
      break;
    }
  }
  const bool ownTerminal = o.line == LineMode::Pty || console >= 0;
  const int input = o.stdinNull ? open("/dev/null", O_RDONLY | O_CLOEXEC) : doorIn;

  // Everything the child needs is prepared before the fork, so the clock starts at the fork.
  std::vector<std::string> argv = o.prefix;
  if (UnderValgrind()) {
    for (const char* a : {"valgrind", "--quiet", "--leak-check=full", "--show-leak-kinds=definite,indirect",
                          "--errors-for-leak-kinds=definite,indirect", "--error-exitcode=99"})
      argv.emplace_back(a);
    argv.push_back("--log-file=" + folder + "/valgrind.%p.log");
  }
  argv.push_back(o.program.empty() ? std::string(VOLTARI_BINARY) : o.program);
  argv.insert(argv.end(), o.args.begin(), o.args.end());
  std::vector<char*> argp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> env = Environment(folder, o, serialName);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string errPath = logDir / "stderr.txt";
  const int err = o.stderrOnLine ? -1 : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string dir = o.workDir.empty() ? folder : o.workDir;

  // The child's clock before its exec comes back on a pipe whose write end sits above the
  // descriptors the child sets up, so none of them replaces it.
  int clockIn = -1, clockOut = -1;
  if (o.clockAtExec) {
    int clock[2];
    if (pipe2(clock, O_CLOEXEC) != 0) std::abort();
    clockIn = clock[0];
    clockOut = fcntl(clock[1], F_DUPFD_CLOEXEC, kDoorSocketFd + 1);
    close(clock[1]);
    if (clockOut < 0) std::abort();
  }

  startedAt = SteadySeconds();
  pid = fork();
  if (pid == 0) {
    // A session of its own: the program must not find the test's terminal.
    setsid();
    if (ownTerminal) ioctl(doorIn, TIOCSCTTY, 0);
    dup2(input, 0);
    dup2(doorOut, 1);
    dup2(o.stderrOnLine ? doorOut : err, 2);
    // A socket door's socket arrives as its own number and nothing else is inherited; dup2
    // onto itself keeps close-on-exec, so it is cleared either way.
    if (inherited >= 0 && (dup2(inherited, kDoorSocketFd) < 0 || fcntl(kDoorSocketFd, F_SETFD, 0) != 0)) _exit(127);
    for (int fd = 3; fd < 1024; ++fd) {
      if (!(inherited >= 0 && fd == kDoorSocketFd) && fd != clockOut) close(fd);
    }
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (clockOut >= 0) {
      const double exec = SteadySeconds();
      if (write(clockOut, &exec, sizeof exec) != sizeof exec) _exit(127);
    }
    execvpe(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  if (clockOut >= 0) {
    close(clockOut);
    // A child that failed before its exec sends nothing: the fork's clock stands.
    double exec = 0;
    if (read(clockIn, &exec, sizeof exec) == sizeof exec) startedAt = exec;
    close(clockIn);
  }
  if (err >= 0) close(err);
  if (input != doorIn) close(input);
  close(doorIn);
  if (doorOut != doorIn) close(doorOut);
  if (inherited >= 0) close(inherited);
  SetNonBlocking(callerIn);
  if (callerOut != callerIn) SetNonBlocking(callerOut);
  SetNonBlocking(console);
  consoleOpen_ = console >= 0;
  if (heldSlave_ >= 0) {
    // The door's first output shows it has the line open; from then on it is its only user,
    // as with a real port. A program that ends first (a start-up failure) never opens it.
    for (double end = SteadySeconds() + 10 * Slack(); SteadySeconds() < end && received.empty() && Running();) Pump(20);
    close(heldSlave_);
    heldSlave_ = -1;
  }
}

bool Node::Running() const {
  // WNOWAIT leaves the ended program to WaitExit, which reads its exit code.
  siginfo_t info{};
  return pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// [SECTION] Reading
void Node::Show(std::string_view text) {
  received.append(text);
  if (!screens_) return;
  callerScreen.Feed(text);
  if (!utf8Caller_) {
    asCp437_.append(text);
    return;
  }
  // The sysop's screen is the door's model in CP437: a UTF-8 line is decoded back.
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (pendingUtf8_.empty() && b < 0x80) {
      asCp437_ += ch;
      continue;
    }
    pendingUtf8_ += ch;
    const auto lead = static_cast<unsigned char>(pendingUtf8_[0]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (pendingUtf8_.size() < length) continue;
    uint32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t i = 1; i < length; ++i) code = code << 6 | (static_cast<unsigned char>(pendingUtf8_[i]) & 0x3F);
    const int shown = UnicodeToCp437(code);
    asCp437_ += shown < 0 ? '?' : static_cast<char>(shown);
    pendingUtf8_.clear();
  }
}

void Node::Arrived(const char* bytes, size_t n) {
  arrivals.emplace_back(received.size(), SteadySeconds());
  if (!tcp_) {
    Show(std::string_view(bytes, n));
    return;
  }
  // The caller's telnet client: commands are kept apart, IAC IAC is one byte 255.
  raw.append(bytes, n);
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (telnetState_) {
      case kText:
        if (b == 255) {
          telnetState_ = kIac;
          commands += static_cast<char>(b);
        } else {
          text += static_cast<char>(b);
        }
        break;
      case kIac:
        if (b == 255) {
          commands.pop_back();
          text += static_cast<char>(b);
          telnetState_ = kText;
          break;
        }
        commands += static_cast<char>(b);
        telnetState_ = b >= 251 && b <= 254 ? kOption : b == 250 ? kSub : kText;
        break;
      case kOption:
        commands += static_cast<char>(b);
        telnetState_ = kText;
        break;
      case kSub:
        commands += static_cast<char>(b);
        if (b == 255) telnetState_ = kSubIac;
        break;
      default:
        commands += static_cast<char>(b);
        telnetState_ = b == 240 ? kText : kSub;
        break;
    }
  }
  Show(text);
}

bool Node::ReadSome(int ms) {
  pollfd p[2];
  nfds_t n = 0;
  if (callerIn >= 0) p[n++] = {callerIn, POLLIN, 0};
  if (consoleOpen_) p[n++] = {console, POLLIN, 0};
  if (n == 0) return false;
  if (poll(p, n, ms) <= 0) return callerIn >= 0;
  char buf[65536];
  bool open = callerIn >= 0;
  for (nfds_t i = 0; i < n; ++i) {
    if (p[i].revents == 0) continue;
    const bool isCaller = p[i].fd == callerIn;
    for (;;) {
      const ssize_t got = read(p[i].fd, buf, sizeof buf);
      if (got > 0) {
        if (isCaller) {
          Arrived(buf, static_cast<size_t>(got));
        } else {
          consoleBytes.append(buf, static_cast<size_t>(got));
          local.Feed(std::string_view(buf, static_cast<size_t>(got)));
        }
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) break;
      // End of file, or EIO once the program has gone from a pty. The console stays open, so
      // a test can still read the terminal settings the program left.
      if (isCaller) {
        open = false;
      } else {
        consoleOpen_ = false;
      }
      break;
    }
  }
  return open;
}

bool Node::Pump(int ms) {
  for (;;) {
    const size_t before = received.size() + consoleBytes.size();
    const bool open = ReadSome(ms);
    if (!open && !consoleOpen_) return false;
    if (received.size() + consoleBytes.size() == before) return open;
  }
}

namespace {

// Pumps `node` until `found` holds; false after `seconds` (stretched by Slack) or once the
// line closed with it still not holding.
template <typename Found>
bool PumpUntil(Node& node, double seconds, Found found) {
  const double end = SteadySeconds() + seconds * Slack();
  for (;;) {
    if (found()) return true;
    if (SteadySeconds() >= end) return false;
    if (!node.Pump(20) && !node.ConsoleOpen()) return found();
  }
}

}  // namespace

bool Node::WaitForScreen(std::string_view text, double seconds) {
  return PumpUntil(*this, seconds, [&] { return Screen().find(text) != std::string::npos; });
}

bool Node::WaitForBytes(std::string_view bytes, double seconds, size_t from) {
  return PumpUntil(*this, seconds,
                   [&] { return received.size() >= from && received.find(bytes, from) != std::string::npos; });
}

bool Node::WaitForText(std::string_view text, double seconds, size_t from) {
  return PumpUntil(*this, seconds, [&] {
    const std::string t = Text();
    return t.size() > from && t.find(text, from) != std::string::npos;
  });
}

size_t Node::TextEnd(std::string_view text, size_t from) const {
  const std::string t = Text();
  const size_t at = from < t.size() ? t.find(text, from) : std::string::npos;
  return at == std::string::npos ? at : at + text.size();
}

double Node::ArrivalOf(size_t offset) const {
  if (offset >= received.size()) return -1;
  const auto after = std::upper_bound(arrivals.begin(), arrivals.end(), offset,
                                      [](size_t off, const std::pair<size_t, double>& a) { return off < a.first; });
  return after == arrivals.begin() ? -1 : std::prev(after)->second;
}

bool Node::WaitForLocal(std::string_view text, double seconds) {
  const auto shows = [&] {
    return local.Screen().find(text) != std::string::npos || local.ScreenUtf8().find(text) != std::string::npos;
  };
  const double end = SteadySeconds() + seconds * Slack();
  for (;;) {
    if (shows()) return true;
    if (SteadySeconds() >= end || !consoleOpen_) return shows();
    Pump(20);
  }
}

// [SECTION] Typing
void Node::Type(std::string_view keys) {
  if (callerOut >= 0) WriteAll(callerOut, keys);
}

void Node::Press(VTermKey key) { Type(callerScreen.KeyBytes(key)); }

void Node::PressChars(std::string_view text) {
  for (char c : text) Type(callerScreen.CharBytes(static_cast<unsigned char>(c)));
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
  for (int tries = 0; tries < 50; ++tries) {
    const size_t mark = received.size();
    Type(key);
    const double end = SteadySeconds() + 0.2 * Slack();
    while (SteadySeconds() < end && received.find(echo, mark) == std::string::npos) {
      if (!Pump(20)) return false;
    }
    if (received.find(echo, mark) != std::string::npos) {
      // A telnet client ends a line with CR LF.
      Type(tcp_ ? "\r\n" : "\r");
      return true;
    }
  }
  return false;
}

bool Node::Answer(std::string_view prompt, char key, double seconds) {
  return WaitForText(prompt, seconds) && Answer(std::string_view(&key, 1));
}

bool Node::AnswerLocal(std::string_view prompt, std::string_view key) {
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

void Node::ResizeCaller(int rows, int cols) {
  callerScreen.Resize(rows, cols);
  if (tcp_) {
    std::string naws;
    if (!nawsOffered_) naws = "\xFF\xFB\x1F";
    nawsOffered_ = true;
    naws += "\xFF\xFA\x1F";
    for (int v : {cols, rows}) {
      for (int b : {v >> 8 & 0xFF, v & 0xFF}) {
        naws += static_cast<char>(b);
        if (b == 0xFF) naws += static_cast<char>(b);
      }
    }
    naws += "\xFF\xF0";
    Type(naws);
    return;
  }
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (callerIn >= 0) ioctl(callerIn, TIOCSWINSZ, &size);
}

void Node::ResizeConsole(int rows, int cols) {
  local.Resize(rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (console >= 0) ioctl(console, TIOCSWINSZ, &size);
}

void Node::HangUp() {
  if (heldSlave_ >= 0) close(heldSlave_);
  heldSlave_ = -1;
  if (callerOut >= 0 && callerOut != callerIn) close(callerOut);
  if (callerIn >= 0) close(callerIn);
  callerIn = callerOut = -1;
}

int Node::WaitExit(double seconds) {
  const double end = SteadySeconds() + seconds * Slack();
  int status = 0;
  while (SteadySeconds() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      Pump(0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (!Pump(20)) usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
  return -1;
}

std::vector<double> WaitExits(const std::vector<Node*>& nodes, const std::vector<double>& since, double seconds) {
  std::vector<double> took(nodes.size(), -1);
  // A pidfd reads as ready the moment its process ends.
  std::vector<pollfd> fds;
  std::vector<size_t> which;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const int pidfd = nodes[i]->pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, nodes[i]->pid, 0)) : -1;
    if (pidfd < 0) continue;
    fds.push_back({pidfd, POLLIN, 0});
    which.push_back(i);
  }
  const double end = SteadySeconds() + seconds * Slack();
  size_t left = fds.size();
  while (left > 0 && SteadySeconds() < end) {
    if (poll(fds.data(), fds.size(), static_cast<int>((end - SteadySeconds()) * 1000) + 1) <= 0) continue;
    const double when = SteadySeconds();
    for (size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & POLLIN)) continue;
      Node& n = *nodes[which[k]];
      took[which[k]] = when - since[which[k]];
      waitpid(n.pid, nullptr, 0);
      n.pid = -1;
      close(fds[k].fd);
      fds[k].fd = -1;
      --left;
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  return took;
}

// [SECTION] Screens
void Node::SyncSysopScreen() const {
  if (sysopOwner != this || sysopFed > asCp437_.size()) {
    ConsoleReset(80);
    sysopOwner = this;
    sysopFed = 0;
  }
  ConsoleWrite(std::string_view(asCp437_).substr(sysopFed));
  sysopFed = asCp437_.size();
}

std::string Node::Screen() const { return callerScreen.Screen(); }

std::string Node::Row(int row) const { return callerScreen.Row(row); }

std::string Node::SysopScreen() const {
  SyncSysopScreen();
  std::string s;
  for (int r = 1; r <= kScreenRows; ++r) s += ScreenRowText(r) + "\n";
  return s;
}

std::string Node::MirrorDifference() const {
  SyncSysopScreen();
  return FirstDifference(callerScreen);
}

std::string Node::Text() const { return WithoutEscapes(received); }

std::string Node::Stderr() const { return ReadFile(logDir / "stderr.txt"); }

std::string WithoutEscapes(std::string_view bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      continue;
    }
    text += bytes[i];
  }
  return text;
}

}  // namespace kit
