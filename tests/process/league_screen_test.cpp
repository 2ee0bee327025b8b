// The league in the real door: with a league file in the door's folder the score screen is
// followed by the offer of the league table, which shows other boards' names as text; without
// one the door's output and files are what they always were.
#include <gtest/gtest.h>

#include <algorithm>

#include "door_process.h"
#include "league/leaguedata.h"
#include "league/leaguerun.h"
#include "league/leaguesign.h"

namespace {

// Types `key` until the screen shows `text` (the door throws away keys typed before it reads).
bool KeyUntil(Node& n, std::string_view key, std::string_view text) {
  for (int tries = 0; tries < 50; ++tries) {
    n.Type(key);
    if (n.WaitForScreen(text, 0.2)) return true;
  }
  return false;
}

// Board 2 of league 7 in the installation's folder, with a coordinator (board 1) on the roster
// whose name and players' names carry colour codes, and a league table holding their games.
void JoinLeague(const Installation& inst) {
  LeagueRun run;
  run.out = std::fopen((inst.Path("ROSTER.TXT")).c_str(), "w");
  run.folder = inst.dir.path;
  ASSERT_EQ(LeagueMain({"init", "--board", "2", "--league", "7", "--address", "21:1/2", "--name", "Board Two",
                        "--inbound", inst.dir.path, "--outbound", inst.dir.path},
                       run),
            0);
  std::fclose(run.out);
  std::string secret, pub;
  ASSERT_TRUE(MakeKeyPair(secret, pub));
  RosterBoard one{1, {}, pub, "@X4FRed@X07 Board One"};
  ParseFtnAddress("21:1/1", one.address);
  WriteFile(inst.Path("ROSTER.TXT"), ReadFile(inst.Path("ROSTER.TXT")) + RosterLine(one) + "\n");
  LeagueTable t;
  t.league = 7;
  t.boards[1] = {4, 1800000000, {{2, "2027-01-02", "@X1EYELLOW ON BLUE"}, {7, "2027-01-01", "Zo\x89 Far Away"}}};
  WriteFile(inst.Path("LEAGUE.TBL"), FormatLeagueTable(t));
}

// Plays the short game, looks at the local score screen and answers the questions after it.
void PlayAndLookAtScores(Node& n, bool league, char leagueAnswer) {
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  ASSERT_TRUE(n.Answer("N"));
  ASSERT_TRUE(n.WaitForScreen("Press (S) for scores.")) << n.Screen();
  n.TypeSlowly(ShortGameKeys());
  ASSERT_TRUE(n.WaitForScreen("Would you like to see the scores (Y/n)")) << n.Screen();
  ASSERT_TRUE(n.Answer("Y"));
  ASSERT_TRUE(n.WaitForScreen("to continue")) << n.Screen();
  if (league) {
    ASSERT_TRUE(KeyUntil(n, " ", "Would you like to see the league table (Y/n)")) << n.Screen();
    ASSERT_TRUE(n.Answer(std::string(1, leagueAnswer)));
    if (leagueAnswer == 'N') {
      ASSERT_TRUE(n.WaitForScreen("Do you want to play again (Y/n)")) << n.Screen();
    }
  } else {
    ASSERT_TRUE(KeyUntil(n, " ", "Do you want to play again (Y/n)")) << n.Screen();
  }
}

std::string DigitsMasked(std::string s) {
  std::replace_if(
      s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }, '#');
  return s;
}

TEST(LeagueScreen, ShowsOtherBoardsAsTextWithinEightyColumns) {
  Installation inst;
  WriteDoorSys(inst, "ANNA LOCAL");
  JoinLeague(inst);
  Node n;
  n.Start(inst, Remote());
  PlayAndLookAtScores(n, true, 'Y');
  ASSERT_TRUE(n.WaitForScreen("T H E   V O L T A R I   L E A G U E")) << n.Screen();
  const std::string screen = n.Screen();
  // The codes a board or a player put in a name are shown as the text they are.
  EXPECT_NE(screen.find("1. @x1EYELLOW ON BLUE"), std::string::npos) << screen;
  EXPECT_NE(screen.find("@x4FRed@x07 Board One"), std::string::npos) << screen;
  EXPECT_NE(screen.find("League 7: 1 board"), std::string::npos) << screen;
  for (int row = 1; row <= 24; ++row) {
    std::string r = n.Row(row);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    EXPECT_LT(r.size(), 80u) << "row " << row << ": " << r;
  }
  ASSERT_TRUE(KeyUntil(n, " ", "Do you want to play again (Y/n)")) << n.Screen();
  ASSERT_TRUE(n.Answer("N"));
  EXPECT_EQ(n.WaitExit(), 0);
  EXPECT_EQ(n.Stderr(), "");
}

// The same session with and without a league file: the one with none is the other with the
// league question taken out, and leaves no league file behind.
TEST(LeagueScreen, WithoutALeagueFileNothingChanges) {
  Installation plain, league;
  WriteDoorSys(plain, "BOB");
  WriteDoorSys(league, "BOB");
  JoinLeague(league);
  Node a, b;
  a.Start(plain, Remote());
  PlayAndLookAtScores(a, false, 'N');
  b.Start(league, Remote());
  PlayAndLookAtScores(b, true, 'N');
  for (Node* n : {&a, &b}) {
    ASSERT_TRUE(n->Answer("N"));
    EXPECT_EQ(n->WaitExit(), 0);
  }
  // From the score question on (the game screen before it shows the minutes left as the clock
  // turns): the session without a league file is the other with the league question taken out.
  const std::string ta = DigitsMasked(a.Text());
  const std::string tb = DigitsMasked(b.Text());
  const size_t scoresA = ta.find("Would you like to see the scores");
  const size_t scoresB = tb.find("Would you like to see the scores");
  const size_t question = tb.find("Would you like to see the league table");
  ASSERT_NE(scoresA, std::string::npos);
  ASSERT_NE(scoresB, std::string::npos);
  ASSERT_NE(question, std::string::npos);
  const size_t againA = ta.find("Do you want to play again", scoresA);
  const size_t againB = tb.find("Do you want to play again", question);
  ASSERT_NE(againA, std::string::npos);
  ASSERT_NE(againB, std::string::npos);
  auto trimmed = [](std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  EXPECT_EQ(trimmed(ta.substr(scoresA, againA - scoresA)), trimmed(tb.substr(scoresB, question - scoresB)));
  EXPECT_EQ(ta.substr(againA), tb.substr(againB));
  EXPECT_EQ(ta.find("league"), std::string::npos);
  // Which files the door wrote: the same as ever, none of the league's.
  std::vector<std::string> after = plain.Files();
  for (const std::string& f : after) EXPECT_FALSE(f.starts_with("LEAGUE")) << f;
  std::vector<std::string> leagueAfter = league.Files();
  std::erase_if(leagueAfter, [](const std::string& f) { return f.starts_with("LEAGUE") || f == "ROSTER.TXT"; });
  EXPECT_EQ(after, leagueAfter);
  EXPECT_EQ(ReadFile(plain.Path("VOLTARI.BUL")).size(), ReadFile(league.Path("VOLTARI.BUL")).size());
}

}  // namespace
