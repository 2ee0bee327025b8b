// Many nodes on one score file: separate processes recording games at the same moment, and
// a process killed in the middle of a save.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "door/session.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "score_fixture.h"
#include "scores/scorefile.h"
#include "scores/scorerecord.h"
#include "scores/scoretable.h"
#include "util/rt_error.h"

namespace {

constexpr int kNodes = 40;

// Runs the locked record of one game in a child process; exit status 0 when it worked.
pid_t StartNode(const int gate[2], const std::string& name, double score) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  close(gate[1]);
  char go;
  int status = 1;
  if (read(gate[0], &go, 1) == 0) {
    try {
      door.callerName = name;
      scores.gameScore = score;
      scores.gamesPlayed = 1;
      RecordScoreUpdate();
      status = 0;
    } catch (const DoorRuntimeError& e) {
      status = e.code;  // the run-time error's code tells why the node failed
    } catch (const DoorProcessEnd&) {
      status = 3;
    }
  }
  _exit(status);
}

// A whole score file: 20 CR LF lines whose table holds `count` entries.
void ExpectWholeFile(const ScoreFolder& folder) {
  const std::string bytes = ReadFile(folder.scorePath);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  std::vector<std::string> lines = SplitCrLf(bytes);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[19], "See you soon");
  LoadScores(folder.scorePath);
}

TEST(ManyNodes, NoUpdateIsLost) {
  ScoreFolder folder;
  folder.Write({.entries = {}, .plainBulletin = folder.dir / "PLAIN.BLT", .colorBulletin = folder.dir / "COLOR.BLT"});
  FileLockSetWait(120);
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  // Distinct callers with distinct scores in a shuffled order, so the best twelve are known.
  std::vector<pid_t> pids;
  for (int i = 0; i < kNodes; ++i) {
    const int score = (i * 17) % kNodes + 1;
    pids.push_back(StartNode(gate, "NODE " + std::to_string(score), score));
    ASSERT_GT(pids.back(), 0);
  }
  close(gate[1]);  // every node starts at once
  close(gate[0]);
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "node " << pid;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "node " << pid;
  }

  ExpectWholeFile(folder);
  EXPECT_EQ(scores.scoreCount, 12);
  for (int p = 1; p <= 12; ++p) {
    EXPECT_EQ(scores.scoreList[p].substr(0, scores.scoreList[p].find(",,")),
              std::to_string(p) + ",NODE " + std::to_string(p));
  }
  std::vector<std::string> bulletin = SplitCrLf(ReadFile(folder.dir / "PLAIN.BLT"));
  ASSERT_EQ(bulletin.size(), 23u);
  EXPECT_EQ(bulletin[9].find("NODE 1 "), 22u);
  EXPECT_EQ(bulletin[20].find("NODE 12 "), 22u);
}

// A lock file removed again and again while twelve nodes record: a node holding the lock on the
// removed file and one that made and locked the new one must not both save what they read.
TEST(ManyNodes, LockFileRemovedMeanwhileLosesNoGame) {
  constexpr int kRecorders = 12;
  for (int round = 0; round < 8; ++round) {
    ScoreFolder folder;
    folder.Write({.entries = {}});
    FileLockSetWait(120);
    const std::string lockPath = ScoreLockPath(folder.scorePath);
    const pid_t remover = fork();
    ASSERT_GE(remover, 0);
    if (remover == 0) {
      const timespec pause{0, 2 * 1000 * 1000};
      for (;;) {
        unlink(lockPath.c_str());
        nanosleep(&pause, nullptr);
      }
    }
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int i = 1; i <= kRecorders; ++i) {
      pids.push_back(StartNode(gate, "NODE " + std::to_string(i), i));
      ASSERT_GT(pids.back(), 0);
    }
    close(gate[1]);
    close(gate[0]);
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << " node " << pid;
    }
    kill(remover, SIGKILL);
    ASSERT_EQ(waitpid(remover, nullptr, 0), remover);

    ExpectWholeFile(folder);
    ASSERT_EQ(scores.scoreCount, kRecorders) << "round " << round;
    for (int p = 1; p <= kRecorders; ++p) {
      EXPECT_EQ(scores.scoreList[p].substr(0, scores.scoreList[p].find(",,")),
                std::to_string(p) + ",NODE " + std::to_string(p))
          << "round " << round;
    }
  }
}

TEST(ManyNodes, KilledMidSaveLeavesAWholeFile) {
  ScoreFolder folder;
  folder.Write({.onePerCaller = 0, .plainBulletin = folder.dir / "PLAIN.BLT"});
  for (int round = 0; round < 8; ++round) {
    int saved[2];
    ASSERT_EQ(pipe(saved), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(saved[0]);
      door.callerName = "LOOPER";
      for (int game = 0;; ++game) {
        scores.gameScore = 1 + game % 30;
        scores.gamesPlayed = 1;
        try {
          RecordScoreUpdate();
        } catch (const DoorRuntimeError& e) {
          _exit(e.code);
        } catch (const DoorProcessEnd&) {
          _exit(3);
        }
        if (write(saved[1], "s", 1) != 1) _exit(3);
      }
    }
    close(saved[1]);
    // Kill after a growing number of completed saves, so the kill lands at different points.
    char buf;
    for (int n = 0; n <= round * 3; ++n) ASSERT_EQ(read(saved[0], &buf, 1), 1);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(saved[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

    ExpectWholeFile(folder);
    EXPECT_GE(scores.scoreCount, 1);
    EXPECT_LE(scores.scoreCount, 12);
    EXPECT_EQ(SplitCrLf(ReadFile(folder.dir / "PLAIN.BLT")).size(), 23u);
  }
}

}  // namespace
