// The caller goes away at every stage of a session, the line stops reading, and the BBS sends
// SIGHUP or SIGTERM: the door ends within a few seconds with exit code 0 and leaves the score
// file as it was, with no temporary file beside it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "door_process.h"

namespace {

// The files of the folder, valgrind's logs left out (the watcher keeps a folder of its own).
std::set<std::string> Names(const Installation& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.dir.path)) {
    const std::string name = entry.path().filename().string();
    if (name != "watch" && name.rfind("valgrind.", 0) != 0) names.insert(name);
  }
  return names;
}

// Brings the session to a stage; false when the door did not get there.
using StageWalk = bool (*)(Node&);

bool AtTitle(Node& d) { return d.WaitForText("V O L T A R I"); }
bool AtQuestion(Node& d) { return d.WaitForText("instructions"); }
bool InPlay(Node& d) {
  if (!d.Answer("instructions", 'N') || !d.WaitForText("for scores")) return false;
  d.TypeSlowly("8\r");
  return true;
}
bool InPager(Node& d) { return d.Answer("instructions", 'Y') && d.WaitForText("PgDn"); }
bool OnScoreScreen(Node& d) {
  if (!d.Answer("instructions", 'N') || !d.WaitForText("for scores")) return false;
  const size_t from = d.Text().size();
  d.Type("S");
  return d.WaitForText("H A L L", 10, from);
}
bool OnClosingScreen(Node& d) {
  if (!d.Answer("instructions", 'N') || !d.WaitForText("for scores")) return false;
  d.Type("Q");
  return d.Answer("quit", 'Y') && d.WaitForText("Returning you to");
}

struct HangUpCase {
  const char* stage;
  StageWalk walk;
  LineMode line;
};

class HangUpAt : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUpAt, EndsCleanly) {
  const HangUpCase& c = GetParam();
  Installation folder;
  WriteDoorSys(folder, "HANG UP");
  const std::string scoresBefore = ReadFile(folder.Path("VOLTARI.SCR"));
  const std::set<std::string> namesBefore = Names(folder);
  Node door;
  LaunchOptions options;
  options.line = c.line;
  if (c.line != LineMode::SerialPty) options.args.push_back("FOSSIL");
  door.Start(folder, options);
  ASSERT_TRUE(c.walk(door)) << door.Text().substr(door.Text().size() > 600 ? door.Text().size() - 600 : 0);
  door.HangUp();
  // A serial line pauses four seconds for the modem's hang-up commands; the others not at all.
  EXPECT_EQ(door.WaitExit(10), 0);
  // Nothing half-written: the score file as it was, no temporary file, no error logged.
  EXPECT_EQ(ReadFile(folder.Path("VOLTARI.SCR")), scoresBefore);
  EXPECT_EQ(Names(folder), namesBefore);
}

INSTANTIATE_TEST_SUITE_P(Stages, HangUpAt,
                         ::testing::Values(HangUpCase{"TitleScreen", AtTitle, LineMode::Socket},
                                           HangUpCase{"Prompt", AtQuestion, LineMode::Socket},
                                           HangUpCase{"PlayLoop", InPlay, LineMode::Socket},
                                           HangUpCase{"PlayLoopOnPipes", InPlay, LineMode::Pipes},
                                           HangUpCase{"PlayLoopOnPty", InPlay, LineMode::Pty},
                                           HangUpCase{"PlayLoopOnSerial", InPlay, LineMode::SerialPty},
                                           HangUpCase{"Pager", InPager, LineMode::Socket},
                                           HangUpCase{"ScoreScreen", OnScoreScreen, LineMode::Socket},
                                           HangUpCase{"ClosingScreen", OnClosingScreen, LineMode::Socket}),
                         [](const auto& info) { return std::string(info.param.stage); });

// A modem line: a serial device without CLOCAL, which Linux hangs up when the carrier drops,
// after which it refuses every write. The pty the door opens as COM1 is hung up the same way
// (TIOCVHANGUP, as the kernel does on a dropped carrier) while its other side stays, as the
// modem does. The door still takes the modem off the line: "+++AT", then two seconds later
// "+++ATH1", each with CR LF, then the end.
TEST(ModemHangUp, AfterTheDeviceHungItselfUpTheCommandsReachTheModem) {
  Installation folder;
  WriteDoorSys(folder, "MODEM CALLER");
  Node door;
  LaunchOptions options;
  options.line = LineMode::SerialPty;
  door.Start(folder, options);
  ASSERT_TRUE(InPlay(door)) << door.Text();
  door.Pump(200);
  const int device = open(ptsname(door.callerIn), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(device, 0);
  if (ioctl(device, TIOCVHANGUP) != 0) {
    close(device);
    GTEST_SKIP() << "hanging up a terminal needs CAP_SYS_ADMIN";
  }
  const size_t from = door.received.size();
  const double hungUpAt = SteadySeconds();
  ASSERT_TRUE(door.WaitForBytes("+++ATH1\r\n", 10, from)) << door.received.substr(from);
  EXPECT_EQ(door.WaitExit(10), 0);
  close(device);
  const std::string sent = door.received.substr(from);
  const size_t first = sent.find("+++AT\r\n");
  const size_t second = sent.find("+++ATH1\r\n");
  ASSERT_NE(first, std::string::npos) << sent;
  ASSERT_NE(second, std::string::npos) << sent;
  EXPECT_EQ(sent.substr(first), "+++AT\r\n+++ATH1\r\n") << "nothing but the commands after the hang-up";
  // The second command two seconds after the first, and the end two seconds after that.
  double firstAt = 0;
  double secondAt = 0;
  for (const auto& [offset, at] : door.arrivals) {
    if (offset <= from + first) firstAt = at;
    if (offset <= from + second) secondAt = at;
  }
  EXPECT_NEAR(secondAt - firstAt, 2.0, 0.5 * Slack());
  EXPECT_LT(firstAt - hungUpAt, 1.0 * Slack());
}

// The caller's side stops reading: the door's sends give up after their bound (ten seconds
// without progress) as a lost carrier does, and the hang-up sends are bounded the same way.
TEST(LineStopsReading, DoorEndsWithinTheSendBound) {
  Installation folder;
  WriteDoorSys(folder, "SLOW READER");
  std::string text;
  for (int i = 1; i <= 3000; ++i) text += "A long help file, line " + std::to_string(i) + "\r\n";
  WriteFile(folder.Path("VOLTARI.HLP"), text);
  const std::string scores = ReadFile(folder.Path("VOLTARI.SCR"));
  Node door;
  LaunchOptions options;
  options.line = LineMode::Pipes;
  options.args.push_back("FOSSIL");
  door.Start(folder, options);
  ASSERT_TRUE(door.Answer("instructions", 'Y'));
  ASSERT_TRUE(door.WaitForText("PgDn"));
  // Every Down redraws a page of about 2 KB; the pipe holds 64 KB and nobody reads it now.
  door.Type(std::string(2000, '2'));
  // Waited for without reading the line (WaitExit would read it and unstick the door).
  int status = 0;
  const double bound = 10 + 10 + 10 + 4;  // the stuck page, the two modem commands, their pauses
  for (double waited = 0; waited < (bound + 20) * Slack() && waitpid(door.pid, &status, WNOHANG) == 0; waited += 0.05)
    usleep(50000);
  ASSERT_TRUE(WIFEXITED(status)) << "the door still waits on a line nobody reads";
  door.pid = -1;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(folder.Path("VOLTARI.SCR")), scores);
}

// The BBS ends the door with a signal while the sysop watches on a terminal of their own: a
// clean end, exit code 0, and the sysop's terminal given back as it was found.
struct SignalCase {
  const char* what;
  int signal;
};

class BbsSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(BbsSignal, CleanEndAndTerminalRestored) {
  Installation folder;
  WriteDoorSys(folder, "SIGNALLED");
  const std::string scores = ReadFile(folder.Path("VOLTARI.SCR"));
  Node door;
  LaunchOptions options;
  options.line = LineMode::SerialWithConsole;
  door.Start(folder, options);
  ASSERT_TRUE(door.Answer("instructions", 'N'));
  ASSERT_TRUE(door.WaitForText("for scores"));
  termios during{};
  ASSERT_EQ(tcgetattr(door.console, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the door reads the sysop's keys raw";
  kill(door.pid, GetParam().signal);
  EXPECT_EQ(door.WaitExit(10), 0);
  termios after{};
  ASSERT_EQ(tcgetattr(door.console, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
  // The alternate screen is left and the cursor shown again.
  const std::string& local = door.consoleBytes;
  const size_t left = local.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(local.find("\x1b[?25h", local.rfind("\x1b[?1049h")), std::string::npos);
  EXPECT_EQ(ReadFile(folder.Path("VOLTARI.SCR")), scores);
}

INSTANTIATE_TEST_SUITE_P(Signals, BbsSignal,
                         ::testing::Values(SignalCase{"SIGHUP", SIGHUP}, SignalCase{"SIGTERM", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
