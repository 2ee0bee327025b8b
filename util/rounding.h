// Rounding of doubles to whole numbers without the maths library, so the door does not load
// libm at every start for the four routines it needs from it. Each gives what its C library
// namesake gives for every finite value and NaN.
#pragma once
#include <cstdint>

// The nearest whole number, a value exactly halfway going to the even one (as nearbyint).
double RoundHalfEven(double x);
// The largest whole number not above x (as floor).
double FloorWhole(double x);
// The smallest whole number not below x (as ceil).
double CeilWhole(double x);
// The nearest whole number, a value exactly halfway going away from zero (as llround, for
// values that fit).
int64_t RoundHalfAway(double x);
