// The real monotonic clock, the one home of "seconds that only go forward" for every layer.
#pragma once

// Seconds on CLOCK_MONOTONIC itself, never the test clock: for deadlines of real waits (poll)
// and short timings (cheap: read from the vDSO, no system call).
double RealMonotonicSeconds();
