// The clock: local time of day rounded to the second, the BIOS tick count, and the test clock
// under which waits advance the time instead of sleeping.
#include "platform/clock.h"

#include <cerrno>
#include "util/rounding.h"
#include <cstdio>
#include <ctime>

namespace {

constexpr double kTicksPerSecond = 1193180.0 / 65536.0;
constexpr int64_t kMicrosPerDay = 86400LL * 1000000;

struct TestClock {
  bool active = false;
  int64_t dayMicros = 0;   // time of day
  int64_t monoMicros = 0;  // the monotonic clock: never wraps at midnight
  std::string date;        // mm-dd-yyyy
};

TestClock testClock;

// The steady time of day: the wall clock's time of day at one moment and the monotonic clock
// at that moment. Later readings advance on the monotonic clock alone, so a step of the wall
// clock (an NTP correction, the change to or from summer time) does not move them.
struct SteadyAnchor {
  bool set = false;
  int64_t dayMicros = 0;
  double mono = 0;
};

SteadyAnchor steadyAnchor;

int64_t RealDayMicros() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  localtime_r(&ts.tv_sec, &local);
  return (local.tm_hour * 3600LL + local.tm_min * 60 + local.tm_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Micros since midnight as whole seconds, rounded to the nearest (86400 just before midnight).
int32_t RoundedSeconds(int64_t micros) {
  return static_cast<int32_t>(micros / 1000000 + ((micros % 1000000) >= 500000 ? 1 : 0));
}

timespec RealMonotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

const timespec& ProcessStart() {
  static const timespec start = RealMonotonic();
  return start;
}

std::string DateOf(const std::tm& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return buf;
}

// The date after mm-dd-yyyy (unchanged when the text is no such date).
std::string NextDate(const std::string& date) {
  int m = 0, d = 0, y = 0;
  if (std::sscanf(date.c_str(), "%d-%d-%d", &m, &d, &y) != 3) return date;
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d + 1;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  if (std::mktime(&t) == static_cast<time_t>(-1)) return date;
  return DateOf(t);
}

// The date before mm-dd-yyyy (unchanged when the text is no such date).
std::string PreviousDate(const std::string& date) {
  int m = 0, d = 0, y = 0;
  if (std::sscanf(date.c_str(), "%d-%d-%d", &m, &d, &y) != 3) return date;
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d - 1;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  if (std::mktime(&t) == static_cast<time_t>(-1)) return date;
  return DateOf(t);
}

void AdvanceMicros(int64_t micros) {
  testClock.monoMicros += micros;
  testClock.dayMicros += micros;
  while (testClock.dayMicros >= kMicrosPerDay) {
    testClock.dayMicros -= kMicrosPerDay;
    testClock.date = NextDate(testClock.date);
  }
}

// The instant rounded to the nearest second: seconds since midnight of the unrounded day
// (86400 just before midnight), and the date and time texts of the rounded instant.
struct Rounded {
  int32_t seconds;
  std::string date;
  int hour, minute, second;
};

Rounded Now() {
  Rounded r{};
  if (testClock.active) {
    r.seconds = ClockSeconds();
    r.date = r.seconds == 86400 ? NextDate(testClock.date) : testClock.date;
    const int32_t s = r.seconds % 86400;
    r.hour = s / 3600;
    r.minute = s / 60 % 60;
    r.second = s % 60;
    return r;
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const bool up = ts.tv_nsec >= 500000000L;
  std::tm local{};
  localtime_r(&ts.tv_sec, &local);
  r.seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + (up ? 1 : 0);
  const time_t rounded = ts.tv_sec + (up ? 1 : 0);
  localtime_r(&rounded, &local);
  r.date = DateOf(local);
  r.hour = local.tm_hour;
  r.minute = local.tm_min;
  r.second = local.tm_sec;
  return r;
}

}  // namespace

int32_t ClockSeconds() {
  if (testClock.active) return RoundedSeconds(testClock.dayMicros);
  return RoundedSeconds(RealDayMicros());
}

int32_t SteadyClockSeconds() {
  if (!steadyAnchor.set) {
    steadyAnchor.dayMicros = testClock.active ? testClock.dayMicros : RealDayMicros();
    steadyAnchor.mono = MonotonicSeconds();
    steadyAnchor.set = true;
  }
  const int64_t elapsed = RoundHalfAway((MonotonicSeconds() - steadyAnchor.mono) * 1e6);
  int64_t micros = (steadyAnchor.dayMicros + elapsed) % kMicrosPerDay;
  if (micros < 0) micros += kMicrosPerDay;
  return RoundedSeconds(micros);
}

std::string DateText() { return Now().date; }

std::string TimeText() {
  const Rounded r = Now();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", r.hour, r.minute, r.second);
  return buf;
}

double MonotonicSeconds() {
  if (testClock.active) return static_cast<double>(testClock.monoMicros) * 1e-6;
  const timespec now = RealMonotonic();
  const timespec& start = ProcessStart();
  return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
}

uint32_t BiosTicks() {
  return static_cast<uint32_t>(static_cast<uint64_t>(FloorWhole(MonotonicSeconds() * kTicksPerSecond)));
}

void WaitTicks(int32_t ticks) {
  if (ticks <= 0) return;
  if (testClock.active) {
    // Straight to the start of the tick `ticks` after the current one.
    const double target = FloorWhole(MonotonicSeconds() * kTicksPerSecond) + ticks;
    int64_t micros = static_cast<int64_t>(CeilWhole(target / kTicksPerSecond * 1e6));
    while (FloorWhole(static_cast<double>(micros) * 1e-6 * kTicksPerSecond) < target) ++micros;
    AdvanceMicros(micros - testClock.monoMicros);
    return;
  }
  // Sleep until the tick `ticks` after the current one begins.
  const double startTicks = FloorWhole(MonotonicSeconds() * kTicksPerSecond);
  const double until = (startTicks + ticks) / kTicksPerSecond;
  for (;;) {
    const double left = until - MonotonicSeconds();
    if (left <= 0) break;
    timespec pause{};
    pause.tv_sec = static_cast<time_t>(left);
    pause.tv_nsec = static_cast<long>((left - static_cast<double>(pause.tv_sec)) * 1e9) + 1000;
    if (pause.tv_nsec >= 1000000000L) {
      pause.tv_sec += 1;
      pause.tv_nsec -= 1000000000L;
    }
    nanosleep(&pause, nullptr);
  }
}

// [SECTION] Test clock

void ClockSetTest(int32_t seconds, int hundredths, std::string_view date) {
  testClock.active = true;
  testClock.dayMicros = static_cast<int64_t>(seconds) * 1000000 + static_cast<int64_t>(hundredths) * 10000;
  testClock.date = std::string(date);
  while (testClock.dayMicros >= kMicrosPerDay) {
    testClock.dayMicros -= kMicrosPerDay;
    testClock.date = NextDate(testClock.date);
  }
  // Setting the test clock stands for the door starting at that time: the steady time of day
  // starts from it.
  steadyAnchor.set = false;
}

void ClockStepWall(double seconds) {
  if (!testClock.active) return;
  testClock.dayMicros += RoundHalfAway(seconds * 1e6);
  while (testClock.dayMicros >= kMicrosPerDay) {
    testClock.dayMicros -= kMicrosPerDay;
    testClock.date = NextDate(testClock.date);
  }
  while (testClock.dayMicros < 0) {
    testClock.dayMicros += kMicrosPerDay;
    testClock.date = PreviousDate(testClock.date);
  }
}

void ClockAdvance(double seconds) {
  if (!testClock.active || seconds <= 0) return;
  AdvanceMicros(RoundHalfAway(seconds * 1e6));
}

void ClockUseReal() {
  testClock.active = false;
  steadyAnchor.set = false;
}

bool ClockIsTest() { return testClock.active; }
