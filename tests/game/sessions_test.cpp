// Two whole door sessions in one process, as the tests, the fuzz targets and the benchmark run
// them: after the test kit's fresh start, a session must see nothing of the one before it,
// whichever library the first one left its state in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "game/flow.h"
#include "platform/clock.h"
#include "testkit/dropfiles.h"
#include "testkit/scripted_caller.h"
#include "testkit/test_support.h"

namespace {

// The descriptor the drop file hands over: the same number in every run, so that the drop
// files of two runs of one session are the same bytes.
constexpr int kLineFd = 40;

struct Session {
  std::string bbsName;           // DOOR.CFG's second line
  std::string tail;              // the command tail after DOOR.CFG
  std::string dropFile;          // DOOR32.SYS
  std::vector<ScriptStep> keys;  // the caller; the line is hung up when they are used up
};

struct Outcome {
  int exitCode = -1;
  size_t stepsDone = 0;                      // of the caller's script
  std::string line;                          // everything the caller received
  std::map<std::string, std::string> files;  // the installation folder afterwards
};

// Runs the program's whole session in `folder` (made afresh) as a BBS would start it, after
// the test kit's fresh start; returns what the caller saw and the files left.
Outcome RunSession(const std::string& folder, const Session& s) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  WriteTestLibraryText(folder);
  WriteFile(folder + "/VOLTARI.SCR", ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/VOLTARI.SCR"));
  WriteFile(folder + "/VOLTARI.HLP", ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/VOLTARI.HLP"));
  WriteFile(folder + "/DOOR.CFG", CrLfLines({folder + "/DOOR32.SYS", s.bbsName, "Sam Sysop", "", ""}));
  WriteFile(folder + "/DOOR32.SYS", s.dropFile);
  for (const char* name : {"NODE", "PORT", "FOSSIL", "IRQ", "DRIVE", "DIRECTORY", "COM1", "COM2", "VOLTARI_WATCH_DIR",
                           "VOLTARI_BENCH_SPIN"})
    unsetenv(name);
  setenv("LIB", folder.c_str(), 1);
  const std::filesystem::path oldCwd = std::filesystem::current_path();
  std::filesystem::current_path(folder);

  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_EQ(dup2(sv[1], kLineFd), kLineFd);
  close(sv[1]);

  FreshSession();
  // A session as a caller has it: waits sleep on the real clock (the kit's clock stands still).
  ClockUseReal();
  SetCommandTail("DOOR.CFG " + s.tail);

  Outcome out;
  {
    ScriptedCaller caller(sv[0], s.keys);
    out.exitCode = RunUntilExit(GameMain);
    close(kLineFd);
    out.line = caller.Finish();
    out.stepsDone = caller.StepsDone();
  }
  close(sv[0]);
  std::filesystem::current_path(oldCwd);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) out.files[entry.path().string().substr(folder.size())] = ReadFile(entry.path());
  return out;
}

// The line with the wall clock's readings ("Scores at 01-04-2027 05:57") taken out: the session
// runs on the real clock, whose minute may change between the two runs.
std::string WithoutTheTime(const std::string& line) {
  static const std::regex kDateTime(R"(\d\d-\d\d-\d{4} \d\d:\d\d)");
  return std::regex_replace(line, kDateTime, "<date and time>");
}

// The session compared: an ANSI caller who looks at the scores from the board and quits.
Session Looker() {
  return {"Lantern Hill BBS",
          "",
          Door32Sys("2", std::to_string(kLineFd)),
          {{"Do you want instructions", "N", true},
           {" for scores.", "S"},
           {"go on", " "},
           {" for scores.", "Q"},
           {"wish to quit", "Y", true}}};
}

// A session unlike it in everything a library could keep: another board, node, caller and
// drop-file values, mixed case, the help read, a peg left picked, a question left
// open, and the line hung up in the middle of the game.
Session Other() {
  std::string drop = CrLfLines(
      {"2", std::to_string(kLineFd), "2400", "Talisman 0.52", "77", "Oskar Vell", "Quiet Fox", "90", "7", "1", "6"});
  return {"Far Cove Board of Many Words",
          "MIXEDCASE NODE:6",
          drop,
          {{"Do you want instructions", "Y", true},
           {"Line 23 of", "3"},
           {"Line 46 of", "3"},
           {"Line 61 of", "Q"},
           {" for scores.", "S"},
           {"go on", " "},
           {" for scores.", "88\rQ"},
           {"wish to quit", ""}}};
}

TEST(TwoSessions, TheSecondSeesNothingOfTheFirst) {
  TempDir dir;
  const Outcome alone = RunSession(dir / "looker", Looker());
  ASSERT_EQ(alone.exitCode, 0);
  ASSERT_EQ(alone.stepsDone, Looker().keys.size()) << alone.line;
  ASSERT_NE(alone.line.find("H A L L"), std::string::npos) << alone.line;
  ASSERT_NE(alone.line.find("Lantern Hill BBS"), std::string::npos) << alone.line;

  const Outcome other = RunSession(dir / "other", Other());
  EXPECT_NE(other.line.find("Far Cove"), std::string::npos) << other.line;
  EXPECT_EQ(other.stepsDone, Other().keys.size()) << other.line;

  const Outcome after = RunSession(dir / "looker", Looker());
  EXPECT_EQ(after.exitCode, alone.exitCode);
  EXPECT_EQ(WithoutTheTime(after.line), WithoutTheTime(alone.line));
  EXPECT_EQ(after.files, alone.files);
}

}  // namespace
