// The game screen as the caller and the sysop see it: the layout on the local screen model
// and the bytes of the counters and the minutes display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/session.h"
#include "door/timekeep.h"
#include "game/board.h"
#include "game/flow.h"
#include "game/screen.h"
#include "testkit/session_fixture.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace {

// Draws the whole game screen over a door line and compares the result with expected text and
// colours at fixed rows and columns. The fixture prepares the identity, a reset game, the credit
// name and the board, so a test can change pegs, name or time and then call DrawGameScreen. The
// local screen model is read through Cells and ScreenCellAt, and the bytes sent to the caller
// through Received. Tests that check the bytes of a partial redraw call Received once beforehand
// to drop those of the full draw.
struct GameScreen : DoorLineSession {
  GameScreen() {
    SetGameIdentity();
    GameReset();
    flow.creditBbsName = CreditNameFor(door.bbsName);
    SetUpBoard();
  }
};

// Rows and columns count from 1, while the row's text counts from 0. A count that runs past the
// end of the row gives a shorter string.
std::string Cells(int row, int col, int count) { return ScreenRowText(row).substr(col - 1, count); }

// Leaves pegs only in the given holes (both coordinate systems).
void KeepPegs(int count) {
  int kept = 0;
  for (int t = 1; t <= kHoleCount; ++t) {
    int hole = game.holeList[t];
    // Holes are numbered row by row on a grid nine wide: hole 41 gives 40 / 9 + 1 = 5 and 40 % 9 +
    // 1 = 5, the centre.
    int r = (hole - 1) / 9 + 1, c = (hole - 1) % 9 + 1;
    // The centre stays empty and uses up none of the count, so the pegs go to the first other
    // holes in holeList order.
    bool peg = hole != 41 && kept < count;
    if (peg) ++kept;
    game.board[r][c] = peg ? kPegCell : kEmptyCell;
    game.holeState[hole] = peg ? kPegHole : kEmptyHole;
  }
}

}  // namespace

TEST(GameScreen, AFreshScreenShowsTheBoardAndThePanel) {
  GameScreen s;
  DrawGameScreen();
  for (int t = 1; t <= kHoleCount; ++t) {
    int r = game.holeScreenRow[t], c = game.holeScreenCol[t];
    SCOPED_TRACE("hole " + std::to_string(game.holeList[t]));
    EXPECT_EQ(Cells(r - 1, c - 2, 5), "\xDA\xC4\xC4\xC4\xBF");
    EXPECT_EQ(Cells(r + 1, c - 2, 5), "\xC0\xC4\xC4\xC4\xD9");
    // Hole 41 starts empty, so its middle is blank and keeps the box's colour.
    bool centre = game.holeList[t] == 41;
    EXPECT_EQ(Cells(r, c - 2, 5), centre ? "\xB3   \xB3" : "\xB3 o \xB3");
    EXPECT_EQ(ScreenCellAt(r - 1, c - 2).attr, 0x0B);
    EXPECT_EQ(ScreenCellAt(r, c).attr, centre ? 0x0B : 0x0E);
  }
  struct Text {
    int row, col;
    std::string text;
    uint8_t attr;
  };
  const std::vector<Text> panel = {
      {1, 52, "V O L T A R I", 0x0F},
      {2, 57, VOLTARI_SHOWN_VERSION, 0x0F},
      {4, 52, "brought to you", 0x09},
      {5, 58, "by", 0x09},
      {6, 46, "      The Haldren BBS", 0x0E},
      {10, 52, "Moves =", 0x0A},
      {10, 59, " 0", 0x0F},
      {14, 52, "Remaining =", 0x0A},
      {14, 63, " 32 ", 0x0F},
      {18, 52, "(60 mins. left) ", 0x0C},  // the digit inside the highlighted brackets
      {19, 52, "Press (Q) to quit.", 0x0D},
      {20, 52, "Press (H) for help.", 0x0D},
      {21, 52, "Press (R) to redraw.", 0x0D},
      {22, 52, "Press (S) for scores.", 0x0D},
  };
  // The attribute is checked on each text's second character.
  for (const Text& t : panel) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(Cells(t.row, t.col, static_cast<int>(t.text.size())), t.text);
    EXPECT_EQ(ScreenCellAt(t.row, t.col + 1).attr, t.attr);
  }
  // The board occupies columns 1-41 only; the panel starts at column 46.
  for (int row = 1; row <= 21; ++row) EXPECT_EQ(Cells(row, 42, 4), "    ") << row;
}

TEST(GameScreen, TheHelpLinesHighlightTheirKeyLetter) {
  GameScreen s;
  DrawGameScreen();
  // "Press (Q)": the letter inside the brackets takes the capital-letter colour.
  EXPECT_EQ(ScreenCellAt(19, 52).attr, 0x0D);
  // The text starts at column 52 and "Press (" takes seven cells, which puts the Q at 59.
  EXPECT_EQ(ScreenCellAt(19, 59).attr, 0x0B);
}

TEST(GameScreen, TheBbsNameIsCentredInItsBox) {
  struct Case {
    std::string bbsName;
    int blanks;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"The Haldren BBS", 6, "The Haldren BBS"},  // 15: 14 - 7.5 = 6.5, to 6
      {"Haldren Board", 8, "Haldren Board"},      // 13: 14 - 6.5 = 7.5, to 8
      {"Twenty-eight characters long", 0, "Twenty-eight characters long"},
      {"", 14, ""},
      {"A name of thirty characters!!!", 0, "A name of thirty characters!"},
      {"Trailing blanks     ", 6, "Trailing blanks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.bbsName + "'");
    GameScreen s;
    flow.creditBbsName = CreditNameFor(c.bbsName);
    EXPECT_EQ(flow.creditBbsName, c.shown);
    DrawGameScreen();
    std::string expected = std::string(static_cast<size_t>(c.blanks), ' ') + c.shown;
    // Blanks up to 28 cells make the comparison cover the box's right side too.
    expected.resize(28, ' ');
    EXPECT_EQ(Cells(6, 46, 28), expected);
    EXPECT_EQ(Cells(6, 74, 7), std::string(7, ' '));
  }
}

TEST(GameScreen, CountersLoseADigitWithoutLeavingOneBehind) {
  GameScreen s;
  KeepPegs(10);
  DrawGameScreen();
  // 32 pegs at the start less the 10 left make 22 moves.
  EXPECT_EQ(Cells(10, 59, 4), " 22 ");
  EXPECT_EQ(Cells(14, 63, 5), " 10  ");
  s.Received();
  KeepPegs(9);
  ShowCounters();
  EXPECT_EQ(game.pegsLeft, 9);
  EXPECT_EQ(Cells(10, 59, 4), " 23 ");
  EXPECT_EQ(Cells(14, 63, 5), " 9   ");
  // The blank after the 9 overwrites the 0 of "10" in column 65.
  EXPECT_EQ(s.Received(), "\x1b[10;59H 23\x1b[14;63H 9 ");
}

TEST(GameScreen, MinutesLeftAreRedrawnOnlyWhenTheyChange) {
  GameScreen s;
  // 630 seconds show as 10 minutes, and 60 seconds later 570 show as 9.
  door.timeAllowedSecs = 10 * 60 + 30;
  DoorCheck();
  ASSERT_EQ(door.minutesLeft, 10);
  DrawGameScreen();
  EXPECT_EQ(Cells(18, 52, 17), "(10 mins. left)  ");
  s.Received();

  CheckMinutesLeft();
  EXPECT_EQ(s.Received(), "");

  ClockAdvance(60);
  DoorCheck();
  ASSERT_EQ(door.minutesLeft, 9);
  CheckMinutesLeft();
  EXPECT_EQ(flow.lastMinutesShown, 9);
  // The trailing blank wipes the old ")".
  EXPECT_EQ(Cells(18, 52, 17), "(9 mins. left)   ");
}
