#include "pty_helpers.h"

#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

PtyPair::PtyPair() {
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) std::abort();
  slaveName = name;
}

PtyPair::~PtyPair() {
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

std::string DrainFd(int fd, int idleMs) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, idleMs) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void WriteAllFd(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}
