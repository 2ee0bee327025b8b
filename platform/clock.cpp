// The clock: local time of day rounded to the second, the BIOS tick count, and the test clock
// under which waits advance the time instead of sleeping.
#include "platform/clock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/env.h"
#include "platform/os_parts.h"
#include "util/monotonic.h"
#include "util/rounding.h"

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

// [SECTION] Time zone
// With TZ unset the C library reads /etc/localtime in seven or eight calls (two stats, a seek,
// two reads). The door reads it itself in three, once, and keeps only the offset from UTC and
// the span of time it holds for; a time outside the span (a change to or from summer time while
// a caller plays) reads the file again. Whatever the door cannot read so (TZ set, a file too
// large, leap seconds, a rule for the present that changes with the seasons) is left to the
// C library, which then reads it as before.
struct ZoneCache {
  bool tried = false;  // the file was read for the span below
  bool own = false;    // the span holds: local time is UTC plus the offset
  ZoneSpan span;
  int fd = -1;  // the file, open until start-up is over (ClockCloseZoneFile)
};

ZoneCache zone;

uint32_t BigEndian32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

int64_t BigEndian64(const unsigned char* p) {
  return static_cast<int64_t>(static_cast<uint64_t>(BigEndian32(p)) << 32 | BigEndian32(p + 4));
}

void ReadZoneFor(time_t t) {
  zone.tried = true;
  zone.own = false;
  if (EnvIsSet(kEnvTz)) return;
  // Every zone file of the time zone database fits; a larger one is left to the C library.
  unsigned char bytes[4096];
  if (zone.fd < 0) zone.fd = open("/etc/localtime", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (zone.fd < 0) return;
  const ssize_t n = pread(zone.fd, bytes, sizeof bytes, 0);
  if (n <= 0 || static_cast<size_t>(n) == sizeof bytes) return;
  zone.own = ZoneSpanOf(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n)), t, zone.span);
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// The broken-down time of `secs` seconds since 1970 with no zone applied. Not gmtime_r: the
// C library reads the zone file at its first conversion of any kind.
void CivilTime(int64_t secs, std::tm& out) {
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  out = std::tm{};
  out.tm_year = static_cast<int>(y - 1900);
  out.tm_mon = static_cast<int>(m - 1);
  out.tm_mday = static_cast<int>(d);
  out.tm_hour = static_cast<int>(rem / 3600);
  out.tm_min = static_cast<int>(rem / 60 % 60);
  out.tm_sec = static_cast<int>(rem % 60);
  out.tm_wday = static_cast<int>(((days + 4) % 7 + 7) % 7);
  out.tm_yday = static_cast<int>(days - DaysFromCivil(y, 1, 1));
}

// The local time of `t`: from the span read once, else the C library's.
void LocalTime(time_t t, std::tm& out) {
  if (!zone.tried || (zone.own && (t < zone.span.from || t >= zone.span.until))) ReadZoneFor(t);
  if (zone.own) {
    CivilTime(static_cast<int64_t>(t) + zone.span.offset, out);
    out.tm_gmtoff = zone.span.offset;
    return;
  }
  localtime_r(&t, &out);
}

int64_t RealDayMicros() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  LocalTime(ts.tv_sec, local);
  return (local.tm_hour * 3600LL + local.tm_min * 60 + local.tm_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Micros since midnight as whole seconds, rounded to the nearest (86400 just before midnight).
int32_t RoundedSeconds(int64_t micros) {
  return static_cast<int32_t>(micros / 1000000 + ((micros % 1000000) >= 500000 ? 1 : 0));
}

// The process's start: it survives the reset on purpose (MonotonicSeconds counts from it).
double ProcessStart() {
  static const double start = RealMonotonicSeconds();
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
  LocalTime(ts.tv_sec, local);
  r.seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + (up ? 1 : 0);
  const time_t rounded = ts.tv_sec + (up ? 1 : 0);
  LocalTime(rounded, local);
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
  return RealMonotonicSeconds() - ProcessStart();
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

void ClockCloseZoneFile() {
  if (zone.fd >= 0) close(zone.fd);
  zone.fd = -1;
}

bool ZoneSpanOf(std::string_view file, int64_t t, ZoneSpan& span) {
  // Version 1 data (32-bit times) comes first; version 2 and later repeat it with 64-bit times
  // after a second header, and end with the rule for times after the last transition.
  constexpr size_t kHeader = 44;
  const auto* p = reinterpret_cast<const unsigned char*>(file.data());
  const size_t size = file.size();
  const auto counts = [&](size_t at, uint32_t c[6]) {
    if (at + kHeader > size || file.compare(at, 4, "TZif") != 0) return false;
    for (int i = 0; i < 6; ++i) c[i] = BigEndian32(p + at + 20 + 4 * i);
    return true;
  };
  uint32_t c[6];  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  if (!counts(0, c) || p[4] < '2') return false;
  const uint64_t v1 = uint64_t{c[3]} * 5 + uint64_t{c[4]} * 6 + c[5] + uint64_t{c[2]} * 8 + c[1] + c[0];
  if (kHeader + v1 > size || !counts(kHeader + v1, c)) return false;
  const uint32_t leaps = c[2], times = c[3], types = c[4], chars = c[5];
  if (leaps != 0 || types == 0) return false;
  const size_t at = kHeader * 2 + v1;
  const size_t idx = at + size_t{times} * 8;
  const size_t info = idx + times;
  const size_t rest = info + size_t{types} * 6 + chars + c[1] + c[0];
  if (rest + 2 > size || p[rest] != '\n') return false;
  const size_t footerEnd = file.find('\n', rest + 1);
  if (footerEnd == std::string_view::npos) return false;
  const std::string_view footer = file.substr(rest + 1, footerEnd - rest - 1);
  // The last transition at or before t, and the type in force from it.
  size_t after = 0;  // transitions at or before t
  while (after < times && BigEndian64(p + at + after * 8) <= t) ++after;
  // Past the last transition the footer rules; one with summer time is left to the C library.
  if (after == times && footer.find(',') != std::string_view::npos) return false;
  // Before the first transition the file's first type holds.
  const size_t type = after == 0 ? 0 : p[idx + after - 1];
  if (type >= types) return false;
  span.offset = static_cast<int32_t>(BigEndian32(p + info + type * 6));
  span.from = after == 0 ? INT64_MIN : BigEndian64(p + at + (after - 1) * 8);
  span.until = after == times ? INT64_MAX : BigEndian64(p + at + after * 8);
  return true;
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

void ClockResetState() {
  ClockCloseZoneFile();
  testClock = TestClock{};
  steadyAnchor = SteadyAnchor{};
  zone = ZoneCache{};
}
