/*
 * Runs tables of texts and colours through the door's colour functions and compares the exact
 * codes that come out. Highlighting and code building work on the global session, so each case
 * sets the colour in force, the slots or the flag before the call. Functions that take a text
 * change it in place. The width cases also need a caller line and a local screen, and check both
 * after one switch.
 */
#include <gtest/gtest.h>

#include "door/colorcode.h"
#include "door/libtext.h"
#include "door/output.h"
#include "door/session.h"
#include "door_line.h"
#include "platform/ansi.h"
#include "platform/screen.h"

namespace {

// [SECTION] Bracket highlighting

struct HighlightCase {
  const char* text;
  int16_t fg;  // colour in force
  // "FF" drops the bracket characters themselves and keeps the colours between them.
  const char* bracketColor;
  const char* overrideColor;
  const char* expected;
  // The flag is 1 before the call: "a) b" ends at 0 though its text is unchanged, while "ends in
  // (" stays at 1.
  int16_t atCodeFlagAfter;
};

TEST(DoorHighlight, Examples) {
  // A slot equal to the colour in force is swapped: at 11 (hex 0B) capitals take 0E, at 10 small
  // letters take 0D, at 12 digits take 09.
  const HighlightCase cases[] = {
      {"Quit (y/N) now", 7, "0F", "", "Quit @X0F(@X0Ay@X0F/@X0BN@X0F)@X07 now", 0},
      {"Quit (y/N) now", 7, "FF", "", "Quit @X0Ay@X0F/@X0BN@X07 now", 0},
      {"(A) or (B)", 7, "0F", "", "@X0F(@X0BA@X0F)@X07 or (B)", 0},
      {"(A) or (B) ", 7, "0F", "", "@X0F(@X0BA@X0F)@X07 or @X0F(@X0BB@X0F)@X07 ", 0},
      {"Press (Q)", 7, "0F", "", "Press @X0F(@X0BQ@X0F)@X07", 0},
      {"a) b (c) ", 7, "0F", "", "a) b @X0F(@X0Ac@X0F)@X07 ", 0},
      {"a) b", 7, "0F", "", "a) b", 0},
      {"no bracket here", 7, "0F", "", "no bracket here", 1},
      {"ends in (", 7, "0F", "", "ends in (", 1},
      {"", 7, "0F", "", "", 1},
      {"(Ab1)x", 11, "0F", "", "@X0F(@X0EA@X0Ab@X0C1@X0F)@X0Bx", 0},
      {"(a)x", 10, "0F", "", "@X0F(@X0Da@X0F)@X0Ax", 0},
      {"(1)x", 12, "0F", "", "@X0F(@X091@X0F)@X0Cx", 0},
      {"[y N] go", 7, "0F", "0C", "@X0F[@X0Cy N@X0F]@X07 go", 0},
      {"[ y] go", 7, "FF", "", "@X0Ay@X07 go", 0},
      {"<Ok!> go", 7, "0F", "", "@X0F<@X0BO@X0Ak@X0F!>@X07 go", 0},
      {"{aa} go", 28, "0F", "", "@X0F{@X0Aaa@X0F}@X8C go", 0},
  };
  for (const auto& c : cases) {
    DoorTextReset();
    door.currentFg = c.fg;
    door.currentBg = 0;
    door.bracketColor = c.bracketColor;
    door.overrideColor = c.overrideColor;
    door.atCodeFlag = 1;
    std::string text = c.text;
    DoorHighlight(text);
    EXPECT_EQ(text, c.expected) << c.text;
    EXPECT_EQ(door.atCodeFlag, c.atCodeFlagAfter) << c.text;
  }
}

// Slots serve one highlight: a call that finds no bracket leaves them waiting, and the next one
// that does puts the defaults back.
TEST(DoorHighlight, SlotsResetOnlyWhenABracketWasFound) {
  DoorTextReset();
  door.atCodeFlag = 1;
  door.bracketColor = "FF";
  door.lowerColor = "8D";
  door.overrideColor = "0C";
  std::string text = "nothing to colour";
  DoorHighlight(text);
  EXPECT_EQ(door.bracketColor, "FF");
  EXPECT_EQ(door.lowerColor, "8D");
  EXPECT_EQ(door.overrideColor, "0C");
  text = "now (x) ";
  DoorHighlight(text);
  EXPECT_EQ(door.upperColor, "0B");
  EXPECT_EQ(door.lowerColor, "0A");
  EXPECT_EQ(door.digitColor, "0C");
  EXPECT_EQ(door.bracketColor, "0F");
  EXPECT_EQ(door.overrideColor, "");
  EXPECT_EQ(door.atCodeFlag, 0);
}

// [SECTION] Code texts

TEST(DoorColorCode, CurrentColourAsCode) {
  struct Case {
    int16_t fg, bg;
    const char* code;
  };
  // A foreground above 15 adds 8 to the high digit: 31 on 7 gives 7 + 8 = F and 31 - 16 = F, so
  // FF.
  const Case cases[] = {{14, 1, "@X1E"}, {28, 0, "@X8C"}, {7, 0, "@X07"}, {31, 7, "@XFF"}, {0, 0, "@X00"}};
  for (const auto& c : cases) {
    door.currentFg = c.fg;
    door.currentBg = c.bg;
    EXPECT_EQ(DoorColorCode(), c.code);
    EXPECT_EQ(door.currentFg, c.fg);
    EXPECT_EQ(door.currentBg, c.bg);
  }
}

TEST(DoorParseColorCode, DigitsToDoorColours) {
  struct Case {
    const char* code;
    int16_t fg, bg;
  };
  const Case cases[] = {{"8C", 28, 0}, {"1E", 14, 1}, {"0F", 15, 0}, {"fa", 26, 7}, {"zz", 0, 0}, {"", 0, 0}};
  for (const auto& c : cases) {
    // No code yields -5, so an output left unwritten would show, even for "zz" and the empty code.
    int16_t fg = -5, bg = -5;
    DoorParseColorCode(c.code, fg, bg);
    EXPECT_EQ(fg, c.fg) << c.code;
    EXPECT_EQ(bg, c.bg) << c.code;
  }
}

TEST(DoorExpandShortCodes, ShortFormBecomesLongForm) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Each code needs its own pair of @ signs: in "@0E@07@" the second sign closes the first code,
  // so "07@" stays plain.
  const Case cases[] = {
      {"@0E@", "@X0E"},
      {"@AB@ text", "@XAB text"},
      {"@@", "@@"},
      {"@TIME@", "@TIME@"},
      {"@TIME@@0E@x", "@TIME@@X0Ex"},
      {"@0E@@07@", "@X0E@X07"},
      {"@0E@07@", "@X0E07@"},
      {"@zz@", "@Xzz"},
      {"no codes", "no codes"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    DoorExpandShortCodes(text);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

// [SECTION] Screen width

using DoorWidthTest = DoorLineTest;

TEST_F(DoorWidthTest, SwitchesBothSides) {
  struct Case {
    int16_t ansi, colorOption, from, to;
    const char* sent;
    int16_t widthAfter;
    int localWidthAfter;
  };
  // ansi 1 selects modes 1 and 3 for 40 and 80 columns, ansi 0 selects 0 and 2. A width already in
  // force, or 60, sends nothing.
  const Case cases[] = {
      {1, -1, 80, 40, "\x1b[=1h", 40, 40}, {0, -1, 80, 40, "\x1b[=0h", 40, 40}, {1, -1, 40, 80, "\x1b[=3h", 80, 80},
      {0, 1, 40, 80, "\x1b[=2h", 80, 80},  {2, -1, 80, 40, "\x1b[=0h", 40, 40}, {1, 0, 80, 40, "\x1b[=1h", 40, 80},
      {1, -1, 40, 40, "", 40, 40},         {1, -1, 80, 60, "", 80, 80},
  };
  for (const auto& c : cases) {
    FreshLine();
    door.ansiEnabled = c.ansi;
    door.colorOption = c.colorOption;
    door.screenWidth = c.from;
    ConsoleReset(c.from);
    door.statusText40 = "JOHN" + std::string(36, ' ');
    DoorWidth(c.to);
    EXPECT_EQ(Received(), c.sent) << c.from << " to " << c.to;
    EXPECT_EQ(door.screenWidth, c.widthAfter);
    EXPECT_EQ(ScreenWidth(), c.localWidthAfter);
    // Checked only after a real switch: the 40-character status row ends in the 60 minutes that
    // FreshLine sets.
    if (c.widthAfter == 40 && c.from != 40) {
      EXPECT_EQ(Row(25), "JOHN" + std::string(34, ' ') + "60");
    }
  }
}

}  // namespace
