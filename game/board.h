// The peg-solitaire position on the English 33-hole cross and its rules. No I/O.
#pragma once
#include <array>
#include <cstdint>

// The game's own globals: the position in two coordinate systems kept in step.
struct GameBoard {
  std::array<std::array<int16_t, 10>, 10> board{};       // [r][c], 1-9: -5 no hole, 0 empty, 5 peg
  std::array<std::array<int16_t, 10>, 10> holeNumber{};  // hole number of each hole cell
  std::array<int16_t, 71> holeState{};                   // by hole number: -7 peg, -3 empty, 0 not a hole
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
