// The cursor is the only mark of the hole being chosen: when the minutes display is redrawn
// while the game waits for a key (its text ends in a line break), both cursors go back to
// the hole before the next key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/output.h"
#include "door/session.h"
#include "game/board.h"
#include "game/flow.h"
#include "game/screen.h"
#include "testkit/scripted_caller.h"
#include "testkit/session_fixture.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace {

std::string At(int row, int col) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

TEST(CursorOnItsHole, TheMinuteTickPutsBothCursorsBackOnTheHole) {
  struct Case {
    const char* where;
    int16_t row, col;
    bool pegSelected;  // choosing the target, with the source's peg blinking
  };
  const std::vector<Case> cases = {
      {"the centre", 11, 21, false},
      {"the end of the left arm", 11, 3, false},
      {"the top of the cross, a peg selected", 2, 21, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    DoorLineSession s;
    SetGameIdentity();
    GameReset();
    flow.creditBbsName = CreditNameFor(door.bbsName);
    door.timeAllowedSecs = 10 * 60 + 30;
    SetUpBoard();
    DrawGameScreen();
    flow.boardCursorRow = c.row;
    flow.boardCursorCol = c.col;
    if (c.pegSelected) {
      DoorColor(31, 0);
      DoorLocate(c.row, c.col);
      DoorPrint(flow.pegChar + ";");
    }
    s.Received();
    // The minute changes before the first poll; the caller presses Enter only once the
    // cursor is back on the hole, so a cursor left below the minutes would hold the test up.
    ClockAdvance(60);
    const std::string back = At(c.row, c.col - 1) + " ";
    ScriptedCaller caller(s.caller->fd, {{"\r\n" + back, "\r"}});
    int16_t row = 0, col = 0;
    ChooseHole(row, col);
    const std::string sent = caller.Finish();
    ASSERT_EQ(flow.lastMinutesShown, 9);
    EXPECT_EQ(ScreenRowText(18).substr(51, 16), "(9 mins. left)  ");
    // The minutes display, its line break, then nothing but the way back to the hole.
    const size_t minutes = sent.find(At(18, 52));
    ASSERT_NE(minutes, std::string::npos) << sent;
    const size_t lineBreak = sent.find("\r\n", minutes);
    ASSERT_NE(lineBreak, std::string::npos) << sent;
    EXPECT_EQ(sent.substr(lineBreak + 2), back);
    int localRow = 0, localCol = 0;
    ScreenGetCursor(localRow, localCol);
    EXPECT_EQ(localRow, c.row);
    EXPECT_EQ(localCol, c.col);
    EXPECT_EQ(row, (c.row + 4) / 3);
    EXPECT_EQ(col, (c.col + 9) / 6);
  }
}

}  // namespace
