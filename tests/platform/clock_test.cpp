// The clock: rounding to the second, dates, the tick count and the test clock's waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "platform/clock.h"
#include "testkit/test_support.h"

namespace {

// The text and number fields are checked apart because they may disagree: a wantSeconds of 86400
// goes with a wantTime of 00:00:00. `what` is only the label shown on failure.
struct RoundCase {
  const char* what;
  int32_t seconds;
  int hundredths;
  const char* date;
  int32_t wantSeconds;
  const char* wantTime;
  const char* wantDate;
};

// At 86399 s, 49 hundredths stay at 23:59:59. With 50 the count becomes 86400 rather than wrapping
// to 0, while the time text starts again at 00:00:00 and the date moves on a day.
const RoundCase kRoundCases[] = {
    {"49 hundredths round down", 43200, 49, "01-02-2027", 43200, "12:00:00", "01-02-2027"},
    {"50 hundredths round up", 43200, 50, "01-02-2027", 43201, "12:00:01", "01-02-2027"},
    {"rounding carries into the minute", 59, 50, "01-02-2027", 60, "00:01:00", "01-02-2027"},
    {"rounding carries into the hour", 3599, 99, "01-02-2027", 3600, "01:00:00", "01-02-2027"},
    {"midnight", 0, 0, "01-02-2027", 0, "00:00:00", "01-02-2027"},
    {"just before midnight rounds down", 86399, 49, "01-02-2027", 86399, "23:59:59", "01-02-2027"},
    {"just before midnight gives 86400", 86399, 50, "01-02-2027", 86400, "00:00:00", "01-03-2027"},
    {"the year turns", 86399, 75, "12-31-2026", 86400, "00:00:00", "01-01-2027"},
    {"leap day", 86399, 50, "02-28-2028", 86400, "00:00:00", "02-29-2028"},
};

class Rounding : public ::testing::TestWithParam<RoundCase> {};

TEST_P(Rounding, ToTheNearestSecond) {
  const RoundCase& c = GetParam();
  ClockSetTest(c.seconds, c.hundredths, c.date);
  EXPECT_EQ(ClockSeconds(), c.wantSeconds) << c.what;
  EXPECT_EQ(TimeText(), c.wantTime) << c.what;
  EXPECT_EQ(DateText(), c.wantDate) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, Rounding, ::testing::ValuesIn(kRoundCases));

TEST(TestClock, AdvancesThroughMidnight) {
  ClockSetTest(86399, 0, "01-02-2027");
  // 86399 + 2 is 86401, which wraps to 1 on the next day. Advancing past midnight wraps the count,
  // unlike rounding up to it.
  ClockAdvance(2.0);
  EXPECT_EQ(ClockSeconds(), 1);
  EXPECT_EQ(DateText(), "01-03-2027");
}

TEST(TestClock, WaitTicksAdvancesByWholeTicks) {
  ClockSetTest(43200);
  for (int32_t n : {0, 1, 18, 36, 54}) {
    const uint32_t before = BiosTicks();
    WaitTicks(n);
    EXPECT_EQ(BiosTicks() - before, static_cast<uint32_t>(n)) << n;
  }
  const int32_t before = ClockSeconds();
  // At the PC's roughly 18.2 ticks a second, 36 ticks are about 1.98 s, seen as 2 in whole
  // seconds.
  WaitTicks(36);  // DoorDelay(2)
  EXPECT_EQ(ClockSeconds() - before, 2);
  EXPECT_TRUE(ClockIsTest());
}

TEST(RealClock, TextsHaveTheDosForm) {
  // The clock mode outlives a test, so the real clock is chosen explicitly here.
  ClockUseReal();
  EXPECT_FALSE(ClockIsTest());
  EXPECT_TRUE(std::regex_match(DateText(), std::regex(R"(\d\d-\d\d-\d\d\d\d)")));
  EXPECT_TRUE(std::regex_match(TimeText(), std::regex(R"(\d\d:\d\d:\d\d)")));
  const int32_t s = ClockSeconds();
  EXPECT_GE(s, 0);
  // 86400 is allowed, since the last half second of a day rounds up to it.
  EXPECT_LE(s, 86400);
}

TEST(RealClock, WaitTicksSeesTheCountChange) {
  ClockUseReal();
  const uint32_t before = BiosTicks();
  WaitTicks(2);
  // Only a lower bound holds, because real time runs on if the process is scheduled late.
  EXPECT_GE(BiosTicks() - before, 2u);
  WaitTicks(0);
}

}  // namespace

// [SECTION] Time zone

// The span a zone file gives matches the C library's local time for the same file, at times
// across the years a door runs in: summer and winter, both sides of a change, the far future
// (past the file's last transition) and zones with odd offsets or changes of their own.
TEST(TimeZone, SpanOfAZoneFileAgreesWithTheCLibrary) {
  const char* zones[] = {"Etc/UTC",        "Europe/Berlin",     "America/New_York", "Australia/Lord_Howe",
                         "Asia/Kolkata",   "Africa/Casablanca", "America/St_Johns", "Pacific/Chatham",
                         "Asia/Kathmandu", "America/Sao_Paulo"};
  const char* was = std::getenv("TZ");
  const std::string saved = was ? was : "";
  int checked = 0;
  for (const char* name : zones) {
    const std::string path = std::string("/usr/share/zoneinfo/") + name;
    const std::string file = ReadFile(path);
    if (file.empty()) continue;  // a machine without that zone
    setenv("TZ", (":" + path).c_str(), 1);
    tzset();
    // Every 61 days and 3 hours from 2020 to 2040, and an hour either side of each span's end.
    for (int64_t t = 1577836800; t < 2208988800; t += 61 * 86400 + 3 * 3600) {
      ZoneSpan span;
      if (!ZoneSpanOf(file, t, span)) continue;  // left to the C library
      for (const int64_t at : {t, span.until == INT64_MAX ? t : span.until - 3600}) {
        const time_t when = static_cast<time_t>(at);
        std::tm want{};
        localtime_r(&when, &want);
        EXPECT_EQ(want.tm_gmtoff, span.offset) << name << " at " << at;
        ++checked;
      }
      EXPECT_LE(span.from, t) << name;
      EXPECT_GT(span.until, t) << name;
    }
  }
  if (was) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_GT(checked, 0) << "no zone file could be read";
}

TEST(TimeZone, FilesItCannotReadAreLeftToTheCLibrary) {
  ZoneSpan span;
  EXPECT_FALSE(ZoneSpanOf("", 0, span));
  EXPECT_FALSE(ZoneSpanOf("TZif", 0, span));
  EXPECT_FALSE(ZoneSpanOf(std::string(44, 'x'), 0, span));
  const std::string utc = ReadFile("/usr/share/zoneinfo/Etc/UTC");
  if (!utc.empty()) {
    EXPECT_TRUE(ZoneSpanOf(utc, 0, span));
    EXPECT_EQ(span.offset, 0);
    EXPECT_FALSE(ZoneSpanOf(utc.substr(0, utc.size() - 3), 0, span)) << "a file cut short";
  }
  // Leap seconds: the right/ zones.
  const std::string right = ReadFile("/usr/share/zoneinfo/right/UTC");
  if (!right.empty()) {
    EXPECT_FALSE(ZoneSpanOf(right, 1700000000, span));
  }
}
