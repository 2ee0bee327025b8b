// The watcher's side of the node's socket: connect (only to a node of our own user), list the
// nodes, and run one attached session on the sysop's terminal.
#include "watch/client.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/keyboard.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "platform/watch.h"

namespace {

// How long a listed node may take to send its first screen before it counts as not answering.
constexpr int kAnswerMs = 2000;

volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t resized = 0;

void OnStop(int) { stopSignal = 1; }
void OnResize(int) { resized = 1; }

// Handlers without SA_RESTART, so the session's poll returns and the terminal is given back.
void CatchSignals() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnStop;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  sa.sa_handler = OnResize;
  sigaction(SIGWINCH, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool SendAll(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n > 0)
      off += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return false;
  }
  return true;
}

// The first message of a node that answers: its screen.
bool ReadFirstScreen(int fd, WatchFrame& frame) {
  std::string in;
  WatchMessage m;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kAnswerMs) <= 0) return false;
    char buf[8192];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    in.append(buf, static_cast<size_t>(n));
    const WatchDecodeResult r = WatchDecode(in, m);
    if (r == WatchDecodeResult::Bad) return false;
    if (r == WatchDecodeResult::Message) {
      if (m.kind != WatchKind::Screen) return false;
      frame = std::move(m.frame);
      return true;
    }
  }
}

std::string StatusText(const WatchFrame& frame) {
  std::string text;
  const size_t row = static_cast<size_t>(kScreenRows - 1) * static_cast<size_t>(frame.width) * 2;
  for (int c = 0; c < frame.width; ++c) text += frame.cells[row + static_cast<size_t>(c) * 2];
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The node number of a socket name "node<N>.sock", -1 for any other name.
int NodeOfName(const char* name) {
  if (std::strncmp(name, "node", 4) != 0) return -1;
  const char* p = name + 4;
  int n = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9' && digits < 5; ++p, ++digits) n = n * 10 + (*p - '0');
  return digits > 0 && std::strcmp(p, ".sock") == 0 ? n : -1;
}

// The help line, on row 26 when the terminal has one; the cursor and attributes are kept.
void DrawHelpLine(int node) {
  winsize ws{};
  if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_row <= kScreenRows) return;
  const std::string line = "\x1b" "7\x1b[26;1H\x1b[0;30;47m voltari-watch: node " + std::to_string(node) +
                           "  Ctrl-] detaches \x1b[0m\x1b[K\x1b" "8";
  if (write(1, line.data(), line.size()) < 0) return;  // a lost terminal shows in the key poll
}

}  // namespace

int ConnectNode(const std::string& folder, int node, std::string& why) {
  if (!WatchFolderSafe(folder)) {
    why = folder + " is not a folder of yours closed to others";
    return -1;
  }
  const std::string path = WatchSocketPath(folder, node);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    why = path + ": name too long";
    return -1;
  }
  path.copy(addr.sun_path, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    why = "node " + std::to_string(node) + " is not running (" + path + ": " + std::strerror(errno) + ")";
    close(fd);
    return -1;
  }
  // Our keys go only to a node run by our own user.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
    why = path + " belongs to another user";
    close(fd);
    return -1;
  }
  return fd;
}

std::vector<NodeEntry> ListNodes(const std::string& folder) {
  std::vector<NodeEntry> nodes;
  if (!WatchFolderSafe(folder)) return nodes;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return nodes;
  std::vector<int> numbers;
  while (const dirent* e = readdir(dir)) {
    const int n = NodeOfName(e->d_name);
    if (n >= 0) numbers.push_back(n);
  }
  closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  for (const int n : numbers) {
    std::string why;
    const int fd = ConnectNode(folder, n, why);
    if (fd < 0) continue;
    WatchFrame frame;
    if (ReadFirstScreen(fd, frame)) nodes.push_back(NodeEntry{n, StatusText(frame)});
    close(fd);
  }
  return nodes;
}

SessionEnd AttachSession(int fd, int node) {
  CatchSignals();
  if (!KeyboardOpen(0)) return SessionEnd::TerminalLost;
  ScreenReset(80);
  if (!RenderAttach(1)) {
    KeyboardClose();
    return SessionEnd::TerminalLost;
  }
  DrawHelpLine(node);
  std::string in;
  WatchMessage m;
  SessionEnd end = SessionEnd::Closed;
  for (;;) {
    if (stopSignal) {
      end = SessionEnd::Stopped;
      break;
    }
    if (resized) {
      resized = 0;
      RenderAttach(1);  // draws the whole screen again
      DrawHelpLine(node);
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {KeyboardFd(), POLLIN, 0}};
    if (poll(fds, 2, LocalKeyTimeoutMs()) < 0 && errno != EINTR) {
      end = SessionEnd::Broken;
      break;
    }
    if (fds[0].revents) {
      char buf[65536];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) {
        end = SessionEnd::Closed;
        break;
      }
      if (n > 0) in.append(buf, static_cast<size_t>(n));
      WatchDecodeResult r;
      bool drawn = false;
      // Every whole frame is loaded; only the last is drawn, so a slow terminal catches up.
      while ((r = WatchDecode(in, m)) == WatchDecodeResult::Message && m.kind == WatchKind::Screen) {
        WatchShowFrame(m.frame);
        drawn = true;
      }
      if (drawn) {
        RenderFlush();
        DrawHelpLine(node);
      }
      if (r == WatchDecodeResult::Bad || (r == WatchDecodeResult::Message && m.kind != WatchKind::End)) {
        end = SessionEnd::Broken;
        break;
      }
      if (r == WatchDecodeResult::Message) {
        end = SessionEnd::NodeEnded;
        break;
      }
    }
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) KeyboardLost();
    if (KeyboardFd() < 0 || !RenderAttached()) {
      end = SessionEnd::TerminalLost;
      break;
    }
    bool detach = false;
    bool sent = true;
    for (std::string key = LocalReadKey(); !key.empty() && sent; key = LocalReadKey()) {
      if (key.size() == 1 && key[0] == kDetachKey) {
        detach = true;
        break;
      }
      sent = SendAll(fd, WatchEncodeKey(key));
    }
    if (detach) {
      end = SessionEnd::Detached;
      break;
    }
    if (!sent) {
      end = SessionEnd::Closed;
      break;
    }
  }
  RenderDetach();
  KeyboardClose();
  return end;
}
