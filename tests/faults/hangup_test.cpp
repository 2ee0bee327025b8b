// The caller goes away at every stage of a session, the line stops reading, and the BBS sends
// SIGHUP or SIGTERM: the door ends within a few seconds with exit code 0 and leaves the score
// file as it was, with no temporary file beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <filesystem>
#include <set>

#include "faults/door_process.h"

namespace {

// The files of the folder, valgrind's logs left out (the watcher keeps a folder of its own).
std::set<std::string> Names(const DoorFolder& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.dir.path)) {
    const std::string name = entry.path().filename().string();
    if (name != "watch" && name.rfind("valgrind.", 0) != 0) names.insert(name);
  }
  return names;
}

// Brings the session to a stage; false when the door did not get there.
using StageWalk = bool (*)(DoorProcess&);

bool AtTitle(DoorProcess& d) { return d.WaitFor("V O L T A R I"); }
bool AtQuestion(DoorProcess& d) { return d.WaitFor("instructions"); }
bool InPlay(DoorProcess& d) {
  if (!d.Answer("instructions", 'N') || !d.WaitFor("for scores")) return false;
  d.TypeSlowly("8\r");
  return true;
}
bool InPager(DoorProcess& d) { return d.Answer("instructions", 'Y') && d.WaitFor("PgDn"); }
bool OnScoreScreen(DoorProcess& d) {
  if (!d.Answer("instructions", 'N') || !d.WaitFor("for scores")) return false;
  const size_t from = d.Text().size();
  d.Type("S");
  return d.WaitFor("H A L L", 10, from);
}
bool OnClosingScreen(DoorProcess& d) {
  if (!d.Answer("instructions", 'N') || !d.WaitFor("for scores")) return false;
  d.Type("Q");
  return d.Answer("quit", 'Y') && d.WaitFor("Returning you to");
}

struct HangUpCase {
  const char* stage;
  StageWalk walk;
  Line line;
};

class HangUpAt : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUpAt, EndsCleanly) {
  const HangUpCase& c = GetParam();
  DoorFolder folder;
  folder.WriteDoorSys("HANG UP");
  const std::string scoresBefore = ReadFile(folder.Path("VOLTARI.SCR"));
  const std::set<std::string> namesBefore = Names(folder);
  DoorProcess door;
  DoorProcess::Options options;
  options.line = c.line;
  if (c.line != Line::SerialPty) options.args.push_back("FOSSIL");
  door.Start(folder, options);
  ASSERT_TRUE(c.walk(door)) << door.Text().substr(door.Text().size() > 600 ? door.Text().size() - 600 : 0);
  door.HangUp();
  // The carrier-loss path pauses four seconds for the modem's hang-up commands.
  EXPECT_EQ(door.WaitExit(10), 0);
  // Nothing half-written: the score file as it was, no temporary file, no error logged.
  EXPECT_EQ(ReadFile(folder.Path("VOLTARI.SCR")), scoresBefore);
  EXPECT_EQ(Names(folder), namesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, HangUpAt,
    ::testing::Values(HangUpCase{"TitleScreen", AtTitle, Line::Socket}, HangUpCase{"Prompt", AtQuestion, Line::Socket},
                      HangUpCase{"PlayLoop", InPlay, Line::Socket}, HangUpCase{"PlayLoopOnPipes", InPlay, Line::Pipes},
                      HangUpCase{"PlayLoopOnPty", InPlay, Line::Pty},
                      HangUpCase{"PlayLoopOnSerial", InPlay, Line::SerialPty},
                      HangUpCase{"Pager", InPager, Line::Socket}, HangUpCase{"ScoreScreen", OnScoreScreen, Line::Socket},
                      HangUpCase{"ClosingScreen", OnClosingScreen, Line::Socket}),
    [](const auto& info) { return std::string(info.param.stage); });

}  // namespace
