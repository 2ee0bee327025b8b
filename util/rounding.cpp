#include "util/rounding.h"

namespace {

// From 2^52 on, every double is a whole number.
constexpr double kTwo52 = 4503599627370496.0;

double Magnitude(double x) { return x < 0 ? -x : x; }

}  // namespace

double RoundHalfEven(double x) {
  if (x == 0 || !(Magnitude(x) < kTwo52)) return x;
  // Adding 2^52 leaves no bits for a fraction, so the FPU rounds it off, halves to even; the
  // compiler may not fold the two steps, as it keeps IEEE arithmetic without -ffast-math.
  const double big = x < 0 ? -kTwo52 : kTwo52;
  const double r = (x + big) - big;
  // A small negative value rounds to a negative zero, as nearbyint gives it.
  return r == 0 && x < 0 ? -0.0 : r;
}

double FloorWhole(double x) {
  const double r = RoundHalfEven(x);
  return r > x ? r - 1 : r;
}

double CeilWhole(double x) {
  const double r = RoundHalfEven(x);
  return r < x ? r + 1 : r;
}

int64_t RoundHalfAway(double x) {
  if (!(Magnitude(x) < kTwo52)) return static_cast<int64_t>(x);
  // Cutting the fraction off (toward zero) and taking it away from x are both exact here.
  const int64_t whole = static_cast<int64_t>(x);
  const double fraction = x - static_cast<double>(whole);
  if (fraction >= 0.5) return whole + 1;
  if (fraction <= -0.5) return whole - 1;
  return whole;
}
