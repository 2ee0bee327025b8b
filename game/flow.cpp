// The game flow: the identity handed to the door, the session after the start-up, the play
// loop with its hole chooser and command keys, and the end of a game.
#include "game/flow.h"

#include <cstdlib>

#include "door/exit.h"
#include "door/input.h"
#include "door/keys.h"
#include "door/output.h"
#include "door/pager.h"
#include "door/prompts.h"
#include "door/session.h"
#include "door/startup.h"
#include "door/textfx.h"
#include "game/board.h"
#include "game/screen.h"
#include "game/texts.h"
#include "league/leaguescreen.h"
#include "platform/pccolor.h"
#include "scores/bulletins.h"
#include "scores/scorefile.h"
#include "scores/scorerecord.h"
#include "scores/scoretable.h"

namespace {

constexpr int kCreditWidth = 28;

// [SECTION] Credits, stored scrambled in the program and turned back as they are assigned
const char kCreditTag[] = "\x39\x37\x39\x3D\x34";
const char kCreditLine1[] = "\x48\x27\x77\x6C\x6E\x27\x7A\x76\x73\x70\x7B\x68\x70\x79\x6C\x27\x6D\x76\x79";
const char kCreditLine2[] = "\x69\x7C\x73\x73\x6C\x7B\x70\x75\x27\x69\x76\x68\x79\x6B\x7A";
const char kCreditLine3[] = "\x5A\x6F\x68\x79\x6C\x6B\x27\x6D\x79\x6C\x6C\x73\x80\x27\x69\x80\x27\x7B\x6F\x6C";
const char kCreditLine4[] = "\x5D\x76\x73\x7B\x68\x79\x70\x27\x7B\x6C\x68\x74\x35";
const char kClosingCredit[] = "\x5D\x76\x73\x7B\x68\x79\x70\x27\x68\x7C\x7B\x6F\x76\x79\x7A";

// [SECTION] Questions
// A centred one-key question with its "(y/N)" highlighted, in bright white.
std::string AskQuestion(std::string_view question) {
  DoorColor(kWhite, kBlack);
  return DoorAskKey(question, {.centre = true, .highlight = true});
}

int16_t GridColOf(int16_t screenCol) { return static_cast<int16_t>((screenCol + 9) / 6); }
int16_t GridRowOf(int16_t screenRow) { return static_cast<int16_t>((screenRow + 4) / 3); }

// A hole under the cursor, as the chooser returned it.
HoleChoice ChoiceAtCursor(int16_t gridRow, int16_t gridCol) {
  HoleChoice h;
  h.screenRow = flow.boardCursorRow;
  h.screenCol = flow.boardCursorCol;
  h.gridRow = gridRow;
  h.gridCol = gridCol;
  h.hole = game.holeNumber[gridRow][gridCol];
  return h;
}

// The blank left of the hole's centre leaves both cursors on the centre character: the
// terminal cursor is the only mark of the selection.
void PlaceBoardCursor() {
  if (PlainBoard()) {
    ShowPlainBoard(false);
    return;
  }
  DoorLocate(flow.boardCursorRow, static_cast<int16_t>(flow.boardCursorCol - 1));
  DoorPrint(" ;");
}

// One move: a source, a target, the checks and the jump. False when the move was cancelled.
bool PlayOneMove() {
  int16_t row = 0;
  int16_t col = 0;
  ChooseHole(row, col);
  flow.source = ChoiceAtCursor(row, col);
  if (game.holeState[flow.source.hole] != kPegHole) {
    CancelSelection();
    return false;
  }

  flow.pegPicked = true;
  if (!PlainBoard()) {
    DoorColor(kWhite + kBlink, kBlack);
    DoorLocate(flow.boardCursorRow, flow.boardCursorCol);
    DoorPrint(flow.pegChar + ";");
    // Back to the board's colour: the cursor's blanks that follow must not blink (terminals
    // that show blink as a bright background would show a block beside each hole).
    DoorColor(kYellow, kBlack);
  }

  ChooseHole(row, col);
  flow.pegPicked = false;
  flow.target = ChoiceAtCursor(row, col);
  int16_t targetState = game.holeState[flow.target.hole];
  int distance = std::abs(flow.target.hole - flow.source.hole);
  if (targetState == kNotHole || targetState == kPegHole || (distance != 2 && distance != 18) ||
      !MakeJump(flow.source.hole, flow.target.hole, flow.source.gridRow, flow.source.gridCol)) {
    CancelSelection();
    return false;
  }
  RedrawJump();
  return true;
}

}  // namespace

// [SECTION] Start
void SetGameIdentity() {
  door.gameTitle = "Voltari";
  door.gameVersion = VOLTARI_SHOWN_VERSION;  // the release, as the title shows it
  door.gameBaseName = "VOLTARI";
  door.titleAuthorText = "the Voltari developers";
  door.askAnsiQuestion = 1;
  scores.scoreOrder = -1;
  scores.scoreMode = 1;
  door.titleCreditTag = Descrambled(kCreditTag);
  door.titleCreditLines = {Descrambled(kCreditLine1), Descrambled(kCreditLine2), Descrambled(kCreditLine3),
                           Descrambled(kCreditLine4)};
  door.closingCreditText = Descrambled(kClosingCredit);
}

void GameStart() {
  DoorStart();
  StartScores();
}

void GameMain() {
  SetGameIdentity();
  GameStart();
  DoorCloseConfig();
  GameSession();
}

std::string CreditNameFor(std::string_view bbsName) {
  std::string name = (std::string(bbsName) + std::string(kCreditWidth, ' ')).substr(0, kCreditWidth);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

void GameSession() {
  flow.creditBbsName = CreditNameFor(door.bbsName);
  DoorTitleScreen();
  if (AskQuestion(kAskInstructions) == "Y") ShowHelp();
  flow.pegChar = "o";
  flow.holeChar = " ";
  for (;;) {
    PlayOneGame();
    EndOfGame();
  }
}

// [SECTION] Play
void PlayOneGame() {
  SetUpBoard();
  DrawGameScreen();
  flow.boardCursorRow = 11;
  flow.boardCursorCol = 21;
  for (;;) {
    if (PlayOneMove() && !HasMoves()) return;
  }
}

void CancelSelection() {
  DoorColor(kYellow, kBlack);
  DrawCell(flow.source.screenRow, flow.source.screenCol, game.board[flow.source.gridRow][flow.source.gridCol]);
  DrawCell(flow.boardCursorRow, flow.boardCursorCol,
           game.board[GridRowOf(flow.boardCursorRow)][GridColOf(flow.boardCursorCol)]);
}

void ChooseHole(int16_t& gridRow, int16_t& gridCol) {
  for (;;) {
    PlaceBoardCursor();

    std::string key;
    while (key.empty()) {
      key = DoorGetKey();
      // The minutes display ends in a line break, which takes both cursors off the hole.
      const int16_t shown = flow.lastMinutesShown;
      CheckMinutesLeft();
      if (flow.lastMinutesShown != shown) PlaceBoardCursor();
    }

    if (key == "8") MoveCursor(CursorMove::Up);
    if (key == "4") MoveCursor(CursorMove::Left);
    if (key == "6") MoveCursor(CursorMove::Right);
    if (key == "2") MoveCursor(CursorMove::Down);
    if (key == "Q") AskQuit();
    if (key == "H") {
      ShowHelp();
      key = "R";
    }
    if (key == "S") {
      LeaveBoard();
      ShowScores();
      OfferLeagueTable();
      key = "R";
    }
    if (key == "R") DrawGameScreen();

    if (key == door.crText) {
      gridCol = GridColOf(flow.boardCursorCol);
      gridRow = GridRowOf(flow.boardCursorRow);
      return;
    }
  }
}

void MoveCursor(CursorMove direction) {
  int16_t& row = flow.boardCursorRow;
  int16_t& col = flow.boardCursorCol;
  // Rows 2-5 and 17-20 have holes only in columns 15-27; columns 3-9 and 33-39 only in rows 8-14.
  bool outerCol = col < 15 || col > 27;
  bool outerRow = row < 8 || row > 14;
  switch (direction) {
    case CursorMove::Up:
      if (!(row < 5 || (row < 11 && outerCol))) row = static_cast<int16_t>(row - 3);
      break;
    case CursorMove::Down:
      if (!(row > 17 || (row > 11 && outerCol))) row = static_cast<int16_t>(row + 3);
      break;
    case CursorMove::Left:
      if (!(col < 9 || (outerRow && col < 21))) col = static_cast<int16_t>(col - 6);
      break;
    case CursorMove::Right:
      if (!(col > 33 || (outerRow && col > 21))) col = static_cast<int16_t>(col + 6);
      break;
  }
}

void AskQuit() {
  if (PlainBoard()) {
    // The question goes below the board; the board is sent again after it.
    if (AskQuestion(kAskQuit) == "Y") DoorExit();
    flow.plainShown.clear();
    return;
  }
  int16_t row = DoorCursorRow();
  int16_t col = DoorCursorCol();
  DoorLocate(23, 1);
  std::string answer = AskQuestion(kAskQuit);
  DoorLocate(23, 1);
  DoorPrint(std::string(65, ' ') + ";");
  if (answer == "Y") DoorExit();
  DoorLocate(row, col);
}

void ShowHelp() {
  LeaveBoard();
  DoorShowFile(door.gameBaseName + ".HLP");
}

// [SECTION] End of a game
void EndOfGame() {
  if (PlainBoard()) ShowPlainBoard(false);
  ShowCounters();
  // The questions and the score table below use the rows the board left free.
  LeaveBoard();
  scores.gameScore = game.pegsLeft;
  DoorLocate(22, 1);
  if (RecordScore()) OfferLeagueTable();
  DoorLocate(22, 1);
  if (AskQuestion(kAskPlayAgain) == "N") DoorExit();
}
