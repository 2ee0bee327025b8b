// The local screen: the console's ANSI driver, the BIOS scroll and direct writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ansi.h"
#include "platform/screen.h"

namespace {

// Rows and columns count from 1, so 1,1 is the top left cell. The attribute is an int because all
// 256 byte values are valid colours, which leaves -1 free to mean that the case does not care.
struct CellWant {
  int row;
  int col;
  uint8_t ch;
  int attr;  // -1: any
};

// One driver case: the writes go in order to a freshly reset 80-column console, then the cursor,
// the width and the listed cells are compared. Cells that are not listed are not checked, so a
// case has to name a cell that must have stayed blank.
struct ConsoleCase {
  const char* name;
  std::vector<std::string> writes;  // fed one ConsoleWrite each
  int row;                          // cursor afterwards
  int col;
  std::vector<CellWant> cells;
  // Last and with a default, so that only cases about the screen mode need to give it.
  int width = 80;
};

// ANSI and PC colours number red and blue the other way round: 31 gives foreground 4, 44 gives
// background 1. Bold adds 0x08 and blink 0x80, so 1;5;33;40 is 0x80 + 0x08 + 0x06 = 0x8E. Writing
// the cell at 25,80 wraps and scrolls at once, which is why Z is expected on row 24 with the
// cursor at 25,1. In the last case the cursor goes from 5,5 up to 3,5, right to 3,8, down to 4,8
// and left to 4,7, where M lands and leaves it at column 8.
const ConsoleCase kConsoleCases[] = {
    {"position with H", {"\x1b[5;12Hx"}, 5, 13, {{5, 12, 'x', 0x07}}},
    {"position with f", {"\x1b[7;3fy"}, 7, 4, {{7, 3, 'y', 0x07}}},
    {"missing row and column are 1", {"abc\x1b[Hz"}, 1, 2, {{1, 1, 'z', -1}, {1, 2, 'b', -1}}},
    {"missing row only", {"\x1b[;9Hq"}, 1, 10, {{1, 9, 'q', -1}}},
    {"position clamped to the screen", {"\x1b[99;200Hw"}, 25, 1, {{24, 80, 'w', -1}}},
    {"bright white on blue", {"\x1b[0;1;37;44mA"}, 1, 2, {{1, 1, 'A', 0x1F}}},
    {"blinking yellow on black", {"\x1b[0;1;5;33;40mB"}, 1, 2, {{1, 1, 'B', 0x8E}}},
    {"red maps to PC colour 4", {"\x1b[31mR"}, 1, 2, {{1, 1, 'R', 0x04}}},
    {"SGR 0 resets to light grey on black", {"\x1b[1;31;46m\x1b[0mC"}, 1, 2, {{1, 1, 'C', 0x07}}},
    {"empty SGR resets", {"\x1b[1;35m\x1b[mC"}, 1, 2, {{1, 1, 'C', 0x07}}},
    {"reverse video", {"\x1b[7mD"}, 1, 2, {{1, 1, 'D', 0x70}}},
    {"clear fills with the attribute and homes",
     {"junk\x1b[10;10Hmore", "\x1b[44m\x1b[2J"},
     1,
     1,
     {{1, 1, ' ', 0x17}, {10, 10, ' ', 0x17}, {25, 80, ' ', 0x17}}},
    {"clear to line end from the cursor",
     {"abcdef\x1b[1;3H\x1b[K"},
     1,
     3,
     {{1, 2, 'b', -1}, {1, 3, ' ', 0x07}, {1, 6, ' ', 0x07}}},
    {"wrap at the last column", {"\x1b[3;80HXY"}, 4, 2, {{3, 80, 'X', -1}, {4, 1, 'Y', -1}}},
    {"line feed at the bottom scrolls the whole screen",
     {"TOP\x1b[25;1HBOT\n"},
     25,
     4,
     {{1, 1, ' ', -1}, {24, 1, 'B', -1}, {25, 1, ' ', -1}}},
    {"the last cell of row 25 scrolls", {"\x1b[25;80HZ"}, 25, 1, {{24, 80, 'Z', -1}}},
    {"line feed keeps the column", {"ab\ncd"}, 2, 5, {{2, 3, 'c', -1}}},
    {"carriage return", {"abc\rX"}, 1, 2, {{1, 1, 'X', -1}, {1, 2, 'b', -1}}},
    {"backspace moves left", {"ab\bc"}, 1, 3, {{1, 2, 'c', -1}}},
    {"backspace stops at column 1", {"\b\bQ"}, 1, 2, {{1, 1, 'Q', -1}}},
    {"sequence split across writes", {"\x1b", "[1", "0;2", "0H", "Q"}, 10, 21, {{10, 20, 'Q', -1}, {1, 1, ' ', -1}}},
    {"colour split across writes", {"\x1b[1;3", "2mG"}, 1, 2, {{1, 1, 'G', 0x0A}}},
    {"unknown sequences are swallowed",
     {"a\x1b[?25lb\x1b[5nc\x1b(Bd\x1b"
      "7e\x1b[38;5;196mf"},
     1,
     7,
     {{1, 1, 'a', -1}, {1, 2, 'b', -1}, {1, 3, 'c', -1}, {1, 4, 'd', -1}, {1, 5, 'e', -1}, {1, 6, 'f', -1}}},
    {"byte 255 shows as a blank",
     {"a\xff"
      "b"},
     1,
     4,
     {{1, 2, ' ', -1}, {1, 3, 'b', -1}}},
    {"control bytes show as glyphs", {"\x01\x0c"}, 1, 3, {{1, 1, 0x01, -1}, {1, 2, 0x0c, -1}}},
    {"40-column mode", {"x\x1b[=1h\x1b[1;60Hk"}, 2, 1, {{1, 40, 'k', -1}, {1, 1, ' ', -1}}, 40},
    {"back to 80 columns", {"\x1b[=1h\x1b[=3h\x1b[1;60Hk"}, 1, 61, {{1, 60, 'k', -1}}, 80},
    {"cursor moves", {"\x1b[5;5H\x1b[2A\x1b[3C\x1b[B\x1b[DM"}, 4, 8, {{4, 7, 'M', -1}}},
};

class ConsoleDriver : public ::testing::TestWithParam<ConsoleCase> {};

// The reset comes first because the screen and the driver's parse state are shared by the whole
// process. The writes stay separate calls, so a sequence cut between two of them tests that the
// driver remembers its first half.
TEST_P(ConsoleDriver, ShowsWhatAnAnsiConsoleShows) {
  const ConsoleCase& c = GetParam();
  ConsoleReset(80);
  for (const std::string& w : c.writes) ConsoleWrite(w);
  int row = 0, col = 0;
  ScreenGetCursor(row, col);
  EXPECT_EQ(row, c.row);
  EXPECT_EQ(col, c.col);
  EXPECT_EQ(ScreenWidth(), c.width);
  for (const CellWant& w : c.cells) {
    const ScreenCell cell = ScreenCellAt(w.row, w.col);
    EXPECT_EQ(cell.ch, w.ch) << "at " << w.row << "," << w.col;
    if (w.attr >= 0) {
      EXPECT_EQ(cell.attr, w.attr) << "at " << w.row << "," << w.col;
    }
  }
}

// GoogleTest accepts only letters, digits and underscores in a test name, so "position with H"
// becomes position_with_H. Case names must still differ after this replacement, since duplicate
// names are rejected.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleDriver, ::testing::ValuesIn(kConsoleCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// The attribute belongs to the screen, not to the driver: set from outside, it colours console
// text without any SGR sequence, and writing leaves it as it was.
TEST(ConsoleDriver, TextTakesTheAttributeInForce) {
  ConsoleReset(80);
  ScreenSetAttr(0x4E);
  ConsoleWrite("k");
  EXPECT_EQ(ScreenCellAt(1, 1).attr, 0x4E);
  EXPECT_EQ(ScreenAttr(), 0x4E);
}

// The status row is written before the window shrinks to rows 1-24. The clear then has to stop at
// row 24, although without a window the same sequence blanks all 25 rows.
TEST(ConsoleDriver, ClearStaysInsideTheTextWindow) {
  ConsoleReset(80);
  ScreenSetCursor(25, 1);
  ScreenWriteDirect("STATUS", 0x70);
  ScreenSetWindow(1, 24);
  ConsoleWrite("\x1b[2J");
  EXPECT_EQ(ScreenRowText(25).substr(0, 6), "STATUS");
}

// Had the second reset kept the unfinished sequence, H would complete it as a move to row 3 and no
// letter would appear.
TEST(ConsoleDriver, ResetAbandonsAnUnfinishedSequence) {
  ConsoleReset(80);
  ConsoleWrite("\x1b[3");
  ConsoleReset(80);
  ConsoleWrite("H");
  EXPECT_EQ(ScreenCellAt(1, 1).ch, 'H');
}

// Fills every row with its own letter; row 1 column 1 gets attribute `firstAttr`.
void FillRows(uint8_t firstAttr) {
  ConsoleReset(80);
  for (int r = 1; r <= kScreenRows; ++r) {
    ScreenSetCursor(r, 1);
    // Row 1 is filled with A and row 25 with Y, so a letter tells which row it came from. Filling
    // row 25 up to column 80 is possible only because a direct write does not scroll at the last
    // cell.
    ScreenWriteDirect(std::string(80, static_cast<char>('A' + r - 1)), 0x07);
  }
  ScreenSetCursor(1, 1);
  // Writes the same letter again, so only the attribute of the top left cell changes.
  ScreenWriteDirect("A", firstAttr);
}

// The window bounds are inclusive and count from 1. Each pair of expected characters looks at both
// screen edges, so a window narrower than the screen also shows that the columns beside it stayed
// put.
struct ScrollCase {
  const char* name;
  int top, left, bottom, right, lines;
  // row -> expected first character of columns 1 and 80
  std::vector<std::pair<int, std::string>> rows;
  int blankRow;  // a row expected blank in the window's columns, filled with 0x4F
};

// Scrolling the left half by 2 brings C from row 3 to row 1, while column 80 keeps its A: "CA".
// Row 22 gets X from row 24 beside its own V, and rows 23 and 24 become blank. 30 lines exceed the
// height of 24, so the whole window is blank and any of its rows can be checked.
const ScrollCase kScrollCases[] = {
    {"one line of rows 1-24", 1, 1, 24, 80, 1, {{1, "BB"}, {23, "XX"}, {25, "YY"}}, 24},
    {"lines past the height clear the window", 1, 1, 24, 80, 30, {{1, "  "}, {25, "YY"}}, 12},
    {"a window of the left half", 1, 1, 24, 40, 2, {{1, "CA"}, {22, "XV"}, {25, "YY"}}, 23},
};

class ScrollWindow : public ::testing::TestWithParam<ScrollCase> {};

// Only cell 1,1 holds 0x4F before the scroll, so finding it at both ends of a blank row proves
// that the fill colour was taken from the window's top left corner. The scroll also leaves the
// cursor in that corner.
TEST_P(ScrollWindow, MovesRowsUpAndFillsWithTheTopLeftAttribute) {
  const ScrollCase& c = GetParam();
  FillRows(0x4F);
  ScrollWindowUp(c.top, c.left, c.bottom, c.right, c.lines);
  for (const auto& [row, want] : c.rows) {
    EXPECT_EQ(ScreenCellAt(row, 1).ch, static_cast<uint8_t>(want[0])) << "row " << row;
    EXPECT_EQ(ScreenCellAt(row, 80).ch, static_cast<uint8_t>(want[1])) << "row " << row;
  }
  EXPECT_EQ(ScreenCellAt(c.blankRow, 1).ch, ' ');
  EXPECT_EQ(ScreenCellAt(c.blankRow, 1).attr, 0x4F);
  EXPECT_EQ(ScreenCellAt(c.blankRow, c.right).attr, 0x4F);
  int row = 0, col = 0;
  ScreenGetCursor(row, col);
  EXPECT_EQ(row, c.top);
  EXPECT_EQ(col, c.left);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScrollWindow, ::testing::ValuesIn(kScrollCases));

// The same bytes sent to the console would clear the screen. Here they take five cells, and 255 is
// stored as itself, where the console stores a blank.
TEST(DirectWrite, ShowsEveryByteAsItsGlyph) {
  ConsoleReset(80);
  ScreenWriteDirect("\x1b[2J\xff", 0x0C);
  EXPECT_EQ(ScreenRowText(1).substr(0, 5), std::string("\x1b[2J\xff"));
  EXPECT_EQ(ScreenCellAt(1, 1).attr, 0x0C);
}

// The cursor stays at 25,80 after b, so c overwrites it. X on row 24 and A on row 1 show that
// nothing moved up.
TEST(DirectWrite, TheLastCellOfTheScreenDoesNotScroll) {
  FillRows(0x07);
  ScreenSetCursor(25, 79);
  ScreenWriteDirect("ab", 0x70);
  ScreenWriteDirect("c", 0x70);
  EXPECT_EQ(ScreenCellAt(25, 79).ch, 'a');
  EXPECT_EQ(ScreenCellAt(25, 80).ch, 'c');
  EXPECT_EQ(ScreenCellAt(24, 1).ch, 'X');
  EXPECT_EQ(ScreenCellAt(1, 2).ch, 'A');
  int row = 0, col = 0;
  ScreenGetCursor(row, col);
  EXPECT_EQ(row, 25);
  EXPECT_EQ(col, 80);
}

TEST(DirectWrite, WrapsToTheNextRow) {
  ConsoleReset(40);
  ScreenSetCursor(2, 40);
  ScreenWriteDirect("xy", 0x07);
  EXPECT_EQ(ScreenCellAt(2, 40).ch, 'x');
  EXPECT_EQ(ScreenCellAt(3, 1).ch, 'y');
}

// Unlike a line feed sent to the console, which keeps the column, this goes from column 10 to
// column 1. On the window's last row it scrolls rows 1-24 only: X moves to row 23, row 24 is blank
// and Y stays on row 25.
TEST(NewLine, ScrollsTheWindowAndLeavesTheStatusRow) {
  FillRows(0x07);
  ScreenSetWindow(1, 24);
  ScreenSetCursor(24, 10);
  ScreenNewLine();
  int row = 0, col = 0;
  ScreenGetCursor(row, col);
  EXPECT_EQ(row, 24);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(ScreenCellAt(23, 1).ch, 'X');
  EXPECT_EQ(ScreenCellAt(24, 1).ch, ' ');
  EXPECT_EQ(ScreenCellAt(25, 1).ch, 'Y');
}

// Reading the counter must not advance it. After a write only growth is checked, so the size of
// the step is left open.
TEST(ScreenModel, GenerationCountsChanges) {
  ConsoleReset(80);
  const uint64_t before = ScreenGeneration();
  EXPECT_EQ(ScreenGeneration(), before);
  ConsoleWrite("x");
  EXPECT_GT(ScreenGeneration(), before);
}

}  // namespace
