// A score folder shared by several hosts: just after one node's save, another host's view of the
// folder can show the replaced table, no table at all, one that is not whole yet, or the lock
// file's note from before that save. A node that holds the lock reads until it sees the table
// the last save noted in the lock file, for a bounded time, and a table changed by hand is taken
// after that time, once. On a local disk every read shows the latest table, and nothing waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "door/session.h"
#include "platform/lock.h"
#include "score_fixture.h"
#include "scores/scorefile.h"
#include "scores/scorerecord.h"
#include "scores/scoretable.h"

namespace {

// What the folder shows after BOB's game was saved.
enum class Shows { OldTable, NoTable, OldNote, HandEdited };

struct LateTable {
  const char* name;
  Shows shows;
  bool savedReturns;   // the saved table (or note) is put back 300 ms later
  double atLeastSecs;  // how long the read must have waited
  double belowSecs;    // and less than this
  const char* leader;  // the first entry's name once read
};

double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Counts every lock as one on a folder other hosts share while it lives (made after the
// fixture's fresh session, which puts the lock back to local).
struct AsShared {
  AsShared() { FileLockAssumeShared(true); }
  ~AsShared() { FileLockAssumeShared(false); }
};

class SharedFolder : public ::testing::TestWithParam<LateTable> {};

const std::string kHandTable = CrLfLines(ScoreFileLines({.entries = {"1,SYSOP,,,,,0,,1,01-01-2027"}}));

// Each case: CAROL's game and BOB's are saved, then the folder shows something else for a while; ALICE's
// table read and her save must see BOB's game (or, for a table edited by hand, the edit).
TEST_P(SharedFolder, ALockedReadWaitsForTheNotedTable) {
  const LateTable& c = GetParam();
  for (const bool saving : {false, true}) {
    ScoreFolder folder;
    AsShared shared;
    folder.Write({.entries = {}});
    const std::string before = ReadFile(folder.scorePath);
    const std::string lockPath = folder.dir / "VOLTARI.LCK";
    door.callerName = "CAROL";
    scores.gameScore = 7;
    scores.gamesPlayed = 1;
    RecordScoreUpdate();
    const std::string oldNote = ReadFile(lockPath);
    door.callerName = "BOB";
    scores.gameScore = 5;
    RecordScoreUpdate();
    const std::string saved = ReadFile(folder.scorePath);
    const std::string savedNote = ReadFile(lockPath);
    const std::string aside = folder.dir / "SAVED.SCR";
    if (c.shows != Shows::OldNote) {
      ASSERT_EQ(std::rename(folder.scorePath.c_str(), aside.c_str()), 0);
    }
    if (c.shows == Shows::OldTable) WriteFile(folder.scorePath, before);
    if (c.shows == Shows::HandEdited) WriteFile(folder.scorePath, kHandTable);
    // The note is rewritten in place, as a save does.
    if (c.shows == Shows::OldNote) WriteFile(lockPath, oldNote);
    std::thread late([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (!c.savedReturns) return;
      if (c.shows == Shows::OldNote) {
        WriteFile(lockPath, savedNote);
      } else {
        std::rename(aside.c_str(), folder.scorePath.c_str());
      }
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
    EXPECT_LT(waited, c.belowSecs) << c.name << (saving ? " (save)" : " (read)");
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

// The note shown late is read again with the table: the read ends when the saved note shows,
// not when the whole wait has run out.
INSTANTIATE_TEST_SUITE_P(Cases, SharedFolder,
                         ::testing::Values(LateTable{"OldTableThenSaved", Shows::OldTable, true, 0.3, 1.5, "5,BOB"},
                                           LateTable{"NoTableThenSaved", Shows::NoTable, true, 0.3, 1.5, "5,BOB"},
                                           LateTable{"OldNoteThenSaved", Shows::OldNote, true, 0.3, 1.5, "5,BOB"},
                                           LateTable{"EditedByHand", Shows::HandEdited, false, 2.0, 3.5, "1,SYSOP"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A table edited by hand costs the wait once: the read that takes it notes it, and every read
// and save after that is quick. The note still guards what it guarded: once a save has written
// a newer table, the edited one shown late is waited out like any old table.
TEST(SharedFolderNote, ATableEditedByHandWaitsOnce) {
  ScoreFolder folder;
  AsShared shared;
  folder.Write({.entries = {}});
  door.callerName = "BOB";
  scores.gameScore = 5;
  scores.gamesPlayed = 1;
  RecordScoreUpdate();
  WriteFile(folder.scorePath, kHandTable);
  double start = Seconds();
  LoadScores(folder.scorePath);
  EXPECT_GE(Seconds() - start, 2.0) << "the first read of the edit waits";
  EXPECT_EQ(scores.scoreList[1].rfind("1,SYSOP,", 0), 0u);
  for (int read = 0; read < 3; ++read) {
    start = Seconds();
    LoadScores(folder.scorePath);
    EXPECT_LT(Seconds() - start, 1.0) << "read " << read + 2 << " after the edit";
  }
  EXPECT_EQ(ReadFile(folder.scorePath), kHandTable) << "the table's bytes stay as the sysop wrote them";
  start = Seconds();
  door.callerName = "ALICE";
  scores.gameScore = 9;
  RecordScoreUpdate();
  EXPECT_LT(Seconds() - start, 1.0) << "the save after the edit";
  const std::string saved = ReadFile(folder.scorePath);
  EXPECT_NE(saved.find(",SYSOP,"), std::string::npos);
  EXPECT_NE(saved.find(",ALICE,"), std::string::npos);

  const std::string aside = folder.dir / "SAVED.SCR";
  ASSERT_EQ(std::rename(folder.scorePath.c_str(), aside.c_str()), 0);
  WriteFile(folder.scorePath, kHandTable);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::rename(aside.c_str(), folder.scorePath.c_str());
  });
  start = Seconds();
  LoadScores(folder.scorePath);
  const double waited = Seconds() - start;
  late.join();
  EXPECT_GE(waited, 0.3) << "the edited table, shown after a newer save, was taken";
  EXPECT_NE(ReadFile(folder.scorePath).find(",ALICE,"), std::string::npos);
}

// On a local disk no cache shows an old table: a table other than the noted one (the sysop's,
// or one put back from a copy) is taken at once, by reads and saves.
TEST(SharedFolderNote, OnALocalDiskAnEditedTableIsTakenAtOnce) {
  ScoreFolder folder;
  folder.Write({.entries = {}});
  door.callerName = "BOB";
  scores.gameScore = 5;
  scores.gamesPlayed = 1;
  RecordScoreUpdate();
  WriteFile(folder.scorePath, kHandTable);
  double start = Seconds();
  LoadScores(folder.scorePath);
  EXPECT_LT(Seconds() - start, 1.0);
  EXPECT_EQ(scores.scoreList[1].rfind("1,SYSOP,", 0), 0u);
  WriteFile(folder.scorePath, kHandTable);
  start = Seconds();
  door.callerName = "ALICE";
  scores.gameScore = 9;
  RecordScoreUpdate();
  EXPECT_LT(Seconds() - start, 1.0);
  EXPECT_NE(ReadFile(folder.scorePath).find(",SYSOP,"), std::string::npos);
}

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
