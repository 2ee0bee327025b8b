// The system log: syslog(3), or the datagram socket a test names instead.
#include "platform/syslog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "platform/dos.h"

namespace {

// Hands one line to the system log by one of two routes. A named socket gets a datagram formatted
// here and the send's outcome is returned, while syslog(3) formats the line itself and reports
// nothing back, so that route returns true.
constexpr const char* kIdent = "voltari";
// Facility 8 and level 3 combine to 11, the number that opens each datagram.
constexpr int kPriority = LOG_USER | LOG_ERR;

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

bool SendTo(const char* socketPath, std::string_view line) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that fills sun_path leaves no room for the NUL that strcpy adds.
  if (std::strlen(socketPath) >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, socketPath);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const std::string datagram = WireFormat(line);
  const bool sent =
      sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
             sizeof address) == static_cast<ssize_t>(datagram.size());
  close(fd);
  return sent;
}

}  // namespace

bool SystemLogWrite(std::string_view line) {
  const std::string named = EnvValue("VOLTARI_SYSLOG_SOCKET");
  if (!named.empty()) return SendTo(named.c_str(), line);
  const std::string text(line);
  openlog(kIdent, LOG_PID, LOG_USER);
  // The fixed format keeps a percent sign in the line from being read as a conversion.
  syslog(LOG_ERR, "%s", text.c_str());
  closelog();
  return true;
}
