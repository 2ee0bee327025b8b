// A serial device line: finding and opening the device, and its modem lines (carrier detect
// read at most every tenth of a second, DTR).
#include "platform/comm_serial.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/comm_line.h"
#include "platform/env.h"
#include "util/monotonic.h"
#include "util/rt_error.h"

namespace {

// Modem lines are read at most this often (seconds); the cached state serves in between.
constexpr double kModemPollInterval = 0.1;

// The COM number for a port value: 1-4 as given, the four standard base addresses as COM1-4,
// any other value as itself.
int ComNumber(int16_t port) {
  switch (port) {
    case 0x3F8: return 1;
    case 0x2F8: return 2;
    case 0x3E8: return 3;
    case 0x2E8: return 4;
    default: return port;
  }
}

void Opened() {
  Line& line = ComLine();
  line.modemLines = TtyHasModemLines(line.inFd);
  line.nextModemPoll = 0;
}

bool Carrier() {
  Line& line = ComLine();
  if (!line.modemLines) return true;
  const double now = RealMonotonicSeconds();
  if (now < line.nextModemPoll) return true;
  line.nextModemPoll = now + kModemPollInterval;
  return TtyCarrierDetect(line.inFd);
}

void SetDtr(bool on) {
  Line& line = ComLine();
  if (line.modemLines) TtySetDtr(line.inFd, on);
}

constexpr LineOps kOps = {Opened, ComStoreReceived, ComSendRaw, Carrier, SetDtr};

}  // namespace

const LineOps& SerialLineOps() { return kOps; }

int SerialDeviceOpen(int16_t port, int16_t& irq) {
  const int com = ComNumber(port);
  if (irq == 0 && com >= 1 && com <= 4) irq = (com % 2 == 1) ? 4 : 3;
  std::string device;
  if (com > 0) {
    const std::string named = EnvValue((kEnvComFamily + std::to_string(com)).c_str());
    if (!named.empty())
      device = named;
    else if (com <= 4)
      device = "/dev/ttyS" + std::to_string(com - 1);
  }
  if (device.empty())
    RaiseErrorFor(kErrDeviceUnavailable, 60010,
                  com > 0 ? "COM" + std::to_string(com) + " names no device: set COM" + std::to_string(com)
                          : "port " + std::to_string(port) + " is no COM port");
  // The line must be a terminal device: the caller's screens sent to a FIFO, a socket or a
  // plain file someone named (or planted) would reach whoever reads it. A FIFO is not even
  // opened, since opening one already tells a waiting writer that a reader came. A line that
  // is a socket or an inherited descriptor is named with SOCKET:n or FOSSIL instead.
  struct stat named {};
  if (stat(device.c_str(), &named) == 0 && !S_ISCHR(named.st_mode))
    RaiseErrorFor(kErrDeviceUnavailable, 60012, device + ": not a terminal device");
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) RaiseErrorFor(kErrDeviceUnavailable, 60011, ErrnoCause(device, errno));
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || isatty(fd) == 0) {
    close(fd);
    RaiseErrorFor(kErrDeviceUnavailable, 60012, device + ": not a terminal device");
  }
  return fd;
}
