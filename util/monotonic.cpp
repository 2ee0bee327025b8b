// The real monotonic clock as seconds.
#include "util/monotonic.h"

#include <ctime>

double RealMonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
