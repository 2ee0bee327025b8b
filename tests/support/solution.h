// A known 31-move solution of the English cross (it ends with one peg, in the centre hole)
// and a short game that ends with no jump left, as pairs of hole numbers, and the keys a caller
// types to play them (or any list of jumps) from the centre cursor.
#pragma once
#include <array>
#include <string>
#include <utility>
#include <vector>

struct SolutionMove {
  int source;
  int target;
};

inline constexpr std::array<SolutionMove, 31> kSolution = {{
    {23, 41}, {30, 32}, {13, 31}, {15, 13}, {32, 30}, {29, 31}, {33, 15}, {35, 33}, {40, 22}, {13, 31}, {38, 40},
    {40, 22}, {42, 40}, {44, 42}, {42, 24}, {15, 33}, {49, 31}, {22, 40}, {47, 49}, {50, 48}, {60, 42}, {53, 51},
    {67, 49}, {40, 58}, {69, 67}, {67, 49}, {48, 50}, {50, 52}, {33, 51}, {52, 50}, {59, 41},
}};

// Keypad digits that walk the cursor from hole `from` to hole `to` over the cross: along the
// row when both share it, else the column first on the middle band (rows 4-6 hold every
// column), then the row.
inline std::string CursorKeys(int from, int to) {
  int r = (from - 1) / 9 + 1, c = (from - 1) % 9 + 1;
  const int tr = (to - 1) / 9 + 1, tc = (to - 1) % 9 + 1;
  std::string keys;
  auto stepRow = [&](int target) {
    while (r != target) {
      keys += r < target ? '2' : '8';
      r += r < target ? 1 : -1;
    }
  };
  if (c != tc) {
    if (r != tr) stepRow(r < 4 ? 4 : (r > 6 ? 6 : r));
    while (c != tc) {
      keys += c < tc ? '6' : '4';
      c += c < tc ? 1 : -1;
    }
  }
  stepRow(tr);
  return keys;
}

// The keys that play `jumps` (source and target holes) from the centre cursor: walk to the
// peg, Enter, walk to the target, Enter.
inline std::string GameKeys(const std::vector<std::pair<int, int>>& jumps) {
  std::string keys;
  int at = 41;
  for (const auto& [source, target] : jumps) {
    keys += CursorKeys(at, source) + "\r" + CursorKeys(source, target) + "\r";
    at = target;
  }
  return keys;
}

// Every key of the solution from the centre cursor.
inline std::string SolutionKeys() {
  std::vector<std::pair<int, int>> jumps;
  for (const SolutionMove& m : kSolution) jumps.emplace_back(m.source, m.target);
  return GameKeys(jumps);
}

// A short game: six jumps that leave 26 pegs and no jump.
inline const std::vector<std::pair<int, int>> kShortGame = {{59, 41}, {32, 50}, {14, 32}, {43, 41}, {40, 42}, {38, 40}};
// Its keys from the centre cursor.
inline std::string ShortGameKeys() { return GameKeys(kShortGame); }
