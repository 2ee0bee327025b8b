// Signals the door does not end on in order: a file-size limit (SIGXFSZ) becomes a write error
// that is logged, and any other fatal signal still leaves the sysop's terminal as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "door_process.h"

namespace {

TEST(FileSizeLimit, IsAWriteErrorThatIsLoggedWithSigxfszAtItsDefault) {
  // What a start script leaves: SIGXFSZ as the system sets it, so the limit would kill.
  signal(SIGXFSZ, SIG_DFL);
  Installation folder;
  WriteDoorSys(folder, "WRITER");
  const std::string before = ReadFile(folder.Path("VOLTARI.SCR"));
  LaunchOptions o = Remote();
  o.prefix = {"prlimit", "--fsize=600"};
  Node n;
  n.Start(folder, o);
  ASSERT_TRUE(n.Answer("instructions", 'N') && n.WaitForText("for scores")) << n.Text();
  n.TypeSlowly(ShortGameKeys());
  EXPECT_EQ(n.WaitExit(30), 0);
  const std::string log = ReadFile(folder.Path("BRISTOK.ERR"));
  EXPECT_EQ(log.rfind("VOLTARI Error 61 in Line ", 0), 0u) << log;
  EXPECT_NE(log.find("File too large"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(folder.Path("VOLTARI.SCR")), before);
  EXPECT_NE(n.Text().find("Returning you to"), std::string::npos) << n.Text();
}

// The termios of the sysop's terminal as the door left it (the pty's slave opened again).
termios ConsoleModes(const Node& n) {
  termios t{};
  const int fd = open(ptsname(n.console), O_RDWR | O_NOCTTY);
  EXPECT_GE(fd, 0);
  if (fd >= 0) {
    EXPECT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
  }
  return t;
}

// How the signal ends the door: as it ends any process, or, under AddressSanitizer, whose own
// SIGSEGV handler the door gives the signal back to, with the sanitizer's report and its exit 1.
int EndOf(int sig) {
#if defined(__SANITIZE_ADDRESS__)
  if (sig == SIGSEGV) return 1;
#endif
  return 128 + sig;
}

class FatalSignal : public ::testing::TestWithParam<int> {};

TEST_P(FatalSignal, LeavesALocalGamesTerminalAsItWas) {
  const int sig = GetParam();
  Installation folder;
  LaunchOptions o;
  o.args = {"DOOR.CFG", "LOCAL"};
  o.line = LineMode::Console;
  o.prefix = {"prlimit", "--core=0"};  // no core file left behind
  Node n;
  n.Start(folder, o);
  ASSERT_TRUE(n.WaitForLocal("Do you want instructions (y/N) ")) << n.local.Screen();
  const size_t before = n.consoleBytes.size();
  ASSERT_EQ(kill(n.pid, sig), 0);
  // The signal still ends the process as it would have, for the BBS to see.
  EXPECT_EQ(n.WaitExit(), EndOf(sig));
  n.Pump(50);
  const std::string after = n.consoleBytes.substr(before);
  EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(after.find("\x1b[?25h"), std::string::npos);
  const termios t = ConsoleModes(n);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ISIG);
  EXPECT_TRUE(t.c_iflag & ICRNL);
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal, ::testing::Values(SIGSEGV, SIGABRT, SIGUSR1, SIGXCPU, SIGALRM),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
