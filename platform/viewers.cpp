// The sysop's watcher, the node's side: the local screen offered on a Unix socket in a folder
// only the owner can enter, peers checked by their credentials, frames coalesced and sent
// without ever waiting for a watcher, and the watcher's keys queued as local keys.
#include "platform/viewers.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/screen_cells.h"
#include "platform/wait_parts.h"
#include "util/monotonic.h"

namespace {

// [SECTION] Protocol helpers

constexpr size_t kHeaderBytes = 4;
constexpr size_t kScreenHeadBytes = 5;  // kind, width, cursor row, cursor column, flags
constexpr uint32_t kKeyBodyMax = 3;     // kind, NUL, scan code
constexpr size_t kWatchMaxCallerName = 255;

void AppendLength(std::string& out, uint32_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

uint32_t ReadLength(std::string_view b) {
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<uint8_t>(b[static_cast<size_t>(i)]);
  return n;
}

bool ValidKey(std::string_view key) { return key.size() == 1 || (key.size() == 2 && key[0] == '\0'); }

bool DecodeScreen(std::string_view body, WatchFrame& frame) {
  if (body.size() < kScreenHeadBytes) return false;
  const int width = static_cast<uint8_t>(body[1]);
  const int row = static_cast<uint8_t>(body[2]);
  const int col = static_cast<uint8_t>(body[3]);
  const auto flags = static_cast<uint8_t>(body[4]);
  if (width != 40 && width != 80) return false;
  if (row < 1 || row > kScreenRows || col < 1 || col > width || (flags & ~1u) != 0) return false;
  if (body.size() != kScreenHeadBytes + static_cast<size_t>(kScreenRows * width * 2)) return false;
  frame.width = width;
  frame.cursorRow = row;
  frame.cursorCol = col;
  frame.cursorVisible = (flags & 1u) != 0;
  frame.cells.assign(body.substr(kScreenHeadBytes));
  return true;
}

// [SECTION] Node state

struct Watcher {
  int fd = -1;
  std::string in;  // bytes of a message not yet whole
};

struct NodeSide {
  int listenFd = -1;
  std::string path;
  std::string name;    // the listed name of the socket
  std::string caller;  // sent to each watcher as it attaches
  std::string folder;  // the folder this node made, removed with its socket when empty
  dev_t dev = 0;
  ino_t ino = 0;
  Watcher watchers[kWatchMaxWatchers];
  int count = 0;
  uint64_t sentGeneration = 0;
  double lastSend = -1;
  WatchFrame frame;  // reused for every capture, so a frame costs no allocation
  std::string out;
  // A process that leaves without the door's own end (an exit from a library) still
  // removes its socket.
  ~NodeSide() { WatchClose(); }
};

NodeSide side;

constexpr double kFrameInterval = 0.020;  // at most about 50 frames a second

void Drop(int i) {
  close(side.watchers[i].fd);
  if (i != side.count - 1) side.watchers[i] = std::move(side.watchers[side.count - 1]);
  side.watchers[side.count - 1] = Watcher{};
  --side.count;
}

// Closes the listening socket and removes its name (and the folder this node made, once empty).
void StopListening() {
  if (side.listenFd < 0) return;
  close(side.listenFd);
  side.listenFd = -1;
  // Only our own socket goes: the name may have been taken over since.
  struct stat st {};
  if (stat(side.path.c_str(), &st) == 0 && st.st_dev == side.dev && st.st_ino == side.ino) unlink(side.path.c_str());
  // Fails while other nodes still have their sockets in it, as it should.
  if (!side.folder.empty()) rmdir(side.folder.c_str());
  side.path.clear();
  side.name.clear();
  side.folder.clear();
}

// A watcher whose socket cannot take the whole message at once is not read fast enough: it
// is dropped, never waited for.
bool SendTo(int i, std::string_view bytes) {
  const ssize_t n = send(side.watchers[i].fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n == static_cast<ssize_t>(bytes.size())) return true;
  Drop(i);
  return false;
}

void EncodeCurrent() {
  WatchCaptureScreen(side.frame);
  side.out.clear();
  WatchEncodeScreen(side.frame, side.out);
}

void SendAll() {
  side.sentGeneration = ScreenGeneration();
  side.lastSend = RealMonotonicSeconds();
  EncodeCurrent();
  for (int i = side.count - 1; i >= 0; --i) SendTo(i, side.out);
}

bool PeerIsOwner(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == geteuid();
}

void AcceptWatchers() {
  for (;;) {
    const int fd = accept4(side.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory the connection stays queued and poll would wake the
      // door at once, again and again: the node stops offering its screen instead.
      if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) StopListening();
      return;
    }
    if (!PeerIsOwner(fd)) {
      close(fd);
      continue;
    }
    if (side.count == kWatchMaxWatchers) {
      // One try, never waited for: a new connection's buffer takes these whole.
      std::string full = side.caller.empty() ? "" : WatchEncodeCaller(side.caller);
      EncodeCurrent();
      full += side.out;
      full += WatchEncodeFull();
      static_cast<void>(send(fd, full.data(), full.size(), MSG_NOSIGNAL | MSG_DONTWAIT));
      close(fd);
      continue;
    }
    side.watchers[side.count++] = Watcher{fd, {}};
    if (!side.caller.empty() && !SendTo(side.count - 1, WatchEncodeCaller(side.caller))) continue;
    EncodeCurrent();
    SendTo(side.count - 1, side.out);
  }
}

void ReadWatcher(int i) {
  char buf[512];
  const ssize_t n = read(side.watchers[i].fd, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    Drop(i);
    return;
  }
  std::string& in = side.watchers[i].in;
  in.append(buf, static_cast<size_t>(n));
  WatchMessage m;
  for (;;) {
    // A watcher sends keys only: anything longer is refused before it is buffered.
    if (in.size() >= kHeaderBytes && ReadLength(in) > kKeyBodyMax) {
      Drop(i);
      return;
    }
    const WatchDecodeResult r = WatchDecode(in, m);
    if (r == WatchDecodeResult::Incomplete) return;
    if (r == WatchDecodeResult::Bad || m.kind != WatchKind::Key) {
      Drop(i);
      return;
    }
    LocalKeyPush(m.key);
  }
}

// Whether a node listens on `path` (a refused or missing socket is one a dead node left).
bool SocketAnswers(const sockaddr_un& addr) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int r = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const bool live = r == 0 || errno == EAGAIN || errno == EINPROGRESS;
  close(fd);
  return live;
}

// Binds `fd` to `path`, replacing a socket a dead node left; NodeTaken when a live node has it.
WatchOpenResult BindSocket(int fd, const sockaddr_un& addr, const std::string& path) {
  const auto* sa = reinterpret_cast<const sockaddr*>(&addr);
  if (bind(fd, sa, sizeof addr) == 0) return WatchOpenResult::Published;
  struct stat old {};
  if (errno != EADDRINUSE || lstat(path.c_str(), &old) != 0 || !S_ISSOCK(old.st_mode))
    return WatchOpenResult::SocketFailed;
  if (SocketAnswers(addr)) return WatchOpenResult::NodeTaken;
  return unlink(path.c_str()) == 0 && bind(fd, sa, sizeof addr) == 0 ? WatchOpenResult::Published
                                                                     : WatchOpenResult::SocketFailed;
}

}  // namespace

// [SECTION] Protocol

void WatchEncodeScreen(const WatchFrame& frame, std::string& out) {
  AppendLength(out, static_cast<uint32_t>(kScreenHeadBytes + frame.cells.size()));
  out += static_cast<char>(WatchKind::Screen);
  out += static_cast<char>(frame.width);
  out += static_cast<char>(frame.cursorRow);
  out += static_cast<char>(frame.cursorCol);
  out += static_cast<char>(frame.cursorVisible ? 1 : 0);
  out += frame.cells;
}

std::string WatchEncodeKey(std::string_view key) {
  std::string out;
  AppendLength(out, static_cast<uint32_t>(1 + key.size()));
  out += static_cast<char>(WatchKind::Key);
  out += key;
  return out;
}

std::string WatchEncodeEnd() {
  std::string out;
  AppendLength(out, 1);
  out += static_cast<char>(WatchKind::End);
  return out;
}

std::string WatchEncodeFull() {
  std::string out;
  AppendLength(out, 1);
  out += static_cast<char>(WatchKind::Full);
  return out;
}

std::string WatchEncodeCaller(std::string_view name) {
  name = name.substr(0, kWatchMaxCallerName);
  std::string out;
  AppendLength(out, static_cast<uint32_t>(1 + name.size()));
  out += static_cast<char>(WatchKind::Caller);
  out += name;
  return out;
}

WatchDecodeResult WatchDecode(std::string& buffer, WatchMessage& out) {
  if (buffer.size() < kHeaderBytes) return WatchDecodeResult::Incomplete;
  const uint32_t length = ReadLength(buffer);
  if (length == 0 || length > kWatchMaxBody) return WatchDecodeResult::Bad;
  if (buffer.size() < kHeaderBytes + length) return WatchDecodeResult::Incomplete;
  const std::string_view body = std::string_view(buffer).substr(kHeaderBytes, length);
  bool ok = false;
  switch (static_cast<WatchKind>(body[0])) {
    case WatchKind::Screen:
      out.kind = WatchKind::Screen;
      ok = DecodeScreen(body, out.frame);
      break;
    case WatchKind::Key:
      out.kind = WatchKind::Key;
      out.key.assign(body.substr(1));
      ok = ValidKey(out.key);
      break;
    case WatchKind::End:
    case WatchKind::Full:
      out.kind = static_cast<WatchKind>(body[0]);
      ok = body.size() == 1;
      break;
    case WatchKind::Caller:
      out.kind = WatchKind::Caller;
      out.caller.assign(body.substr(1));
      ok = out.caller.size() <= kWatchMaxCallerName;
      break;
  }
  if (!ok) return WatchDecodeResult::Bad;
  buffer.erase(0, kHeaderBytes + length);
  return WatchDecodeResult::Message;
}

void WatchCaptureScreen(WatchFrame& frame) {
  frame.width = ScreenWidth();
  ScreenGetCursor(frame.cursorRow, frame.cursorCol);
  frame.cursorVisible = ScreenCursorVisible();
  frame.cells.resize(static_cast<size_t>(kScreenRows * frame.width * 2));
  const ScreenCell* cells = ScreenCells();
  size_t at = 0;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < frame.width; ++c) {
      const ScreenCell cell = cells[r * kScreenMaxCols + c];
      frame.cells[at++] = static_cast<char>(cell.ch);
      frame.cells[at++] = static_cast<char>(cell.attr);
    }
  }
}

void WatchShowFrame(const WatchFrame& frame) {
  if (ScreenWidth() != frame.width) ScreenSetWidth(frame.width);
  size_t at = 0;
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= frame.width; ++c) {
      const auto ch = static_cast<uint8_t>(frame.cells[at]);
      const auto attr = static_cast<uint8_t>(frame.cells[at + 1]);
      at += 2;
      const ScreenCell old = ScreenCellAt(r, c);
      if (old.ch != ch || old.attr != attr) ScreenPut(r, c, ch, attr);
    }
  }
  ScreenSetCursor(frame.cursorRow, frame.cursorCol);
  ScreenSetCursorVisible(frame.cursorVisible);
}

// [SECTION] The folder

std::string WatchFolder() {
  const std::string chosen = EnvValue(kEnvWatchDir);
  if (!chosen.empty()) return chosen;
  std::string lib = EnvValue(kEnvLib);
  if (lib.empty()) return "";
  while (lib.size() > 1 && (lib.back() == '/' || lib.back() == '\\')) lib.pop_back();
  const std::string base = ResolvePath(lib);
  return (base == "/" ? "" : base) + "/watch";
}

std::string WatchSocketPath(const std::string& folder, int node) {
  return WatchSocketPathOf(folder, std::to_string(node));
}

std::string WatchSocketPathOf(const std::string& folder, const std::string& name) {
  return folder + "/node" + name + ".sock";
}

std::string WatchListedName(const char* fileName, int& node, int& copy) {
  const std::string_view name = fileName;
  if (!name.starts_with("node") || !name.ends_with(".sock")) return "";
  const std::string_view middle = name.substr(4, name.size() - 9);
  // Digits, or digits, "-" and digits, with a "-" before a negative number; at most five
  // digits each, no blank.
  auto number = [](std::string_view digits, int& out) {
    if (digits.empty() || digits.size() > 5) return false;
    out = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  const bool negative = middle.starts_with('-');
  const size_t dash = middle.find('-', negative ? 1 : 0);
  copy = 1;
  if (!number(middle.substr(negative ? 1 : 0, dash - (negative ? 1 : 0)), node)) return "";
  if (negative) node = -node;
  if (dash != std::string_view::npos && (!number(middle.substr(dash + 1), copy) || copy < 2)) return "";
  return std::string(middle);
}

bool WatchFolderSafe(const std::string& folder) {
  struct stat st {};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// [SECTION] The node's side

WatchOpenResult WatchOpen(const std::string& folder, int node) {
  WatchClose();
  if (folder.empty()) return WatchOpenResult::NoFolder;
  if (WatchSocketPath(folder, node).size() >= sizeof(sockaddr_un{}.sun_path)) return WatchOpenResult::SocketFailed;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return WatchOpenResult::SocketFailed;
  std::string name;
  std::string path;

  bool made = false;
  WatchOpenResult result = WatchOpenResult::SocketFailed;
  // Twice: another node that ends may remove the folder it made between our mkdir and bind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (mkdir(folder.c_str(), 0700) == 0)
      made = true;
    else if (errno != EEXIST)
      result = WatchOpenResult::NoFolder;
    if (result != WatchOpenResult::NoFolder && !WatchFolderSafe(folder)) result = WatchOpenResult::FolderRefused;
    if (result == WatchOpenResult::NoFolder || result == WatchOpenResult::FolderRefused) break;
    // Nodes that share a number (a BBS that gives each node a drop-file folder of its own,
    // where every door reads node 1) each take the first name no live node holds.
    for (int copy = 1; copy <= kWatchMaxCopies; ++copy) {
      name = std::to_string(node) + (copy == 1 ? "" : "-" + std::to_string(copy));
      path = WatchSocketPathOf(folder, name);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      if (path.size() >= sizeof addr.sun_path) {
        result = WatchOpenResult::SocketFailed;
        break;
      }
      path.copy(addr.sun_path, path.size());
      result = BindSocket(fd, addr, path);
      if (result != WatchOpenResult::NodeTaken) break;
    }
    struct stat dir {};
    if (result != WatchOpenResult::SocketFailed || lstat(folder.c_str(), &dir) == 0) break;
  }
  struct stat mine {};
  if (result == WatchOpenResult::Published && (listen(fd, kWatchMaxWatchers) != 0 || stat(path.c_str(), &mine) != 0)) {
    unlink(path.c_str());
    result = WatchOpenResult::SocketFailed;
  }
  if (result != WatchOpenResult::Published) {
    close(fd);
    if (made) rmdir(folder.c_str());
    return result;
  }
  side.listenFd = fd;
  side.path = path;
  side.name = name;
  side.folder = made ? folder : std::string();
  side.dev = mine.st_dev;
  side.ino = mine.st_ino;
  side.sentGeneration = 0;
  side.lastSend = -1;
  return result;
}

void WatchClose() {
  const std::string end = side.count > 0 ? WatchEncodeEnd() : std::string();
  while (side.count > 0) {
    send(side.watchers[0].fd, end.data(), end.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    Drop(0);
  }
  StopListening();
}

int WatchPollFds(pollfd* fds, int room) {
  if (room < 1 || (side.listenFd < 0 && side.count == 0)) return 0;
  int n = 0;
  fds[n++] = pollfd{side.listenFd, POLLIN, 0};  // -1 once no longer listening: poll skips it
  for (int i = 0; i < side.count && n < room; ++i) fds[n++] = pollfd{side.watchers[i].fd, POLLIN, 0};
  return n;
}

void WatchPollDone(const pollfd* fds, int count) {
  // From the last entry back: dropping a watcher moves the last one into its place.
  for (int e = count - 1; e >= 1; --e) {
    if (fds[e].revents == 0) continue;
    for (int i = 0; i < side.count; ++i) {
      if (side.watchers[i].fd != fds[e].fd) continue;
      if (fds[e].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ReadWatcher(i);
      break;
    }
  }
  if (count >= 1 && (fds[0].revents & POLLIN)) AcceptWatchers();
}

int WatchWaitMs() {
  if (side.count == 0 || ScreenGeneration() == side.sentGeneration) return -1;
  const double left = side.lastSend + kFrameInterval - RealMonotonicSeconds();
  return left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
}

void WatchFlush() {
  if (side.count == 0 || ScreenGeneration() == side.sentGeneration) return;
  if (RealMonotonicSeconds() - side.lastSend < kFrameInterval) return;
  SendAll();
}

void WatchFlushNow() {
  if (side.count == 0 || ScreenGeneration() == side.sentGeneration) return;
  SendAll();
}

int WatchWatcherCount() { return side.count; }

std::string WatchOwnName() { return side.name; }

void WatchSetCaller(std::string_view name) { side.caller.assign(name); }

void ViewersResetState() {
  WatchClose();
  side.path.clear();
  side.name.clear();
  side.caller.clear();
  side.folder.clear();
  side.dev = 0;
  side.ino = 0;
  side.sentGeneration = 0;
  side.lastSend = -1;
  side.frame = WatchFrame{};
  side.out.clear();
}
