// The peg-solitaire position on the English 33-hole cross and its rules. No I/O.
#pragma once
#include <array>
#include <cstdint>

// [SECTION] Cell codes
// The codes of `board`, by grid cell; the end-of-game scan relies on two pegs and an empty
// hole being the only three cells that add up to ten.
constexpr int16_t kNoHole = -5;    // outside the cross (and the ring around it)
constexpr int16_t kEmptyCell = 0;  // a hole without a peg
constexpr int16_t kPegCell = 5;    // a hole with a peg
// The codes of `holeState`, by hole number.
constexpr int16_t kPegHole = -7;    // a hole with a peg
constexpr int16_t kEmptyHole = -3;  // a hole without a peg
constexpr int16_t kNotHole = 0;     // a number that is no hole of the cross
// The holes of the cross, and the one left empty at the start.
constexpr int kHoleCount = 33;
constexpr int16_t kCentreHole = 41;

// The game's own globals: the position in two coordinate systems kept in step.
struct GameBoard {
  std::array<std::array<int16_t, 10>, 10> board{};       // [r][c], 1-9: kNoHole, kEmptyCell or kPegCell
  std::array<std::array<int16_t, 10>, 10> holeNumber{};  // hole number of each hole cell
  std::array<int16_t, 71> holeState{};                   // by hole number: kPegHole, kEmptyHole or kNotHole
  std::array<int16_t, 34> holeList{};                    // 1-33: hole numbers in reading order
  std::array<int16_t, 34> holeScreenRow{};               // 1-33: screen row of each hole's centre
  std::array<int16_t, 34> holeScreenCol{};               // 1-33: screen column of each hole's centre
  int16_t pegsLeft = 0;
};

// The position.
extern GameBoard game;

// Builds the starting position: 32 pegs, the centre hole (41) empty.
void SetUpBoard();
// Carries out the jump from hole `source` (at grid row, col) to `target`; false (nothing
// changed) when the middle hole holds no peg.
bool MakeJump(int16_t source, int16_t target, int16_t row, int16_t col);
// Whether at least one legal jump is left.
bool HasMoves();
// Counts the pegs into pegsLeft and returns it.
int16_t CountPegs();
