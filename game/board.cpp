// The peg-solitaire position and its rules. The position is held twice: `board` (cell codes by
// grid row and column, with a ring of non-holes around the cross) for drawing and the
// end-of-game scan, and `holeState` (by hole number) for the legality tests and the counters.
#include "game/board.h"

GameBoard game;

namespace {

// [SECTION] Fixed data, read in order each time a game is set up
// The hole numbers 9 * (r - 1) + c of the cross, in reading order.
constexpr int16_t kHoleNumbers[kHoleCount] = {
    13, 14, 15,                  //
    22, 23, 24,                  //
    29, 30, 31, 32, 33, 34, 35,  //
    38, 39, 40, 41, 42, 43, 44,  //
    47, 48, 49, 50, 51, 52, 53,  //
    58, 59, 60,                  //
    67, 68, 69,
};

// Screen row and column of each hole's centre (row 3r - 4, column 6c - 9), same order.
constexpr int16_t kScreenPositions[kHoleCount][2] = {
    {2, 15},  {2, 21},  {2, 27},                                           //
    {5, 15},  {5, 21},  {5, 27},                                           //
    {8, 3},   {8, 9},   {8, 15},  {8, 21},  {8, 27},  {8, 33},  {8, 39},   //
    {11, 3},  {11, 9},  {11, 15}, {11, 21}, {11, 27}, {11, 33}, {11, 39},  //
    {14, 3},  {14, 9},  {14, 15}, {14, 21}, {14, 27}, {14, 33}, {14, 39},  //
    {17, 15}, {17, 21}, {17, 27},                                          //
    {20, 15}, {20, 21}, {20, 27},
};

bool InCentreBand(int v) { return v >= 4 && v <= 6; }

}  // namespace

void SetUpBoard() {
  int next = 0;
  for (int r = 1; r <= 9; ++r) {
    for (int c = 1; c <= 9; ++c) {
      if (!InCentreBand(r) && !InCentreBand(c)) {
        game.board[r][c] = kNoHole;
      } else if (r == 1 || r == 9 || c == 1 || c == 9) {
        game.board[r][c] = kNoHole;
      } else {
        game.board[r][c] = kPegCell;
        game.holeNumber[r][c] = kHoleNumbers[next++];
      }
    }
  }
  game.board[5][5] = kEmptyCell;

  for (int t = 1; t <= kHoleCount; ++t) {
    game.holeList[t] = kHoleNumbers[t - 1];
    game.holeState[game.holeList[t]] = kPegHole;
  }
  game.holeState[kCentreHole] = kEmptyHole;

  for (int t = 1; t <= kHoleCount; ++t) {
    game.holeScreenRow[t] = kScreenPositions[t - 1][0];
    game.holeScreenCol[t] = kScreenPositions[t - 1][1];
  }
}

bool MakeJump(int16_t source, int16_t target, int16_t row, int16_t col) {
  // The play loop tests these first; testing them again here keeps every write inside the
  // grid whoever asks (a target off the cross, such as 37 beside hole 35, is refused).
  if (source < 0 || source > 70 || target < 0 || target > 70) return false;
  if (game.holeState[source] != kPegHole || game.holeState[target] != kEmptyHole) return false;
  int dr = 0;
  int dc = 0;
  int dHole = 0;
  switch (target - source) {
    case 2:
      dc = 1;
      dHole = 1;
      break;
    case -2:
      dc = -1;
      dHole = -1;
      break;
    case 18:
      dr = 1;
      dHole = 9;
      break;
    case -18:
      dr = -1;
      dHole = -9;
      break;
    default: return false;
  }
  int16_t& middle = game.board[row + dr][col + dc];
  if (middle == kEmptyCell) return false;

  game.board[row + 2 * dr][col + 2 * dc] = kPegCell;
  middle = kEmptyCell;
  game.board[row][col] = kEmptyCell;
  game.holeState[source + dHole] = kEmptyHole;
  game.holeState[source] = kEmptyHole;
  game.holeState[target] = kPegHole;
  return true;
}

bool HasMoves() {
  // Three cells sum to 10 only when two hold pegs and one is empty; a non-empty middle then
  // means an end peg can jump over it. The kNoHole ring keeps every read inside rows/columns 1-9.
  const auto& b = game.board;
  for (int r = 2; r <= 8; ++r) {
    for (int c = 2; c <= 8; ++c) {
      if (b[r][c] != kPegCell) continue;
      for (int q = r - 1; q <= r + 1; ++q) {
        if (b[q][c - 1] + b[q][c] + b[q][c + 1] == 10 && b[q][c] != kEmptyCell) return true;
      }
      for (int p = c - 1; p <= c + 1; ++p) {
        if (b[r - 1][p] + b[r][p] + b[r + 1][p] == 10 && b[r][p] != kEmptyCell) return true;
      }
    }
  }
  return false;
}

int16_t CountPegs() {
  int16_t pegs = 0;
  for (int t = 1; t <= kHoleCount; ++t) {
    if (game.holeState[game.holeList[t]] == kPegHole) ++pegs;
  }
  game.pegsLeft = pegs;
  return pegs;
}
