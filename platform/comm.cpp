// The serial kit on POSIX: which line is open, the receive buffer, sends that never wait
// without end, and the carrier as seen from the line's errors and hang-ups. What differs
// between the kinds of line is in one file each (comm_none, comm_serial, comm_handed,
// comm_socket).
#include "platform/comm.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "platform/comm_handed.h"
#include "platform/comm_line.h"
#include "platform/comm_none.h"
#include "platform/comm_serial.h"
#include "platform/comm_socket.h"
#include "platform/signals.h"
#include "util/monotonic.h"

namespace {

// The work of each kind of line.
const LineOps& OpsOf(LineKind kind) {
  switch (kind) {
    case LineKind::Serial: return SerialLineOps();
    case LineKind::Handed: return HandedLineOps();
    case LineKind::Telnet: return SocketLineOps();
    case LineKind::None: break;
  }
  return NoLineOps();
}

Line& line = ComLine();

void SetNonBlocking(int fd, int flags) {
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// [SECTION] Receive path

// One non-blocking read from the line into the ring.
void ReceiveOnce() {
  if (line.kind == LineKind::None || line.carrierLost || line.count == kReceiveSize) return;
  unsigned char buf[kReceiveSize];
  const size_t room = kReceiveSize - line.count;
  const ssize_t n = read(line.inFd, buf, room);
  // A read that got less than it had room for emptied the line; one that filled the room may
  // have left more behind.
  line.drained = n < static_cast<ssize_t>(room);
  if (n > 0) {
    line.ops->received(buf, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    ComMarkGone();
  }
}

}  // namespace

namespace {

// [SECTION] Opening

void OpenOn(int inFd, int outFd, LineKind kind, int16_t handshake, bool ownsFds) {
  ComClose();
  InstallHangupHandlers();
  line.kind = kind;
  line.ops = &OpsOf(kind);
  line.inFd = inFd;
  line.outFd = outFd;
  line.closeIn = ownsFds || inFd > 2;
  line.closeOut = outFd != inFd && (ownsFds || outFd > 2);
  line.carrierLost = false;
  line.gone = false;
  line.stalled = false;
  line.drained = false;
  line.watch = 2;
  line.head = 0;
  line.count = 0;
  line.telnet = TelnetState{};
  // A telnet line is a socket, with no terminal settings to read.
  if (kind != LineKind::Telnet) TtyMakeRaw(inFd, handshake, line.tty);
  line.modemLines = false;
  // The two descriptors most often share one open file (the socket or pty a BBS gives as
  // stdin and stdout). The output's flags are read after the input's are set: found
  // non-blocking, it is that same file or was so already, and either way is neither set nor put
  // back on its own; found blocking, it is another file, set and put back for itself. The
  // flags put back are always the ones found.
  line.inFlags = fcntl(inFd, F_GETFL);
  SetNonBlocking(inFd, line.inFlags);
  line.outFlags = -1;
  if (outFd != inFd) {
    const int outFlags = fcntl(outFd, F_GETFL);
    if (outFlags >= 0 && !(outFlags & O_NONBLOCK)) {
      line.outFlags = outFlags;
      SetNonBlocking(outFd, outFlags);
    }
  }
  line.device.clear();
  if (kind == LineKind::Serial) {
    // Taken while the device works: a hung-up descriptor may no longer tell its name.
    const char* name = ttyname(inFd);
    if (name) line.device = name;
  }
  line.ops->opened();
}

}  // namespace

void ComOpen(int16_t port, int16_t& irq, int16_t, int16_t, int16_t, int32_t, int16_t handshake, int16_t fossil) {
  if (port == 0) {
    ComClose();
    return;
  }
  if (fossil != 0) {
    OpenOn(0, 1, LineKind::Handed, -1, false);
    return;
  }
  const int fd = SerialDeviceOpen(port, irq);
  OpenOn(fd, fd, LineKind::Serial, handshake, true);
}

void ComOpenDescriptors(int inFd, int outFd, LineKind kind) { OpenOn(inFd, outFd, kind, -1, false); }

LineKind ComHandleKind(int fd) {
  if (fd < 0) return LineKind::None;
  int type = 0;
  socklen_t typeLength = sizeof type;
  // The socket's type, or why there is none: a descriptor that is not open fails with EBADF.
  const int isSocket = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength);
  if (isSocket != 0 && errno == EBADF) return LineKind::None;
  if (isSocket == 0) {
    sockaddr_storage address{};
    socklen_t addressLength = sizeof address;
    const bool internet = getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
                          (address.ss_family == AF_INET || address.ss_family == AF_INET6);
    return type == SOCK_STREAM && internet ? LineKind::Telnet : LineKind::Handed;
  }
  // A terminal with modem lines is a serial port; a pty (none) is a handed-over line. Both are
  // put in raw mode when the line opens.
  return isatty(fd) && TtyHasModemLines(fd) ? LineKind::Serial : LineKind::Handed;
}

void ComSetCarrierWatch(int16_t mode) { line.watch = mode; }

int16_t ComCharsWaiting() {
  if (line.count == 0) ReceiveOnce();
  return line.count > 0 ? 1 : 0;
}

int16_t ComCharsReady() {
  // An idle door waits, then reads: a read before the wait has seen bytes come would only fail.
  // A byte that comes meanwhile is still there for the next wait, which returns at once.
  if (line.count == 0 && !line.drained) ReceiveOnce();
  return line.count > 0 ? 1 : 0;
}

void ComLookAgain() { line.drained = false; }

void ComNoteReady() { line.drained = false; }

int ComWaitChar(int ms) {
  const double deadline = RealMonotonicSeconds() + ms / 1000.0;
  for (;;) {
    if (ComCharsWaiting() != 0) {
      const double left = deadline - RealMonotonicSeconds();
      return left > 0 ? static_cast<int>(left * 1000) : 0;
    }
    if (line.kind == LineKind::None || ComCarrierLost() != 0) return -1;
    const double left = deadline - RealMonotonicSeconds();
    if (left <= 0) return -1;
    pollfd p{line.inFd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) > 0 && (p.revents & (POLLERR | POLLNVAL))) ComMarkGone();
  }
}

int16_t ComReadChar() {
  if (line.count == 0) ReceiveOnce();
  if (line.count == 0) return 0;
  const unsigned char b = line.ring[line.head];
  line.head = (line.head + 1) % kReceiveSize;
  --line.count;
  return b;
}

void ComSendString(std::string_view s) {
  if (line.kind == LineKind::None || s.empty()) return;
  if (line.watch >= 1 && ComCarrierLost()) return;
  line.ops->send(s);
}

int16_t ComCarrierLost() { return ComLineCarrierLost() ? 1 : 0; }

void ComFlushInput() {
  if (line.kind == LineKind::None) return;
  line.drained = false;
  line.head = 0;
  line.count = 0;
  if (line.tty.saved) {
    tcflush(line.inFd, TCIFLUSH);
    return;
  }
  // Not a terminal: read off what is pending, bounded so a flood cannot hold the door here.
  for (int i = 0; i < 64 && !line.carrierLost; ++i) {
    ReceiveOnce();
    if (line.count == 0) break;
    line.count = 0;
  }
  line.head = 0;
  line.count = 0;
}

void ComSetDtr(int16_t on) {
  if (line.ops) line.ops->setDtr(on != 0);
}

void ComReclaimSerialLine() {
  if (line.kind != LineKind::Serial) return;
  // A device that still takes settings has not been hung up; with CLOCAL on, it will not be.
  if (TtySetLocal(line.inFd)) {
    line.gone = false;
    return;
  }
  // Without CLOCAL, Linux hangs the device up when carrier drops: every later read, write or
  // setting on the old descriptor fails, so the modem never hears its commands. A fresh open
  // of the device works again.
  if (line.device.empty()) return;
  const int fd = open(line.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  TtySaved scratch;
  if (!TtyMakeRaw(fd, -1, scratch) || !TtySetLocal(fd)) {
    close(fd);
    return;
  }
  if (line.closeIn) close(line.inFd);
  line.inFd = line.outFd = fd;
  line.closeIn = true;
  line.closeOut = false;
  // The flags found at open belong to the old descriptor's open file.
  line.inFlags = line.outFlags = -1;
  line.modemLines = TtyHasModemLines(fd);
  line.gone = false;
}

void ComClose() {
  if (line.kind == LineKind::None) return;
  TtyRestore(line.inFd, line.tty);
  // The flags go back even on a descriptor the door closes: a handed-over socket or tty shares
  // its open file with the BBS, which goes on using it after the door.
  if (line.outFlags >= 0) fcntl(line.outFd, F_SETFL, line.outFlags);
  if (line.inFlags >= 0) fcntl(line.inFd, F_SETFL, line.inFlags);
  if (line.closeIn) close(line.inFd);
  if (line.closeOut) close(line.outFd);
  line.kind = LineKind::None;
  line.ops = &NoLineOps();
  line.inFd = -1;
  line.outFd = -1;
  line.inFlags = -1;
  line.outFlags = -1;
  line.modemLines = false;
  line.carrierLost = false;
  line.gone = false;
  line.drained = false;
  line.head = 0;
  line.count = 0;
}

LineKind ComLineKind() { return line.kind; }

bool ComOnStdio() { return line.kind != LineKind::None && (line.inFd <= 2 || line.outFd <= 2); }

int ComWaitFd() { return line.kind == LineKind::None || line.carrierLost ? -1 : line.inFd; }

bool ComBuffered() { return line.count > 0; }

void ComSetSendTimeout(double seconds) { line.sendTimeout = seconds > 0 ? seconds : 0; }

void ComNoteQuiet() {
  if (line.kind != LineKind::None) line.drained = true;
}

void ComNoteHangup() {
  if (line.kind != LineKind::None) ComMarkGone();
}

int16_t ComLineGone() { return line.kind != LineKind::None && line.gone ? 1 : 0; }

bool ComWindowSize(int& rows, int& cols) {
  if (line.kind == LineKind::Telnet) {
    if (line.telnet.windowReports == 0) return false;
    rows = line.telnet.windowRows;
    cols = line.telnet.windowCols;
    return true;
  }
  // Only a terminal has a window size to ask for.
  if (line.kind == LineKind::None || line.carrierLost || !line.tty.saved) return false;
  winsize ws{};
  if (ioctl(line.inFd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  rows = ws.ws_row;
  cols = ws.ws_col;
  return true;
}

bool ComIsTerminal() { return line.kind != LineKind::None && line.tty.saved; }

uint32_t ComWindowReports() { return line.kind == LineKind::Telnet ? line.telnet.windowReports : 0; }

void PlatformLineReset() {
  ComClose();
  line = Line{};
}
