// Terminal devices under the line: raw mode and the modem lines through termios and ioctl.
#include "platform/comm_tty.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A terminal's settings read and set. Where the kernel's termios is the generic one, whose
// fields are the head of the C library's, by ioctl: tcsetattr reads the settings before and
// after it sets them, two calls more at every open and close of a terminal line.
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || defined(__riscv)
bool GetTerm(int fd, termios& t) { return ioctl(fd, TCGETS, &t) == 0; }
bool SetTerm(int fd, const termios& t) { return ioctl(fd, TCSETS, &t) == 0; }
#else
bool GetTerm(int fd, termios& t) { return tcgetattr(fd, &t) == 0; }
bool SetTerm(int fd, const termios& t) { return tcsetattr(fd, TCSANOW, &t) == 0; }
#endif

}  // namespace

bool TtyMakeRaw(int fd, int16_t handshake, TtySaved& saved) {
  termios t{};
  // Reading the settings fails on what is not a terminal, as isatty would, in the same call.
  if (!GetTerm(fd, t)) return false;
  saved.settings = t;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD;
  if (handshake >= 0) {
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    if (handshake == 1 || handshake == 3) t.c_iflag |= IXON | IXOFF;
    if (handshake == 2 || handshake == 3) t.c_cflag |= CRTSCTS;
  }
  // One byte satisfies a read; the descriptor is non-blocking, so an empty read reports
  // EAGAIN and a read of 0 bytes is a real end of file (a hang-up).
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (!SetTerm(fd, t)) return false;
  saved.saved = true;
  return true;
}

void TtyRestore(int fd, TtySaved& saved) {
  if (saved.saved) SetTerm(fd, saved.settings);
  saved.saved = false;
}

bool TtyHasModemLines(int fd) {
  int bits = 0;
  return ioctl(fd, TIOCMGET, &bits) == 0;
}

bool TtyCarrierDetect(int fd) {
  int bits = 0;
  // A device whose modem lines could be read before and no longer can has gone away.
  if (ioctl(fd, TIOCMGET, &bits) != 0) return false;
  return (bits & TIOCM_CD) != 0;
}

void TtySetDtr(int fd, bool on) {
  int bits = TIOCM_DTR;
  ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

bool TtySetLocal(int fd) {
  termios t{};
  if (!GetTerm(fd, t)) return false;
  t.c_cflag |= CLOCAL;
  return SetTerm(fd, t);
}
