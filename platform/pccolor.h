// The one table between PC colours and ANSI colours (header only: a constant, no unit).
#pragma once
#include <array>
#include <cstdint>

// ANSI colour number (the digit after 3 or 4 in SGR) of PC colour 0-7. PC colours count blue
// as 1 and red as 4, ANSI the other way round; the swap is its own inverse, so the same table
// also turns an ANSI colour number into the PC colour.
constexpr std::array<uint8_t, 8> kPcAnsiColor = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC colours by name, as DoorColor takes them: 0-7 dark, 8-15 their bright forms, and
// kBlink added to a foreground makes it blink.
constexpr int16_t kBlack = 0;
constexpr int16_t kBlue = 1;
constexpr int16_t kGreen = 2;
constexpr int16_t kCyan = 3;
constexpr int16_t kRed = 4;
constexpr int16_t kMagenta = 5;
constexpr int16_t kBrown = 6;
constexpr int16_t kLightGrey = 7;
constexpr int16_t kDarkGrey = 8;
constexpr int16_t kLightBlue = 9;
constexpr int16_t kLightGreen = 10;
constexpr int16_t kLightCyan = 11;
constexpr int16_t kLightRed = 12;
constexpr int16_t kLightMagenta = 13;
constexpr int16_t kYellow = 14;
constexpr int16_t kWhite = 15;
constexpr int16_t kBlink = 16;
