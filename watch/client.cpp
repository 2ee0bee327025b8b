// The watcher's side of the node's socket: connect (only to a node of our own user), list the
// nodes, and run one attached session on the sysop's terminal.
#include "watch/client.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/ansi.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "platform/viewers.h"
#include "util/monotonic.h"

namespace {

// How long a node may take to take the connection, and to send its first screen, before it
// counts as not answering.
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

// The first messages of a node that answers: the caller's name, when it sends one, then its
// screen.
bool ReadFirstScreen(int fd, WatchFrame& frame, std::string& caller) {
  std::string in;
  WatchMessage m;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kAnswerMs) <= 0) return false;
    char buf[8192];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    in.append(buf, static_cast<size_t>(n));
    for (WatchDecodeResult r; (r = WatchDecode(in, m)) != WatchDecodeResult::Incomplete;) {
      if (r == WatchDecodeResult::Bad) return false;
      if (m.kind == WatchKind::Caller) {
        caller = std::move(m.caller);
        continue;
      }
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

// The widest a caller's name (or the status text standing in for it) is listed.
constexpr size_t kCallerCells = 40;

// Connects to the socket listed as `name`; `notRunning` tells a node that is not there from a
// folder or socket that is refused.
int Connect(const std::string& folder, const std::string& name, std::string& why, bool& notRunning) {
  notRunning = false;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 && (errno == ENOENT || errno == EACCES)) {
    notRunning = errno == ENOENT;
    why = errno == ENOENT
              ? "node " + name + " is not running (no node offers its screen: " + folder + " does not exist)"
              : folder + " is closed to you; run voltari-watch as the user the door runs as";
    return -1;
  }
  if (!WatchFolderSafe(folder)) {
    why = folder + " is not a folder of yours closed to others";
    return -1;
  }
  const std::string path = WatchSocketPathOf(folder, name);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    why = path + ": name too long";
    return -1;
  }
  path.copy(addr.sun_path, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  // A node that is stopped or stuck leaves its queue full, and a blocking connect would wait
  // for it for good: the connection is tried again for a short while, then given up.
  const double giveUp = RealMonotonicSeconds() + kAnswerMs / 1000.0;
  int r;
  while ((r = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr)) != 0 &&
         (errno == EAGAIN || errno == EINTR) && RealMonotonicSeconds() < giveUp)
    usleep(10000);
  if (r != 0) {
    notRunning = errno == ENOENT || errno == ECONNREFUSED;
    why = errno == EAGAIN ? "node " + name + " does not answer (" + path + ")"
                          : "node " + name + " is not running (" + path + ": " + std::strerror(errno) + ")";
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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

// The listed names of the sockets in `folder`, by number and then by copy.
struct Listed {
  std::string name;
  int node;
  int copy;
};
std::vector<Listed> SocketNames(const std::string& folder) {
  std::vector<Listed> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* e = readdir(dir)) {
    int node = 0;
    int copy = 1;
    std::string name = WatchListedName(e->d_name, node, copy);
    if (!name.empty()) names.push_back(Listed{std::move(name), node, copy});
  }
  closedir(dir);
  std::sort(names.begin(), names.end(),
            [](const Listed& a, const Listed& b) { return a.node != b.node ? a.node < b.node : a.copy < b.copy; });
  return names;
}

// `text` cut or padded to `cells` columns, shown as plain cells.
std::string Cells(const std::string& text, size_t cells, bool utf8) {
  std::string cut = text.substr(0, cells);
  cut.resize(cells, ' ');
  std::string out;
  Cp437AppendPlainCells(cut, utf8, out);
  return out;
}

// The help line, on row 26 when the terminal has one; the cursor and attributes are kept.
void DrawHelpLine(const std::string& name) {
  winsize ws{};
  if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_row <= kScreenRows) return;
  const std::string line =
      "\x1b"
      "7\x1b[26;1H\x1b[0;30;47m voltari-watch: node " +
      name +
      "  Ctrl-] detaches \x1b[0m\x1b[K\x1b"
      "8";
  if (write(1, line.data(), line.size()) < 0) return;  // a lost terminal shows in the key poll
}

}  // namespace

int ConnectNode(const std::string& folder, const std::string& name, std::string& why) {
  bool notRunning = false;
  return Connect(folder, name, why, notRunning);
}

int ConnectTarget(const std::string& folder, const std::string& target, std::string& name, std::string& why) {
  bool notRunning = false;
  name = target;
  const int fd = Connect(folder, target, why, notRunning);
  if (fd >= 0 || !notRunning || target.find('-') != std::string::npos) return fd;
  // The first node of this number has gone; a later one of the same number may still run.
  for (const Listed& l : SocketNames(folder)) {
    if (l.copy == 1 || std::to_string(l.node) != target) continue;
    std::string ignored;
    const int other = ConnectNode(folder, l.name, ignored);
    if (other >= 0) {
      name = l.name;
      return other;
    }
  }
  return -1;
}

std::vector<NodeEntry> ListNodes(const std::string& folder) {
  std::vector<NodeEntry> nodes;
  if (!WatchFolderSafe(folder)) return nodes;
  for (const Listed& l : SocketNames(folder)) {
    std::string why;
    const int fd = ConnectNode(folder, l.name, why);
    if (fd < 0) continue;
    WatchFrame frame;
    std::string caller;
    if (ReadFirstScreen(fd, frame, caller))
      nodes.push_back(NodeEntry{l.name, l.node, l.copy, caller, StatusText(frame)});
    close(fd);
  }
  return nodes;
}

std::string StatusMinutes(const std::string& status) {
  size_t start = status.size();
  while (start > 0 && status[start - 1] >= '0' && status[start - 1] <= '9') --start;
  if (start == status.size()) return "";
  if (start > 0 && status[start - 1] == '-') --start;
  if (start > 0 && status[start - 1] != ' ') return "";
  return status.substr(start);
}

std::vector<std::string> FormatNodeList(const std::vector<NodeEntry>& nodes, bool utf8) {
  size_t nameWidth = 3;
  size_t callerWidth = 6;
  size_t minutesWidth = 2;
  // Without a name from the node, its status line stands in (minutes cut off).
  auto callerOf = [](const NodeEntry& n) {
    if (!n.caller.empty()) return n.caller;
    std::string s = n.status.substr(0, n.status.size() - StatusMinutes(n.status).size());
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  };
  for (const NodeEntry& n : nodes) {
    nameWidth = std::max(nameWidth, n.name.size());
    callerWidth = std::max(callerWidth, std::min(callerOf(n).size(), kCallerCells));
    minutesWidth = std::max(minutesWidth, StatusMinutes(n.status).size());
  }
  std::vector<std::string> lines;
  for (const NodeEntry& n : nodes) {
    const std::string minutes = StatusMinutes(n.status);
    std::string line = "node " + Cells(n.name, nameWidth, false) + "  " + Cells(callerOf(n), callerWidth, utf8);
    if (!minutes.empty()) line += "  " + std::string(minutesWidth - minutes.size(), ' ') + minutes + " min. left";
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

// Whether the node's first messages, read into `in` (kept for the session), end in Full: a
// node with all its watchers sends them at once, so nothing needs drawing then.
bool FirstMessagesSayFull(int fd, std::string& in) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, kAnswerMs) <= 0) return false;
  char buf[65536];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  in.assign(buf, static_cast<size_t>(n));
  std::string copy = in;
  WatchMessage m;
  while (WatchDecode(copy, m) == WatchDecodeResult::Message) {
    if (m.kind == WatchKind::Full) return true;
  }
  return false;
}

SessionEnd AttachSession(int fd, const std::string& name) {
  std::string in;
  if (FirstMessagesSayFull(fd, in)) return SessionEnd::Full;
  CatchSignals();
  if (!KeyboardOpen(0)) return SessionEnd::TerminalLost;
  ConsoleReset(80);
  if (!RenderAttach(1)) {
    KeyboardClose();
    return SessionEnd::TerminalLost;
  }
  DrawHelpLine(name);
  WatchMessage m;
  SessionEnd end = SessionEnd::Closed;
  bool firstRead = !in.empty();
  for (;;) {
    if (stopSignal) {
      end = SessionEnd::Stopped;
      break;
    }
    if (resized) {
      resized = 0;
      RenderAttach(1);  // draws the whole screen again
      DrawHelpLine(name);
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {KeyboardFd(), POLLIN, 0}};
    if (poll(fds, 2, firstRead ? 0 : LocalKeyTimeoutMs()) < 0 && errno != EINTR) {
      end = SessionEnd::Broken;
      break;
    }
    // The first messages were read before the terminal was taken: they are drawn at once.
    if (fds[0].revents || firstRead) {
      firstRead = false;
      char buf[65536];
      const ssize_t n = fds[0].revents ? read(fd, buf, sizeof buf) : 0;
      if (fds[0].revents && n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) {
        end = SessionEnd::Closed;
        break;
      }
      if (n > 0) in.append(buf, static_cast<size_t>(n));
      WatchDecodeResult r;
      bool drawn = false;
      // Every whole frame is loaded; only the last is drawn, so a slow terminal catches up.
      while ((r = WatchDecode(in, m)) == WatchDecodeResult::Message &&
             (m.kind == WatchKind::Screen || m.kind == WatchKind::Caller)) {
        if (m.kind != WatchKind::Screen) continue;
        WatchShowFrame(m.frame);
        drawn = true;
      }
      // A node that has all its watchers sends its screen and Full at once: nothing is drawn.
      if (r == WatchDecodeResult::Message && m.kind == WatchKind::Full) {
        end = SessionEnd::Full;
        break;
      }
      if (drawn) {
        RenderFlush();
        DrawHelpLine(name);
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
