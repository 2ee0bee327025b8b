// The time left and the idle time-out on the real binary count on a clock that does not step:
// the door runs in a time zone whose summer time starts or ends a few seconds after the board
// is up, and the caller plays on as if nothing had happened. The time of day the door shows
// follows the zone.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testkit/dropfiles.h"
#include "node.h"

namespace {

struct ZoneChange {
  const char* what;
  int dstMinutes;  // how far summer time is ahead of standard time
  bool dstStarts;  // true: the clock jumps forward at the change; false: it falls back
};

const ZoneChange kChanges[] = {
    {"spring, an hour forward", 60, true},
    {"spring, six minutes forward (past the idle limit)", 6, true},
    {"autumn, an hour back", 60, false},
};

void PrintTo(const ZoneChange& c, std::ostream* os) { *os << c.what; }

// The local time of day of `t` in zone `tz`, in seconds.
int LocalSecondOfDay(const char* tz, time_t t) {
  const char* old = getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", tz, 1);
  tzset();
  tm local{};
  localtime_r(&t, &local);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

class SummerTime : public ::testing::TestWithParam<ZoneChange> {};

TEST_P(SummerTime, ChangesNeitherTheTimeLeftNorTheIdleCount) {
  const ZoneChange& c = GetParam();
  const time_t change = time(nullptr) + 6;
  tm utc{};
  gmtime_r(&change, &utc);
  if (utc.tm_hour >= 22 || utc.tm_yday < 2 || utc.tm_yday > 362)
    GTEST_SKIP() << "the change must fall well inside a day";
  // Standard time is UTC; summer time runs from the start of the year to the change (autumn)
  // or from the change to the end of the day (spring). Change times are in the local time in
  // force before them.
  char zone[120];
  const int localHour = c.dstStarts ? utc.tm_hour : utc.tm_hour + (utc.tm_min + c.dstMinutes) / 60;
  const int localMin = c.dstStarts ? utc.tm_min : (utc.tm_min + c.dstMinutes) % 60;
  if (c.dstStarts) {
    std::snprintf(zone, sizeof zone, "UTC0XDT-%d:%02d,%d/%02d:%02d:%02d,%d/23:59:59", c.dstMinutes / 60,
                  c.dstMinutes % 60, utc.tm_yday, localHour, localMin, utc.tm_sec, utc.tm_yday);
  } else {
    std::snprintf(zone, sizeof zone, "UTC0XDT-%d:%02d,0/0,%d/%02d:%02d:%02d", c.dstMinutes / 60, c.dstMinutes % 60,
                  utc.tm_yday, localHour, localMin, utc.tm_sec);
  }
  // The zone must really step where the test says it does, or the test would prove nothing.
  const int before = LocalSecondOfDay(zone, change - 2);
  const int after = LocalSecondOfDay(zone, change + 2);
  ASSERT_EQ(after - before, 4 + (c.dstStarts ? 60 : -60) * c.dstMinutes) << zone;

  Installation inst;
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Sam Summer", 3600));
  Node n;
  n.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket, {{"TZ", zone}});
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  ASSERT_TRUE(n.Answer("N"));
  ASSERT_TRUE(n.WaitForScreen("Press (S) for scores.")) << n.Screen();
  // Past the change, with a few polls of the door's time checks in between.
  while (time(nullptr) < change + 2) n.Pump(200);
  n.Type("\x1b[C");
  n.Pump(500);
  const std::string screen = n.Screen();
  EXPECT_EQ(screen.find("used up"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("No key pressed"), std::string::npos) << screen;
  EXPECT_TRUE(n.Row(18).find("(60 mins. left)") != std::string::npos ||
              n.Row(18).find("(59 mins. left)") != std::string::npos)
      << screen;
  n.Type("q");
  ASSERT_TRUE(n.WaitForScreen("Do you wish to quit (y/N)")) << n.Screen();
  ASSERT_TRUE(n.Answer("y"));
  EXPECT_EQ(n.WaitExit(), 0);
  EXPECT_NE(n.Screen().find("Returning you to"), std::string::npos) << n.Screen();
  EXPECT_EQ(n.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Zones, SummerTime, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ZoneChange>& i) {
                           return "Change" + std::to_string(i.index);
                         });

}  // namespace
