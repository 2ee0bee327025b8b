// The game screen. Everything is drawn through DoorCls, DoorColor, DoorLocate and DoorPrint,
// so the caller's terminal and the local screen show the same picture.
#include "game/screen.h"

#include <string>
#include <string_view>

#include "door/output.h"
#include "door/session.h"
#include "game/board.h"
#include "game/flowstate.h"
#include "game/texts.h"
#include "platform/pccolor.h"
#include "util/strutil.h"

namespace {

constexpr int kCreditWidth = 28;
constexpr int16_t kWarnRow = 24;

// The three lines of a hole box in code page 437.
const std::string kBoxTop = "\xDA\xC4\xC4\xC4\xBF";
const std::string kBoxMiddle = "\xB3   \xB3";
const std::string kBoxBottom = "\xC0\xC4\xC4\xC4\xD9";

void PrintAt(int16_t row, int16_t col, std::string_view text) {
  DoorLocate(row, col);
  DoorPrint(std::string(text) + ";");
}

// The blanks in front of the BBS name: 14 - L / 2, halves to the even neighbour.
int CreditPad(size_t length) {
  if (length >= static_cast<size_t>(kCreditWidth)) return 0;
  int twice = kCreditWidth - static_cast<int>(length);
  int whole = twice / 2;
  if (twice % 2 != 0 && whole % 2 != 0) ++whole;
  return whole;
}

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

void DrawGameScreen() {
  if (PlainBoard()) {
    DoorCls();
    ShowPlainBoard(true);
    return;
  }
  // While the board is up a low-time warning goes on row 24, which the board leaves free
  // (until LeaveBoard).
  door.warnRow = kWarnRow;
  DoorCls();
  for (int t = 1; t <= kHoleCount; ++t) {
    int16_t r = game.holeScreenRow[t];
    int16_t c = game.holeScreenCol[t];
    DoorColor(kLightCyan, kBlack);
    PrintAt(r - 1, c - 2, kBoxTop);
    PrintAt(r, c - 2, kBoxMiddle);
    PrintAt(r + 1, c - 2, kBoxBottom);
    if (game.holeState[game.holeList[t]] == kPegHole) {
      DoorColor(kYellow, kBlack);
      PrintAt(r, c, flow.pegChar);
    }
  }

  DoorColor(kWhite, kBlack);
  DoorLocate(1, 52);
  DoorPrintWith({.spread = true}, door.gameTitle + ";");
  PrintAt(2, 57, door.gameVersion);

  DoorColor(kLightBlue, kBlack);
  PrintAt(4, 52, kTitleBroughtToYou);
  PrintAt(5, 58, kTitleBy);

  DoorColor(kYellow, kBlack);
  PrintAt(6, 46, std::string(CreditPad(flow.creditBbsName.size()), ' ') + flow.creditBbsName);

  DoorColor(kLightGreen, kBlack);
  PrintAt(10, 52, kMovesLabel);
  PrintAt(14, 52, kRemainingLabel);

  ShowMinutesLeft();

  DoorColor(kLightMagenta, kBlack);
  int16_t row = 19;
  for (std::string_view line : kHelpLines) {
    DoorLocate(row++, 52);
    DoorPrintWith({.highlight = true}, std::string(line) + ";");
  }

  ShowCounters();
}

void LeaveBoard() { door.warnRow = 0; }

void DrawCell(int16_t row, int16_t col, int16_t cellCode) {
  if (PlainBoard()) return;
  PrintAt(row, col, cellCode == kPegCell ? flow.pegChar : flow.holeChar);
}

void RedrawJump() {
  if (PlainBoard()) {
    CountPegs();
    return;
  }
  const HoleChoice& s = flow.source;
  const HoleChoice& t = flow.target;
  DoorColor(kYellow, kBlack);
  DrawCell(s.screenRow, s.screenCol, game.board[s.gridRow][s.gridCol]);
  DrawCell(flow.boardCursorRow, flow.boardCursorCol, game.board[t.gridRow][t.gridCol]);
  int16_t midRow = static_cast<int16_t>(flow.boardCursorRow + 3 * Sign(s.gridRow - t.gridRow));
  int16_t midCol = static_cast<int16_t>(flow.boardCursorCol + 6 * Sign(s.gridCol - t.gridCol));
  PrintAt(midRow, midCol, flow.holeChar);
  ShowCounters();
}

void ShowCounters() {
  int16_t pegs = CountPegs();
  if (PlainBoard()) {
    flow.lastMinutesShown = door.minutesLeft;
    return;
  }
  DoorColor(kWhite, kBlack);
  PrintAt(10, 59, NumberText(32 - pegs));
  // The trailing blank wipes the last digit when the count drops from two digits to one.
  PrintAt(14, 63, NumberText(pegs) + " ");
  CheckMinutesLeft();
}

void CheckMinutesLeft() {
  if (flow.lastMinutesShown != door.minutesLeft) ShowMinutesLeft();
}

void ShowMinutesLeft() {
  std::string minutes = NumberText(door.minutesLeft);
  if (!minutes.empty() && minutes[0] == ' ') minutes.erase(0, 1);
  flow.lastMinutesShown = door.minutesLeft;
  if (PlainBoard()) return;
  DoorColor(kLightGreen, kBlack);
  DoorLocate(18, 52);
  // No trailing ";": a line break follows. The blank after ")" wipes the old ")" when the
  // number loses a digit.
  DoorPrintWith({.highlight = true}, std::string(kMinutesLeftBefore) + minutes + std::string(kMinutesLeftAfter));
}

// [SECTION] The board as plain text
bool PlainBoard() { return door.ansiEnabled == 0; }

namespace {

// One hole as three characters: the peg or the empty hole, in brackets under the cursor; a
// picked peg is a star (a plain terminal cannot blink it).
std::string PlainHole(int16_t r, int16_t c) {
  const bool cursor = r == (flow.boardCursorRow + 4) / 3 && c == (flow.boardCursorCol + 9) / 6;
  const bool picked = flow.pegPicked && r == flow.source.gridRow && c == flow.source.gridCol;
  const char mark = picked ? '*' : game.board[r][c] == kPegCell ? 'o' : '.';
  return cursor ? std::string{'[', mark, ']'} : std::string{' ', mark, ' '};
}

std::string PlainBoardText() {
  std::string text = "\r\n";
  for (int16_t r = 2; r <= 8; ++r) {
    std::string line(12, ' ');
    for (int16_t c = 2; c <= 8; ++c) line += game.board[r][c] < 0 ? std::string(3, ' ') : PlainHole(r, c);
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\r\n";
  }
  const int16_t pegs = CountPegs();
  std::string minutes = NumberText(door.minutesLeft);
  if (!minutes.empty() && minutes[0] == ' ') minutes.erase(0, 1);
  text += "\r\n" + std::string(kMovesLabel) + NumberText(32 - pegs) + "   " + std::string(kRemainingLabel) +
          NumberText(pegs) + "   " + std::string(kMinutesLeftBefore) + minutes + std::string(kMinutesLeftAfter) +
          "\r\n";
  text += std::string(kPlainKeys) + "\r\n";
  return text;
}

}  // namespace

void ShowPlainBoard(bool force) {
  std::string text = PlainBoardText();
  flow.lastMinutesShown = door.minutesLeft;
  if (!force && text == flow.plainShown) return;
  flow.plainShown = text;
  // Sent line by line without the last line end: DoorPrint ends each line itself.
  text.erase(text.size() - 2);
  size_t from = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", from)) {
    DoorPrint(text.substr(from, end - from));
    from = end + 2;
  }
  DoorPrint(text.substr(from));
}
