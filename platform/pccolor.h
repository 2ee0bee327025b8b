// The one table between PC colours and ANSI colours (header only: a constant, no unit).
#pragma once
#include <array>
#include <cstdint>

// ANSI colour number (the digit after 3 or 4 in SGR) of PC colour 0-7. PC colours count blue
// as 1 and red as 4, ANSI the other way round; the swap is its own inverse, so the same table
// also turns an ANSI colour number into the PC colour.
constexpr std::array<uint8_t, 8> kPcAnsiColor = {0, 4, 2, 6, 1, 5, 3, 7};
