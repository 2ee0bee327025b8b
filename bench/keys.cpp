#include "keys.h"

#include <array>

namespace {

// A 31-move solution of the English cross as pairs of hole numbers (row-major on a 9x9 grid,
// the centre 41), and the keypad digits that walk the cursor between holes.
struct Move {
  int source;
  int target;
};
constexpr std::array<Move, 31> kSolution = {{
    {23, 41}, {30, 32}, {13, 31}, {15, 13}, {32, 30}, {29, 31}, {33, 15}, {35, 33},
    {40, 22}, {13, 31}, {38, 40}, {40, 22}, {42, 40}, {44, 42}, {42, 24}, {15, 33},
    {49, 31}, {22, 40}, {47, 49}, {50, 48}, {60, 42}, {53, 51}, {67, 49}, {40, 58},
    {69, 67}, {67, 49}, {48, 50}, {50, 52}, {33, 51}, {52, 50}, {59, 41},
}};

// Along the row when both holes share it, else the column first on the middle band (rows 4-6
// hold every column), then the row.
std::string CursorKeys(int from, int to) {
  int r = (from - 1) / 9 + 1, c = (from - 1) % 9 + 1;
  const int tr = (to - 1) / 9 + 1, tc = (to - 1) % 9 + 1;
  std::string keys;
  auto stepRow = [&](int target) {
    for (; r != target; r += r < target ? 1 : -1) keys += r < target ? '2' : '8';
  };
  if (c != tc) {
    if (r != tr) stepRow(r < 4 ? 4 : (r > 6 ? 6 : r));
    for (; c != tc; c += c < tc ? 1 : -1) keys += c < tc ? '6' : '4';
  }
  stepRow(tr);
  return keys;
}

}  // namespace

std::string SolutionKeys() {
  std::string keys;
  int at = 41;
  for (const Move& m : kSolution) {
    keys += CursorKeys(at, m.source) + "\r" + CursorKeys(m.source, m.target) + "\r";
    at = m.target;
  }
  return keys;
}

