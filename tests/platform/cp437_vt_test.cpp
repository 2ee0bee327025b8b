// CP437 output for an 8-bit VT terminal that is not UTF-8: line drawing in DEC special
// graphics or ASCII, Latin-1 for the rest, and never a C1 byte.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"

namespace {

std::string Vt(std::string_view text, bool decLines) {
  // Starts empty for each call, so a result shows whether that one call also switches the
  // line-drawing set off again at its end.
  std::string out;
  Cp437AppendVt(text, decLines, out);
  return out;
}

TEST(Cp437Vt, LinesInTheTerminalsOwnSetOrInAscii) {
  struct Case {
    const char* what;
    std::string in;
    std::string dec;
    std::string ascii;
  };
  // In the first row ESC ( 0 selects the DEC set once, l, qqq and k draw corner, line and corner,
  // and ESC ( B returns to ASCII. A hex escape takes in every hex digit after it, so a new row
  // must not put 0-9 or a-f straight after one.
  const Case cases[] = {
      {"a box's top, one switch for the run", "\xDA\xC4\xC4\xC4\xBF", "\x1b(0lqqqk\x1b(B", "+---+"},
      {"double lines drawn single; = for a double one in ASCII", "\xC9\xCD\xBB", "\x1b(0lqk\x1b(B", "+=+"},
      {"the set switched off before text and escapes", "\xB3x\x1b[1m\xB3", "\x1b(0x\x1b(Bx\x1b[1m\x1b(0x\x1b(B",
       "|x\x1b[1m|"},
      {"shades and blocks as the checkerboard", "\xB0\xDB", "\x1b(0aa\x1b(B", "##"},
      {"Latin-1 where it has the character", "caf\x82 \xFA \x9C", "caf\xE9 \xB7 \xA3", "caf\xE9 \xB7 \xA3"},
      {"? where it has none", "\xE0\xEA\xEC", "???", "???"},
      {"signs the DEC set has", "\xF3\xF2\xE3\xF9", "\x1b(0yz{~\x1b(B", "<>?."},
      {"0x9B, CSI on such a terminal, as the cent sign it is", "\x9B", "\xA2", "\xA2"},
      {"plain text as it is", "Remaining = 31", "Remaining = 31", "Remaining = 31"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Vt(c.in, true), c.dec) << c.what;
    EXPECT_EQ(Vt(c.in, false), c.ascii) << c.what;
  }
}

TEST(Cp437Vt, NoByteOfTheC1Range) {
  std::string all;
  // An int counter, as an unsigned char would wrap from 255 to 0 and never reach 0x100.
  for (int b = 0x80; b < 0x100; ++b) all += static_cast<char>(b);
  // The bytes are read as unsigned char: where char is signed, 0x9B would be negative and the
  // range check could not catch it.
  for (const bool decLines : {true, false})
    for (unsigned char b : Vt(all, decLines)) EXPECT_FALSE(b >= 0x80 && b < 0xA0) << static_cast<int>(b);
}

}  // namespace
