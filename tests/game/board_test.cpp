// The board and move rules: the starting position, jumps, the end-of-game scan and a full
// solution, checked on both coordinate systems.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "game/board.h"
#include "testkit/solution.h"

namespace {

// Holes are numbered row by row from 1 on a 9 by 9 grid, so the number is made zero-based before
// dividing: hole 41 gives 40 / 9 + 1 = row 5 and 40 % 9 + 1 = column 5.
int RowOf(int hole) { return (hole - 1) / 9 + 1; }
int ColOf(int hole) { return (hole - 1) % 9 + 1; }

// The ascending order matters: game.holeList is compared with this list entry by entry, and
// expected peg lists are compared with pegs collected in this order.
const std::vector<int>& AllHoles() {
  static const std::vector<int> holes = {13, 14, 15, 22, 23, 24, 29, 30, 31, 32, 33, 34, 35, 38, 39, 40, 41,
                                         42, 43, 44, 47, 48, 49, 50, 51, 52, 53, 58, 59, 60, 67, 68, 69};
  return holes;
}

// Both coordinate systems describe the same position.
void ExpectInStep() {
  std::set<int> holes(AllHoles().begin(), AllHoles().end());
  for (int r = 1; r <= 9; ++r) {
    for (int c = 1; c <= 9; ++c) {
      int hole = 9 * (r - 1) + c;
      if (!holes.count(hole)) {
        EXPECT_EQ(game.board[r][c], kNoHole) << r << "," << c;
        continue;
      }
      EXPECT_EQ(game.holeNumber[r][c], hole);
      // The two arrays use their own constants, so the check is that they agree on peg and on
      // empty, not that the stored values match.
      EXPECT_EQ(game.board[r][c] == kPegCell, game.holeState[hole] == kPegHole) << hole;
      EXPECT_EQ(game.board[r][c] == kEmptyCell, game.holeState[hole] == kEmptyHole) << hole;
    }
  }
  for (int i = 0; i <= 70; ++i) {
    if (!holes.count(i)) {
      EXPECT_EQ(game.holeState[i], kNotHole) << i;
    }
  }
}

// A position holding pegs only in the given holes.
void Position(const std::vector<int>& pegs) {
  // SetUpBoard prepares everything outside the holes; the loops then overwrite both arrays hole by
  // hole. game.pegsLeft is not adjusted to the new pegs, so tests count with CountPegs.
  SetUpBoard();
  for (int hole : AllHoles()) {
    game.board[RowOf(hole)][ColOf(hole)] = kEmptyCell;
    game.holeState[hole] = kEmptyHole;
  }
  for (int hole : pegs) {
    game.board[RowOf(hole)][ColOf(hole)] = kPegCell;
    game.holeState[hole] = kPegHole;
  }
}

bool Jump(int source, int target) {
  return MakeJump(static_cast<int16_t>(source), static_cast<int16_t>(target), static_cast<int16_t>(RowOf(source)),
                  static_cast<int16_t>(ColOf(source)));
}

}  // namespace

TEST(Board, NewGameHas32PegsAndAnEmptyCentre) {
  SetUpBoard();
  ExpectInStep();
  EXPECT_EQ(CountPegs(), 32);
  EXPECT_EQ(game.pegsLeft, 32);
  EXPECT_EQ(game.holeState[kCentreHole], kEmptyHole);
  EXPECT_EQ(game.board[5][5], kEmptyCell);
  EXPECT_TRUE(HasMoves());
  for (int t = 1; t <= kHoleCount; ++t) {
    int hole = game.holeList[t];
    EXPECT_EQ(hole, AllHoles()[t - 1]);
    // Holes lie 3 screen rows and 6 columns apart: the centre, row 5 and column 5, is drawn at 3 *
    // 5 - 4 = 11 and 6 * 5 - 9 = 21.
    EXPECT_EQ(game.holeScreenRow[t], 3 * RowOf(hole) - 4) << t;
    EXPECT_EQ(game.holeScreenCol[t], 6 * ColOf(hole) - 9) << t;
  }
}

TEST(Board, ANewGameAfterAPlayedOneStartsAfresh) {
  SetUpBoard();
  ASSERT_TRUE(Jump(23, 41));
  SetUpBoard();
  ExpectInStep();
  EXPECT_EQ(CountPegs(), 32);
}

TEST(Board, TheFirstMovesAreTheFourJumpsIntoTheCentre) {
  std::set<std::pair<int, int>> legal;
  for (int s : AllHoles()) {
    for (int d : {2, -2, 18, -18}) {
      // A jump that succeeds changes the position, so each pair starts from a fresh board.
      SetUpBoard();
      int t = s + d;
      // The range test comes first because t indexes holeState and can run from 13 - 18 = -5 to 69
      // + 18 = 87.
      if (t < 0 || t > 70 || game.holeState[s] != kPegHole || game.holeState[t] != kEmptyHole) continue;
      if (Jump(s, t)) legal.insert({s, t});
    }
  }
  std::set<std::pair<int, int>> expected = {{23, 41}, {39, 41}, {43, 41}, {59, 41}};
  EXPECT_EQ(legal, expected);
}

TEST(Board, JumpsChangeExactlyThreeHoles) {
  struct Case {
    const char* name;
    std::vector<int> pegs;
    int source, target;
    bool made;
    std::vector<int> after;  // pegs afterwards
  };
  const std::vector<Case> cases = {
      {"right", {40, 41}, 40, 42, true, {42}},
      {"left", {41, 42}, 42, 40, true, {40}},
      {"down", {23, 32}, 23, 41, true, {41}},
      {"up", {59, 50}, 59, 41, true, {41}},
      {"over an empty hole", {40}, 40, 42, false, {40}},
      {"over an empty hole upwards", {59}, 59, 41, false, {59}},
      {"onto a peg", {40, 41, 42}, 40, 42, false, {40, 41, 42}},
      {"from an empty hole", {41}, 40, 42, false, {41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Position(c.pegs);
    EXPECT_EQ(Jump(c.source, c.target), c.made);
    ExpectInStep();
    std::vector<int> pegs;
    for (int hole : AllHoles()) {
      if (game.holeState[hole] == kPegHole) pegs.push_back(hole);
    }
    EXPECT_EQ(pegs, c.after);
  }
}

TEST(Board, AJumpPastTheEndOfARowIsRefused) {
  // Hole 35 is row 4, column 8; 37 would be column 10, which the cross never has.
  Position({34, 35});
  // By number alone 37 would be row 5, column 1: two past the source, yet on another row.
  EXPECT_FALSE(Jump(35, 37));
  ExpectInStep();
  EXPECT_EQ(CountPegs(), 2);
}

TEST(Board, TheGameEndsWhenNoJumpIsLeft) {
  struct Case {
    const char* name;
    std::vector<int> pegs;
    bool moves;
  };
  // With pegs on 38 to 41, 40 cannot jump over 39 because 38 is taken, but 40 over 41 reaches the
  // empty 42, so a move remains. In the top row, 13 over 14 lands on a peg and 14 over 15 would
  // leave the cross.
  const std::vector<Case> cases = {
      {"single peg", {41}, false},
      {"no pegs side by side", {13, 15, 31, 33, 35, 49, 51, 67, 69}, false},
      {"a full top row with nothing below", {13, 14, 15}, false},
      {"a pair blocked by a peg at each end", {38, 39, 40, 41}, true},
      {"two pegs in a row with room", {40, 41}, true},
      {"two pegs in a column with room", {41, 50}, true},
      {"a pair at the edge jumping inwards", {29, 30}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Position(c.pegs);
    EXPECT_EQ(HasMoves(), c.moves);
  }
}

TEST(Board, TheKnownSolutionEndsWithOnePeg) {
  SetUpBoard();
  for (size_t i = 0; i < kSolution.size(); ++i) {
    const SolutionMove& m = kSolution[i];
    ASSERT_TRUE(HasMoves()) << "before move " << i + 1;
    // These checks are fatal because each move depends on the position left by the ones before it.
    ASSERT_EQ(game.holeState[m.source], kPegHole) << "move " << i + 1;
    ASSERT_EQ(game.holeState[m.target], kEmptyHole) << "move " << i + 1;
    ASSERT_TRUE(Jump(m.source, m.target)) << "move " << i + 1;
    // The first move, i = 0, leaves 32 - 1 = 31 pegs, and each later jump removes one more.
    EXPECT_EQ(CountPegs(), 31 - static_cast<int>(i));
  }
  ExpectInStep();
  EXPECT_EQ(CountPegs(), 1);
  EXPECT_EQ(game.holeState[kCentreHole], kPegHole);
  EXPECT_FALSE(HasMoves());
}
