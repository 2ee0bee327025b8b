// The system log: its socket, or the socket a test names instead.
#include "platform/syslog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/env.h"

namespace {

constexpr const char* kIdent = "voltari";
constexpr int kPriority = LOG_USER | LOG_ERR;
// Where syslog(3) and the journal take local messages.
constexpr const char* kSystemLogSocket = "/dev/log";

// The line as syslog(3) puts it on the wire: priority, time stamp, ident[pid], the text.
std::string WireFormat(std::string_view line) {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  return "<" + std::to_string(kPriority) + ">" + stamp + " " + kIdent + "[" + std::to_string(getpid()) +
         "]: " + std::string(line);
}

// Sends the line to the socket at `socketPath` as syslog(3) would, datagram first and a stream
// for a log that listens on one; 0 or the error. syslog(3) itself tells its caller nothing, so
// a machine with no log would have the line claimed as logged and lost.
int SendTo(const char* socketPath, std::string_view line) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(socketPath) >= sizeof address.sun_path) return ENAMETOOLONG;
  std::strcpy(address.sun_path, socketPath);
  std::string message = WireFormat(line);
  int err = 0;
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    // A stream log reads a message up to its NUL, as syslog(3) sends it there.
    if (type == SOCK_STREAM) message.push_back('\0');
    err = 0;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      err = errno;
    } else if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
      err = errno != 0 ? errno : EMSGSIZE;
    }
    close(fd);
    if (err != EPROTOTYPE) return err;
  }
  return err;
}

}  // namespace

int SystemLogWrite(std::string_view line) {
  const std::string named = EnvValue(kEnvSyslogSocket);
  return SendTo(named.empty() ? kSystemLogSocket : named.c_str(), line);
}
