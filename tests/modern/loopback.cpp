/*
 * Runs the real door program on one end of a loopback TCP connection while the test plays the
 * caller on the other. Start forks the program and hands it its socket; received bytes then go
 * through Pump to Decode, which splits telnet commands from text, and on to Show, which records
 * the text and paints it on the local screen model. Nothing is read unless a waiting or sending
 * method calls Pump. The screen model is shared by the whole process and reset by Start, so two
 * nodes running at once would draw over each other.
 */
#include "modern/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "platform/ansi.h"
#include "platform/cp437.h"
#include "platform/screen.h"

namespace {

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The code-page-437 byte of each UTF-8 glyph of bytes 128-255, as a UTF-8 terminal shows it.
const std::map<std::string, unsigned char>& Utf8ToCp437() {
  static const std::map<std::string, unsigned char> table = [] {
    std::map<std::string, unsigned char> t;
    for (int b = 128; b < 256; ++b) t[std::string(Cp437GlyphUtf8(static_cast<uint8_t>(b)))] = static_cast<unsigned char>(b);
    return t;
  }();
  return table;
}

// Decoder states, kept between reads so that a command split over two of them still decodes. After
// byte 255 comes kIac, then kOption for a single option byte or kSub for a longer block; kSubIac
// is a 255 seen inside such a block.
enum Decoder { kText, kIac, kOption, kSub, kSubIac };

}  // namespace

bool LoopbackPair(int& client, int& server) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port is still 0 at bind, so the system picks a free one, and getsockname reads it back for
  // connect.
  const bool ok = bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener, 1) == 0 &&
                  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  client = ok ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  // The listen backlog completes this connection before accept runs, so one thread can make both
  // ends.
  const bool connected = client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  server = connected ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  close(listener);
  return server >= 0;
}

SocketNode::~SocketNode() {
  // WaitExit sets pid to -1 once the child is reaped. Without this test, kill(-1) would signal
  // every process the user may signal.
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (client >= 0) close(client);
}

bool SocketNode::Start(const Installation& inst, const std::vector<std::string>& args) {
  ScreenReset(80);
  int server = -1;
  if (!LoopbackPair(client, server)) return false;
  pid = fork();
  if (pid == 0) {
    // The BBS's socket arrives as descriptor 5 and nothing else is inherited.
    // dup2 onto itself keeps close-on-exec, so it is cleared either way.
    if (dup2(server, kDoorSocketFd) < 0 || fcntl(kDoorSocketFd, F_SETFD, 0) != 0) _exit(127);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    // This also closes the child's copy of the caller's end.
    for (int fd = 3; fd < 256; ++fd) {
      if (fd != kDoorSocketFd) close(fd);
    }
    if (chdir(inst.dir.path.c_str()) != 0) _exit(127);
    setenv("LIB", inst.dir.path.c_str(), 1);
    unsetenv("NODE");
    unsetenv("FOSSIL");
    unsetenv("PORT");
    std::vector<char*> argv;
    // argv holds pointers into binary and copy, so both must live until execv.
    std::string binary = VOLTARI_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // If the parent kept this copy open, the caller's end would not see the connection close when
  // the program exits.
  close(server);
  fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
  return pid > 0;
}

void SocketNode::Show(unsigned char b) {
  text += static_cast<char>(b);
  if (!utf8 || (b < 0x80 && pendingUtf8_.empty())) {
    ConsoleWrite(std::string_view(reinterpret_cast<const char*>(&b), 1));
    return;
  }
  pendingUtf8_ += static_cast<char>(b);
  const auto lead = static_cast<unsigned char>(pendingUtf8_[0]);
  // The lead byte gives the sequence length: E2 94 80 starts with E2, so three bytes are gathered
  // before one cell is drawn as C4. An unknown sequence is drawn as one question mark.
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (pendingUtf8_.size() < length) return;
  const auto& table = Utf8ToCp437();
  const auto found = table.find(pendingUtf8_);
  const char shown = found == table.end() ? '?' : static_cast<char>(found->second);
  ConsoleWrite(std::string_view(&shown, 1));
  pendingUtf8_.clear();
}

void SocketNode::Decode(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (state_) {
      case kText:
        if (b == 255) {
          state_ = kIac;
          commands += static_cast<char>(b);
        } else {
          Show(b);
        }
        break;
      case kIac:
        // A doubled 255 is a literal data byte, so the first one is taken back out of commands.
        if (b == 255) {
          commands.pop_back();
          Show(b);
          state_ = kText;
          break;
        }
        commands += static_cast<char>(b);
        // Bytes 251 to 254 are followed by one option byte and 250 opens a block; other commands
        // end here.
        state_ = b >= 251 && b <= 254 ? kOption : b == 250 ? kSub : kText;
        break;
      case kOption:
        commands += static_cast<char>(b);
        state_ = kText;
        break;
      case kSub:
        commands += static_cast<char>(b);
        if (b == 255) state_ = kSubIac;
        break;
      default:
        commands += static_cast<char>(b);
        // Inside a block, 255 240 closes it; 255 with anything else continues it.
        state_ = b == 240 ? kText : kSub;
        break;
    }
  }
}

// Reads until the line has been quiet for ms milliseconds and returns true; false means the
// connection is closed or failed. The wait restarts after each read, so steady output can keep it
// here longer.
bool SocketNode::Pump(int ms) {
  if (client < 0) return false;
  char buf[8192];
  for (;;) {
    pollfd p{client, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    const ssize_t n = read(client, buf, sizeof buf);
    if (n > 0) {
      raw.append(buf, static_cast<size_t>(n));
      Decode(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EAGAIN) continue;
    return false;
  }
}

bool SocketNode::WaitFor(std::string_view wanted, double seconds, size_t from) {
  const double end = Now() + seconds;
  while (text.find(wanted, from) == std::string::npos && Now() < end) {
    if (!Pump(20)) break;
  }
  return text.find(wanted, from) != std::string::npos;
}

void SocketNode::Send(std::string_view bytes) {
  size_t off = 0;
  for (int tries = 0; off < bytes.size() && tries < 10000; ++tries) {
    const ssize_t n = send(client, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // Reading while the send buffer is full lets a program that is itself blocked on writing go
      // on to read.
      Pump(5);
    } else {
      return;
    }
  }
}

bool SocketNode::Answer(char key) {
  // The door throws away keys typed before its question is ready, so the key goes again until
  // the line input's light cyan echo of it arrives.
  const std::string echo = "\x1b[0;1;36;40m" + std::string(1, key);
  // Searching from here keeps an earlier echo of the same key from counting.
  const size_t from = text.size();
  for (int tries = 0; tries < 100; ++tries) {
    Send(std::string(1, key));
    if (WaitFor(echo, 0.2, from)) {
      Send("\r\n");
      return true;
    }
  }
  return false;
}

void SocketNode::HangUp() {
  if (client >= 0) close(client);
  client = -1;
}

// Returns the exit code, or 128 plus the signal number, so signal 15 gives 143. On timeout the
// child is killed and the result is -1.
int SocketNode::WaitExit(double seconds) {
  const double end = Now() + seconds;
  int status = 0;
  while (Now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Output is still read while waiting, since a full socket could keep the program from exiting.
    if (client >= 0)
      Pump(20);
    else
      usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
  return -1;
}

std::string SocketNode::Screen() const {
  std::string s;
  for (int r = 1; r <= kScreenRows; ++r) s += ScreenRowText(r) + "\n";
  return s;
}
