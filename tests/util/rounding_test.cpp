// The door's own rounding against the C library's: halves, negatives, zeros, values near
// whole numbers and near 2^52, huge values and NaN.
#include "util/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// 0.49999999999999994 is the largest double below one half; adding 0.5 and cutting would wrongly
// give 1. 9007199254740993.0 has no double of its own and is stored as 9007199254740992.
const double kValues[] = {
    0.0,
    -0.0,
    0.5,
    -0.5,
    1.5,
    -1.5,
    2.5,
    -2.5,
    0.49999999999999994,
    -0.49999999999999994,
    0.3,
    -0.3,
    0.7,
    -0.7,
    1.0,
    -1.0,
    3600.0,
    18.2 * 30,
    1e-300,
    -1e-300,
    123456.789,
    -123456.789,
    4503599627370495.5,
    -4503599627370495.5,
    4503599627370496.0,
    9007199254740993.0,
    1e300,
    -1e300,
    32767.5,
    32768.5,
    -32768.5,
    2147483647.5,
    -2147483648.5,
    0.1 * 3 * 1e6,
    86399.9999995 * 1e6,
};

TEST(Rounding, MatchesTheCLibrary) {
  for (double x : kValues) {
    SCOPED_TRACE(x);
    EXPECT_EQ(std::nearbyint(x), RoundHalfEven(x));
    // 0.0 and -0.0 compare equal, so the sign needs its own check: -0.3 must round to -0.0.
    EXPECT_EQ(std::signbit(std::nearbyint(x)), std::signbit(RoundHalfEven(x)));
    EXPECT_EQ(std::floor(x), FloorWhole(x));
    EXPECT_EQ(std::ceil(x), CeilWhole(x));
    // llround has no defined result outside int64_t, so 1e300 and -1e300 skip this check.
    if (std::fabs(x) < 9e18) {
      EXPECT_EQ(std::llround(x), RoundHalfAway(x));
    }
  }
}

// NaN is unequal even to itself, so isnan stands in for EXPECT_EQ.
TEST(Rounding, NotANumberStaysSo) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(RoundHalfEven(nan)));
  EXPECT_TRUE(std::isnan(FloorWhole(nan)));
  EXPECT_TRUE(std::isnan(CeilWhole(nan)));
}

}  // namespace
