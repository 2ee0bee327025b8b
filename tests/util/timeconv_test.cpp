/*
 * Checks that clock texts HH:MM:SS turn into seconds since midnight, for example 01:02:03 into
 * 3600 + 120 + 3 = 3723.
 */
#include "util/timeconv.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeToSeconds, ClockTexts) {
  struct Case {
    const char* text;
    int32_t seconds;
  };
  const Case cases[] = {
      {"00:00:00", 0}, {"23:59:59", 86399}, {"12:00:00", 43200}, {"01:02:03", 3723}, {"23:50:00", 85800},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeToSeconds(c.text), c.seconds) << c.text;
}

TEST(TimeToSeconds, ShortTextDoesNotReadPastItsEnd) {
  // The missing seconds count as zero.
  EXPECT_EQ(TimeToSeconds("12:30"), 12 * 3600 + 30 * 60);
  EXPECT_EQ(TimeToSeconds(""), 0);
}

}  // namespace
