// The score file's faults through the real door: an I/O error on the locked read of a shared
// folder, a note the lock file does not take after the table was saved, a score file that is
// a folder or a FIFO beside its lock file, and a caller who hangs up while another node holds
// the score lock. Faults the files cannot be made to show are preloaded (fault_shim.cc).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "door_process.h"

namespace {

// The fault shim preloaded into the door, with the settings given (ASan, when the door has it,
// is told that a library loaded before it is meant to be).
LaunchOptions WithFaults(std::map<std::string, std::string> faults) {
  LaunchOptions o = Remote();
  o.env = std::move(faults);
  o.env["LD_PRELOAD"] = VOLTARI_FAULT_SHIM;
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  return o;
}

// Plays the short game to its end and answers the questions after it; true when the caller
// was asked whether to see the scores (the game told as saved) and the door then ended with 0.
bool PlaysAndRecords(Node& door) {
  if (!door.Answer("instructions", 'N', 30) || !door.WaitForText("for scores", 30)) return false;
  door.TypeSlowly(ShortGameKeys());
  return door.Answer("see the scores", 'N', 30) && door.Answer("play again", 'N', 30) && door.WaitExit(30) == 0;
}

std::vector<std::string> ErrorLog(const Installation& folder) {
  const std::string path = folder.Path("BRISTOK.ERR");
  return std::filesystem::exists(path) ? SplitCrLf(ReadFile(path)) : std::vector<std::string>{};
}

// Just after a server of a shared folder comes back, the locked read can fail with EIO; it is
// read again, as a stale handle is, and the game goes on.
TEST(ScoreFaults, AnIoErrorOnTheLockedReadOfASharedFolderIsReadAgain) {
  Installation folder;
  WriteDoorSys(folder, "EIO CALLER");
  Node door;
  door.Start(folder, WithFaults({{"VOLTARI_FAULT_SHARED", "1"}, {"VOLTARI_FAULT_READ_EIO", "VOLTARI.SCR:3"}}));
  EXPECT_TRUE(PlaysAndRecords(door)) << door.Text() << door.Stderr();
  EXPECT_TRUE(ErrorLog(folder).empty()) << ErrorLog(folder)[0];
  EXPECT_NE(ReadFile(folder.Path("VOLTARI.SCR")).find(",EIO CALLER,"), std::string::npos);
}

// The note is written after the new table is in place: when it cannot be, the game is still
// told as saved, the bulletins are still written, one line is logged, and the next save writes
// the note right.
TEST(ScoreFaults, ANoteTheLockFileDoesNotTakeLeavesTheGameSaved) {
  Installation folder;
  WriteDoorSys(folder, "FIRST CALLER");
  {
    Node door;
    door.Start(folder, WithFaults({{"VOLTARI_FAULT_PWRITE_EIO", "VOLTARI.LCK"}}));
    EXPECT_TRUE(PlaysAndRecords(door)) << door.Text() << door.Stderr();
  }
  EXPECT_NE(ReadFile(folder.Path("VOLTARI.SCR")).find(",FIRST CALLER,"), std::string::npos);
  EXPECT_NE(ReadFile(folder.Path("VOLTARI.BUL")).find("FIRST CALLER"), std::string::npos);
  EXPECT_NE(ReadFile(folder.Path("VOLTARIC.BUL")).find("FIRST CALLER"), std::string::npos);
  const std::vector<std::string> log = ErrorLog(folder);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("VOLTARI Error 57 in Line 1081 ", 0), 0u) << log[0];
  EXPECT_NE(log[0].find("The game was saved; the note in "), std::string::npos) << log[0];

  WriteDoorSys(folder, "SECOND CALLER");
  Node door;
  door.Start(folder, Remote());
  EXPECT_TRUE(PlaysAndRecords(door)) << door.Text() << door.Stderr();
  const std::string table = ReadFile(folder.Path("VOLTARI.SCR"));
  EXPECT_NE(table.find(",SECOND CALLER,"), std::string::npos);
  const std::string note = ReadFile(folder.Path("VOLTARI.LCK"));
  EXPECT_EQ(note.rfind("VOLTARI SCORES 1 " + std::to_string(table.size()) + " ", 0), 0u) << note;
  EXPECT_EQ(ErrorLog(folder).size(), 1u);
}

// A score file that is a folder or a FIFO is named as such, with the lock file beside it as in
// every installation, as it is without one.
TEST(ScoreFaults, AScoreFileThatIsNoRegularFileIsSaidToBeOne) {
  for (const bool fifo : {false, true}) {
    Installation folder;
    WriteDoorSys(folder, "ANY CALLER");
    std::filesystem::remove(folder.Path("VOLTARI.SCR"));
    if (fifo) {
      ASSERT_EQ(mkfifo(folder.Path("VOLTARI.SCR").c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(folder.Path("VOLTARI.SCR"));
    }
    ASSERT_TRUE(std::filesystem::exists(folder.Path("VOLTARI.LCK")));
    Node door;
    door.Start(folder, Remote());
    EXPECT_GE(door.WaitExit(30), 0);
    const std::vector<std::string> log = ErrorLog(folder);
    ASSERT_EQ(log.size(), 1u) << (fifo ? "FIFO" : "folder");
    EXPECT_NE(log[0].find("is not a regular file"), std::string::npos) << log[0];
    EXPECT_EQ(log[0].find("Error 75"), std::string::npos) << log[0];
  }
}

// A caller who hangs up while another node holds the score lock is let go at once, not after
// the lock limit.
TEST(ScoreFaults, ACallerWhoHangsUpDuringAHeldScoreLockIsLetGo) {
  Installation folder;
  WriteDoorSys(folder, "WAITING CALLER");
  const int held = open(folder.Path("VOLTARI.LCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &fl), 0);
  // The door's open of the lock file is the sign that it waits for the lock.
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(watch, folder.Path("VOLTARI.LCK").c_str(), IN_OPEN), 0);
  Node door;
  door.Start(folder, Remote());
  pollfd p{watch, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 30000), 1) << "the door never opened the lock file";
  const double hungUp = SteadySeconds();
  door.HangUp();
  EXPECT_GE(door.WaitExit(10), 0) << "still waiting for the lock after the caller hung up";
  EXPECT_LT(SteadySeconds() - hungUp, 5.0);
  EXPECT_TRUE(ErrorLog(folder).empty()) << ErrorLog(folder)[0];
  close(watch);
  close(held);
}

}  // namespace
