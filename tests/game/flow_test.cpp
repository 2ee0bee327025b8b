// The game flow over a real line: the cursor, selecting, jumping, cancelling, the command
// keys, the questions and a whole game to its end with the score recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/session.h"
#include "door/textfx.h"
#include "game/board.h"
#include "game/flow.h"
#include "game/screen.h"
#include "testkit/scripted_caller.h"
#include "testkit/solution.h"
#include "testkit/session_fixture.h"
#include "platform/screen.h"
#include "scores/scorefile.h"
#include "scores/scoretable.h"

namespace {

const std::string kWhite = "\x1b[0;1;37;40m";
const std::string kYellow = "\x1b[0;1;33;40m";
const std::string kBlinkWhite = "\x1b[0;1;5;37;40m";

std::string At(int row, int col) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }
// What the hole chooser sends to place the cursor on the hole at row, col.
std::string Cursor(int row, int col) { return At(row, col - 1) + " "; }
// The same right after a peg was picked: the blank is written in the board's yellow, never in
// the picked peg's blinking white.
std::string CursorInYellow(int row, int col) { return At(row, col - 1) + kYellow + " "; }

struct GameLine : DoorLineSession {
  GameLine() {
    SetGameIdentity();
    GameReset();
    flow.creditBbsName = CreditNameFor(door.bbsName);
  }
  // Plays with the keys typed ahead; returns everything the caller received. Once the keys
  // are used up the caller leaves the line, so a game waiting for more keys ends the test.
  std::string Play(const std::string& keys) {
    ScriptedCaller script(caller->fd, {{"", keys}});
    EXPECT_GE(RunUntilExit(PlayOneGame), 0);
    return script.Finish();
  }
};

// The part of a game's stream after its first full screen.
std::string AfterScreen(const std::string& stream) {
  size_t at = stream.find(" for scores.");
  at = stream.find("\x1b[14;63H 32 ", at == std::string::npos ? 0 : at);
  return at == std::string::npos ? stream : stream.substr(at + 12);
}

// Changes the working folder for one test (the score bulletins are written beside it).
struct InFolder {
  std::filesystem::path before = std::filesystem::current_path();
  explicit InFolder(const std::string& dir) { std::filesystem::current_path(dir); }
  ~InFolder() { std::filesystem::current_path(before); }
};

}  // namespace

TEST(GameFlow, IdentityFieldsAndCreditsReadAsPlainText) {
  FreshSession();
  SetGameIdentity();
  EXPECT_EQ(door.gameTitle, "Voltari");
  EXPECT_EQ(door.gameVersion, VOLTARI_SHOWN_VERSION);
  EXPECT_EQ(door.gameBaseName, "VOLTARI");
  EXPECT_EQ(door.askAnsiQuestion, 1);
  EXPECT_EQ(scores.scoreOrder, -1);
  EXPECT_EQ(scores.scoreMode, 1);
  EXPECT_NE(door.titleAuthorText.find("Voltari developers"), std::string::npos);
  EXPECT_EQ(door.titleCreditTag.size(), 5u);
  const size_t lengths[] = {19, 15, 20, 13};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(door.titleCreditLines[i].size(), lengths[i]) << i;
  EXPECT_EQ(door.closingCreditText.size(), 15u);
  // Stored scrambled: the plain words do not stand in the program as they are shown.
  std::string stored = Scramble(door.closingCreditText);
  EXPECT_NE(stored, door.closingCreditText);
  for (const std::string& line : door.titleCreditLines) {
    for (char ch : line) EXPECT_TRUE(ch >= 32 && ch <= 126) << line;
  }
}

TEST(GameFlow, TheCursorStaysOnTheCross) {
  // Every hole, every direction: the cursor moves to the neighbouring hole when there is one
  // and stays put otherwise.
  auto isHole = [](int r, int c) {
    return r >= 2 && r <= 8 && c >= 2 && c <= 8 && ((r >= 4 && r <= 6) || (c >= 4 && c <= 6));
  };
  struct Dir {
    CursorMove move;
    int dr, dc;
  };
  const std::vector<Dir> dirs = {
      {CursorMove::Up, -1, 0}, {CursorMove::Down, 1, 0}, {CursorMove::Left, 0, -1}, {CursorMove::Right, 0, 1}};
  for (int r = 2; r <= 8; ++r) {
    for (int c = 2; c <= 8; ++c) {
      if (!isHole(r, c)) continue;
      for (const Dir& d : dirs) {
        flow.boardCursorRow = static_cast<int16_t>(3 * r - 4);
        flow.boardCursorCol = static_cast<int16_t>(6 * c - 9);
        MoveCursor(d.move);
        bool moves = isHole(r + d.dr, c + d.dc);
        EXPECT_EQ(flow.boardCursorRow, 3 * (moves ? r + d.dr : r) - 4) << r << "," << c;
        EXPECT_EQ(flow.boardCursorCol, 6 * (moves ? c + d.dc : c) - 9) << r << "," << c;
      }
    }
  }
}

TEST(GameFlow, ACursorMoveSendsThePositionAndABlank) {
  GameLine s;
  SetUpBoard();
  DrawGameScreen();
  s.Received();
  s.caller->Type("6\r");
  int16_t row = 0, col = 0;
  ChooseHole(row, col);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(col, 6);
  EXPECT_EQ(flow.boardCursorCol, 27);
  EXPECT_EQ(s.Received(), "\x1b[11;20H \x1b[11;26H ");
}

TEST(GameFlow, OtherKeysAreIgnoredWhileChoosing) {
  GameLine s;
  SetUpBoard();
  DrawGameScreen();
  s.Received();
  s.caller->Type("7x5\x1b\r");
  int16_t row = 0, col = 0;
  ChooseHole(row, col);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(col, 5);
  std::string sent = s.Received();
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += Cursor(11, 21);
  EXPECT_EQ(sent, expected);
}

TEST(GameFlow, SelectingAndJumpingRedrawTheThreeHolesAndTheCounters) {
  GameLine s;
  std::string sent = AfterScreen(s.Play("88\r22\r"));
  const std::string expected =
      Cursor(11, 21) + Cursor(8, 21) + Cursor(5, 21) + At(5, 21) + kBlinkWhite + "o" +  // the selected peg blinks
      CursorInYellow(5, 21) + Cursor(8, 21) + Cursor(11, 21) + At(5, 21) + " " + At(11, 21) + "o" + At(8, 21) + " " +
      At(10, 59) + kWhite + " 1" + At(14, 63) + " 31 " + Cursor(11, 21);
  EXPECT_EQ(sent.substr(0, expected.size()), expected);
  EXPECT_EQ(CountPegs(), 31);
  EXPECT_EQ(game.holeState[23], kEmptyHole);
  EXPECT_EQ(game.holeState[32], kEmptyHole);
  EXPECT_EQ(game.holeState[kCentreHole], kPegHole);
}

TEST(GameFlow, InvalidChoicesCancelSilently) {
  struct Case {
    const char* name;
    std::string keys;
    std::string cancel;  // the redraw of the source, then of the hole under the cursor (in the
                         // yellow set again right after a peg was picked)
    int pegs;
  };
  const std::vector<Case> cases = {
      {"Enter on the empty centre", "\r", At(11, 21) + kYellow + " " + At(11, 21) + " ", 32},
      {"Enter on the selected peg itself", "88\r\r", At(5, 21) + "o" + At(5, 21) + "o", 32},
      {"a target three holes away", "888\r222\r", At(2, 21) + "o" + At(11, 21) + " ", 32},
      {"a target not in line", "84\r62\r", At(8, 15) + "o" + At(11, 21) + " ", 32},
      {"a target holding a peg", "88\r2\r", At(5, 21) + "o" + At(8, 21) + "o", 32},
      {"a jump over an empty hole", "88\r22\r\r88\r", At(11, 21) + "o" + At(5, 21) + " ", 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameLine s;
    std::string sent = s.Play(c.keys);
    EXPECT_NE(sent.find(c.cancel + Cursor(flow.boardCursorRow, flow.boardCursorCol)), std::string::npos);
    EXPECT_EQ(CountPegs(), c.pegs);
    EXPECT_TRUE(HasMoves());
    // The cancelled peg no longer blinks on the local screen either.
    EXPECT_EQ(ScreenCellAt(flow.source.screenRow, flow.source.screenCol).attr & 0x80, 0);
  }
}

TEST(GameFlow, TheMinutesAreRedrawnWhileWaitingForAKey) {
  GameLine s;
  door.timeAllowedSecs = 10 * 60 + 30;
  SetUpBoard();
  DrawGameScreen();
  ClockAdvance(60);
  s.Received();
  s.caller->Type("\r");
  int16_t row = 0, col = 0;
  ChooseHole(row, col);
  EXPECT_NE(s.Received().find("\x1b[18;52H"), std::string::npos);
  EXPECT_EQ(ScreenRowText(18).substr(51, 16), "(9 mins. left)  ");
  EXPECT_EQ(flow.lastMinutesShown, 9);
}

TEST(GameFlow, RedrawAndHelpEndWithAFullScreen) {
  GameLine s;
  WriteFile(s.dir / "VOLTARI.HLP", CrLfLines({"How to play", "Jump the pegs."}));
  door.gameBaseName = s.dir / "VOLTARI";
  std::string sent = AfterScreen(s.Play("RHQ"));
  size_t redraw = sent.find("\x1b[2J");
  ASSERT_NE(redraw, std::string::npos);
  size_t help = sent.find("How to play", redraw);
  ASSERT_NE(help, std::string::npos);
  EXPECT_NE(sent.find(" for scores.", help), std::string::npos);
  EXPECT_EQ(door.readToEnd, 0);
}

TEST(GameFlow, TheScoresKeyShowsTheTableThenRedraws) {
  GameLine s;
  WriteFile(s.dir / "VOLTARI.SCR", ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/VOLTARI.SCR"));
  scores.scoreFileName = s.dir / "VOLTARI.SCR";
  ScriptedCaller caller(s.caller->fd, {{"Remaining =", "S"}, {"go on", " "}});
  RunUntilExit(PlayOneGame);
  std::string sent = caller.Finish();
  size_t table = sent.find("H A L L");
  ASSERT_NE(table, std::string::npos);
  size_t pause = sent.find("go on", table);
  ASSERT_NE(pause, std::string::npos);
  size_t redraw = sent.find("\x1b[2J", pause);
  ASSERT_NE(redraw, std::string::npos);
  EXPECT_NE(sent.find(" for scores.", redraw), std::string::npos);
}

TEST(GameFlow, QuitAnsweredNoReturnsToTheSameHole) {
  GameLine s;
  ScriptedCaller caller(s.caller->fd, {
                                          {"Remaining =", "8Q"},
                                          {"wish to quit", "N", true},
                                          {"\x1b[23;1H", "8\r"},
                                      });
  RunUntilExit(PlayOneGame);
  std::string sent = caller.Finish();
  size_t question = sent.find("wish to quit");
  ASSERT_NE(question, std::string::npos);
  // The question is wiped with 65 blanks and the cursor goes back to the hole it was on.
  size_t wipe = sent.find(At(23, 1) + std::string(65, ' '), question);
  ASSERT_NE(wipe, std::string::npos);
  EXPECT_EQ(sent.find(Cursor(8, 21), wipe), wipe + At(23, 1).size() + 65);
  // The game went on: "8" then Enter selected the peg two holes up.
  EXPECT_NE(sent.find(At(5, 21) + kBlinkWhite + "o", wipe), std::string::npos);
}

TEST(GameFlow, QuitAnsweredYesEndsTheDoorWithoutAScore) {
  GameLine s;
  scores.scoreFileName = s.dir / "VOLTARI.SCR";
  ScriptedCaller caller(s.caller->fd, {
                                          {"Remaining =", "Q"},
                                          {"wish to quit", "Y", true},
                                      });
  EXPECT_EQ(RunUntilExit(PlayOneGame), 0);
  EXPECT_EQ(scores.gamesPlayed, 0);
  EXPECT_FALSE(std::filesystem::exists(scores.scoreFileName));
}

TEST(GameFlow, AWholeGameEndsWithOnePegAndTheScoreRecorded) {
  GameLine s;
  const std::string scoreText = ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/VOLTARI.SCR");
  ASSERT_FALSE(scoreText.empty());
  WriteFile(s.dir / "VOLTARI.SCR", scoreText);
  InFolder here(s.dir.path);
  scores.scoreFileName = "VOLTARI.SCR";
  scores.scoreRecordTemplate = "0," + TestLibraryLines()[1] + ",0,0,,,1,,0,01-01-1980";
  door.callerName = "Ada Tester";
  LoadCallerScore();

  ScriptedCaller caller(s.caller->fd, {
                                          {"instructions", "N", true},
                                          {"Remaining =", SolutionKeys()},
                                          {"See the scores", "N", true},
                                          {"play again", "N", true},
                                      });
  EXPECT_EQ(RunUntilExit(GameSession), 0);
  EXPECT_EQ(caller.StepsDone(), 4u);
  EXPECT_EQ(game.pegsLeft, 1);
  EXPECT_EQ(scores.gameScore, 1);
  EXPECT_EQ(scores.gamesPlayed, 1);
  std::string sent = caller.Finish();
  // The final counters, drawn once more when no jump is left.
  EXPECT_NE(sent.find(At(10, 59) + " 31" + At(14, 63) + " 1 "), std::string::npos);
  EXPECT_NE(sent.find("Your score: "), std::string::npos);
  EXPECT_NE(ReadFile(s.dir / "VOLTARI.SCR").find("Ada Tester"), std::string::npos);
}
