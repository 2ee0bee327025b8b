// Helpers of the platform tests: a pseudo-terminal pair and reads that never hang.
#pragma once
#include <string>

#include "testkit/test_support.h"

// A pty pair; the slave stands for a serial device or the sysop's terminal.
struct PtyPair {
  int master = -1;
  int slave = -1;
  std::string slaveName;
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
};

// Waits (up to `ms`) until `fd` is readable.
bool WaitReadable(int fd, int ms = 2000);
