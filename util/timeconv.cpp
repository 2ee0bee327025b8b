// Time of day as seconds since midnight, from an hh:mm:ss text.
#include "util/timeconv.h"

namespace {

// One digit of the clock text; a text cut short counts its missing digits as 0 instead of
// reading past its end.
int32_t Digit(std::string_view t, size_t i) { return i < t.size() ? static_cast<unsigned char>(t[i]) - 48 : 0; }

int32_t Pair(std::string_view t, size_t i) { return Digit(t, i) * 10 + Digit(t, i + 1); }

}  // namespace

int32_t TimeToSeconds(std::string_view t) { return Pair(t, 0) * 3600 + Pair(t, 3) * 60 + Pair(t, 6); }
