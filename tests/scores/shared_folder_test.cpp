// A score folder shared by several hosts: just after one node's save, another host's view of the
// folder can show the replaced table, no table at all, or one that is not whole yet. A node that
// holds the lock reads until it sees the table the last save noted in the lock file, for a
// bounded time, and a table changed by hand is taken after that time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "door/session.h"
#include "platform/lock.h"
#include "score_fixture.h"
#include "scores/scorefile.h"
#include "scores/scoretable.h"

namespace {

// What the folder shows after the saved table was put aside.
enum class Shows { OldTable, NoTable, HandEdited };

struct LateTable {
  const char* name;
  Shows shows;
  bool savedTableReturns;  // the saved table is put back 300 ms later
  double atLeastSecs;      // how long the read must have waited
  const char* leader;      // the first entry's name once read
};

class SharedFolder : public ::testing::TestWithParam<LateTable> {};

double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Each case: BOB's game is saved, then the folder shows something else for a while; ALICE's
// table read and her save must see BOB's game (or, for a table edited by hand, the edit).
TEST_P(SharedFolder, ALockedReadWaitsForTheNotedTable) {
  const LateTable& c = GetParam();
  for (const bool saving : {false, true}) {
    ScoreFolder folder;
    folder.Write({.entries = {}});
    const std::string before = ReadFile(folder.scorePath);
    door.callerName = "BOB";
    scores.gameScore = 5;
    scores.gamesPlayed = 1;
    RecordScoreUpdate();
    const std::string saved = ReadFile(folder.scorePath);
    const std::string aside = folder.dir / "SAVED.SCR";
    ASSERT_EQ(std::rename(folder.scorePath.c_str(), aside.c_str()), 0);
    if (c.shows == Shows::OldTable) WriteFile(folder.scorePath, before);
    if (c.shows == Shows::HandEdited)
      WriteFile(folder.scorePath, CrLfLines(ScoreFileLines({.entries = {"1,SYSOP,,,,,0,,1,01-01-2027"}})));
    std::thread late([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (c.savedTableReturns) std::rename(aside.c_str(), folder.scorePath.c_str());
    });
    const double start = Seconds();
    if (saving) {
      door.callerName = "ALICE";
      scores.gameScore = 9;
      RecordScoreUpdate();
    } else {
      LoadScores(folder.scorePath);
    }
    const double waited = Seconds() - start;
    late.join();
    EXPECT_GE(waited, c.atLeastSecs) << c.name << (saving ? " (save)" : " (read)");
    EXPECT_LT(waited, c.atLeastSecs + 1.5) << c.name << (saving ? " (save)" : " (read)");
    LoadScores(folder.scorePath);
    ASSERT_GE(scores.scoreCount, 1) << c.name;
    EXPECT_EQ(scores.scoreList[1].substr(0, scores.scoreList[1].find(',', 2)), std::string(c.leader)) << c.name;
    if (saving) {
      EXPECT_NE(ReadFile(folder.scorePath).find(",ALICE,"), std::string::npos) << c.name;
    } else if (c.shows != Shows::HandEdited) {
      EXPECT_EQ(ReadFile(folder.scorePath), saved) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedFolder,
                         ::testing::Values(LateTable{"OldTableThenSaved", Shows::OldTable, true, 0.3, "5,BOB"},
                                           LateTable{"NoTableThenSaved", Shows::NoTable, true, 0.3, "5,BOB"},
                                           LateTable{"EditedByHand", Shows::HandEdited, false, 2.0, "1,SYSOP"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The note lives in the lock file alone, one CR LF line naming the save's generation; the score
// file keeps its twenty lines.
TEST(SharedFolderNote, EachSaveCountsUpInTheLockFile) {
  ScoreFolder folder;
  folder.Write({.entries = {}});
  door.callerName = "BOB";
  scores.gamesPlayed = 1;
  for (int game = 1; game <= 3; ++game) {
    scores.gameScore = game;
    RecordScoreUpdate();
    const std::string note = ReadFile(folder.dir / "VOLTARI.LCK");
    EXPECT_EQ(note.rfind("VOLTARI SCORES " + std::to_string(game) + " ", 0), 0u) << note;
    EXPECT_EQ(note.substr(note.size() - 2), "\r\n");
  }
  const std::string table = ReadFile(folder.scorePath);
  EXPECT_EQ(table.find("VOLTARI SCORES"), std::string::npos);
  EXPECT_EQ(SplitCrLf(table).size(), 20u);
}

}  // namespace
