/*
 * Opens a pseudo-terminal pair, aborting the process on failure, closes both ends with the object,
 * and bounds waits with poll.
 */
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

bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}
