// The piece-by-piece redraws against a fresh draw: after whole games played over a real line,
// the caller's screen (libvterm) must show, cell by cell with its colours, what one draw of the
// final position shows. One table guards every path that redraws only part of the board (the
// jump, the cancels, the picked peg's blink, the quit question's wipe, the counters) without
// restating their bytes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "door/session.h"
#include "game/board.h"
#include "game/flow.h"
#include "game/screen.h"
#include "testkit/scripted_caller.h"
#include "testkit/session_fixture.h"
#include "testkit/solution.h"
#include "testkit/terminal.h"

namespace {

// The keys that walk the cursor from hole `at` and press Enter on each hole of each try in
// turn; `at` ends on the last hole pressed.
std::string Presses(int& at, std::initializer_list<std::vector<int>> tries) {
  std::string keys;
  for (const std::vector<int>& holes : tries) {
    for (int hole : holes) {
      keys += CursorKeys(at, hole) + "\r";
      at = hole;
    }
  }
  return keys;
}

struct Game {
  const char* name;
  std::vector<ScriptStep> script;
  int pegsLeft;
};

std::vector<Game> Games() {
  std::vector<Game> games;
  games.push_back({"the known solution", {{"Remaining =", SolutionKeys()}}, 1});
  games.push_back({"a short game", {{"Remaining =", ShortGameKeys()}}, 26});

  // The short game with a cancel of every kind between its jumps. The cancelled sources are
  // holes no later jump or cursor redraws, so each cancel's own redraw is what is checked.
  int at = 41;
  std::string keys = Presses(at, {
                                     {41},      // Enter on the empty centre
                                     {23, 23},  // a picked peg chosen again
                                     {22, 24},  // a target holding a peg
                                     {49, 22},  // a target three holes away
                                     {59, 41},  // jump
                                     {60, 50},  // an empty target not in line
                                     {32, 50},  // jump
                                     {50, 32},  // a jump over the hole the last jump emptied
                                     {14, 32},  // jump
                                     {43, 41},  // jump
                                     {40, 42},  // jump
                                     {38, 40},  // jump
                                 });
  games.push_back({"a game with cancels", {{"Remaining =", "7x\x1b" + keys}}, 26});

  // The short game with the quit question, answered no, between two jumps.
  at = 41;
  std::string before = Presses(at, {{59, 41}, {32, 50}});
  std::string after = Presses(at, {{14, 32}, {43, 41}, {40, 42}, {38, 40}});
  games.push_back(
      {"a quit answered no", {{"Remaining =", before + "Q"}, {"wish to quit", "N", true}, {"\x1b[23;1H", after}}, 26});
  return games;
}

}  // namespace

TEST(GameRedraw, WholeGamesLeaveTheScreenAFreshDrawShows) {
  for (const Game& g : Games()) {
    SCOPED_TRACE(g.name);
    DoorLineSession s;
    SetGameIdentity();
    GameReset();
    flow.creditBbsName = CreditNameFor(door.bbsName);
    ScriptedCaller caller(s.caller->fd, g.script);
    EXPECT_EQ(RunUntilExit(PlayOneGame), -1);  // the game ran to its end
    EXPECT_EQ(caller.StepsDone(), g.script.size());
    const std::string played = caller.Finish();
    ASSERT_EQ(game.pegsLeft, g.pegsLeft);
    ASSERT_FALSE(HasMoves());

    Terminal shown(24, 80, false);
    shown.Feed(played);
    // The sysop's screen followed the same redraws.
    EXPECT_EQ(FirstDifference(shown), "");

    DrawGameScreen();
    Terminal fresh(24, 80, false);
    fresh.Feed(s.Received());
    EXPECT_EQ(FirstDifference(shown, fresh), "");
  }
}
