// Failures that end the door leave a line where the sysop looks: BRISTOK.ERR, else the system
// log; standard error too unless it is the caller's line; the caller's line never. A file that
// is there but cannot be read is told apart from a missing one. A local session shows its
// start-up failures on the sysop's terminal and ends in order on SIGTERM and SIGHUP.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/dropfiles.h"
#include "node.h"

namespace {

const std::string kMissing = "A file the door needs is missing: ";

// [SECTION] A system log of the test's own

// A datagram socket in a temp folder standing in for the system log's; the door names it
// through VOLTARI_SYSLOG_SOCKET.
struct FakeSystemLog {
  TempDir dir;
  std::string path = dir / "log";
  int fd = -1;
  FakeSystemLog() {
    fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "bind " << path;
  }
  ~FakeSystemLog() { close(fd); }
  // The datagrams that have arrived, each whole.
  std::vector<std::string> Received() const {
    std::vector<std::string> got;
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.emplace_back(buf, static_cast<size_t>(n));
    }
    return got;
  }
};

// [SECTION] Each failure that ends the door, on a pty and on a socket

enum class Failure { NoConfigFile, NoDropFile, HelpFileGone };

struct FailureCase {
  const char* what;
  Failure failure;
  const char* file;  // the file the line names
};

const FailureCase kFailures[] = {
    {"NoConfigFile", Failure::NoConfigFile, "NOSUCH.CFG"},
    {"NoDropFile", Failure::NoDropFile, "DOOR.SYS"},
    {"HelpFileGone", Failure::HelpFileGone, "VOLTARI.HLP"},
};

struct LineCase {
  const char* what;
  LineMode mode;
  bool stderrOnLine;
};

const LineCase kLines[] = {
    {"Pty", LineMode::Pty, false},
    {"SocketWithStderrOnTheLine", LineMode::Socket, true},
};

class FailureOnLine : public ::testing::TestWithParam<std::tuple<FailureCase, LineCase>> {};

TEST_P(FailureOnLine, LeavesALineNamingTheFileAndNothingOnTheCallersLine) {
  const auto& [f, l] = GetParam();
  Installation inst;
  if (f.failure != Failure::NoDropFile) WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 3, "Fay Failing", 3600));
  LaunchOptions o;
  o.args = {f.failure == Failure::NoConfigFile ? "NOSUCH.CFG" : "DOOR.CFG", "FOSSIL"};
  o.line = l.mode;
  o.stderrOnLine = l.stderrOnLine;
  Node n;
  n.Start(inst, o);
  if (f.failure == Failure::HelpFileGone) {
    ASSERT_TRUE(n.WaitForText("instructions")) << n.Text();
    std::filesystem::remove(inst.Path("VOLTARI.HLP"));
    ASSERT_TRUE(n.Answer("instructions", 'Y')) << n.Text();
  }
  EXPECT_EQ(n.WaitExit(30), 0);
  n.Pump(50);

  const std::vector<std::string> log = SplitCrLf(ReadFile(inst.Path("BRISTOK.ERR")));
  ASSERT_EQ(log.size(), 1u) << ReadFile(inst.Path("BRISTOK.ERR"));
  EXPECT_EQ(log[0].rfind("BRISTOK Fatal on ", 0), 0u) << log[0];
  const size_t message = log[0].find(kMissing);
  ASSERT_NE(message, std::string::npos) << log[0];
  EXPECT_NE(log[0].find(f.file, message), std::string::npos) << log[0];
  // The name as it is on this system, since the sysop goes looking for it there: the name
  // written when it is that, else beside it.
  EXPECT_NE(log[0].find(inst.Path(f.file)), std::string::npos) << log[0];
  // The node is the drop file's once it has been read, else unknown.
  EXPECT_NE(log[0].find(f.failure == Failure::HelpFileGone ? ", node 3: " : ", node ?: "), std::string::npos) << log[0];

  // The caller sees what a caller always saw: nothing before the line opens, the closing
  // screen after.
  EXPECT_EQ(n.Text().find("needs"), std::string::npos) << n.Text();
  EXPECT_EQ(n.Text().find("BRISTOK"), std::string::npos) << n.Text();
  if (f.failure == Failure::HelpFileGone) {
    EXPECT_NE(n.Text().find("Returning you to"), std::string::npos) << n.Text();
  } else {
    EXPECT_EQ(n.Text(), "");
  }
  if (l.stderrOnLine) {
    EXPECT_EQ(n.Stderr(), "");
  } else {
    EXPECT_NE(n.Stderr().find(log[0]), std::string::npos) << n.Stderr();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureOnLine,
                         ::testing::Combine(::testing::ValuesIn(kFailures), ::testing::ValuesIn(kLines)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).what) + "On" + std::get<1>(info.param).what;
                         });

// [SECTION] The drop file's name in the line, as the sysop wrote it

// The line names the drop file as DOOR.CFG spells it (the door reads the name in capitals, as
// DOS does, but a sysop looks for the name written), and the name the door found beside it
// when that differs: "nodes1" stays "nodes1", and a FIFO found under another case is named
// as it is on the disk.
struct WrittenPathCase {
  const char* what;
  const char* written;  // DOOR.CFG's line 1, under the installation folder
  const char* onDisk;   // made under the folder ("" for nothing)
  const char* message;  // the start of the message
  const char* found;    // the name beside it in brackets ("" for none)
};

const WrittenPathCase kWrittenPaths[] = {
    {"MissingInALowerCaseFolder", "nodes1/door.sys", "", "A file the door needs is missing: ", ""},
    {"FoundUnderAnotherCase", "Nodes1/Door.Sys", "nodes1/DOOR.SYS",
     "A file the door needs is not a regular file: ", "nodes1/DOOR.SYS"},
};

class WrittenPath : public ::testing::TestWithParam<WrittenPathCase> {};

TEST_P(WrittenPath, TheLineNamesTheFileAsDoorCfgSpellsIt) {
  const WrittenPathCase& c = GetParam();
  Installation inst(c.written);
  std::filesystem::create_directory(inst.Path("nodes1"));
  if (*c.onDisk) {
    ASSERT_EQ(mkfifo(inst.Path(c.onDisk).c_str(), 0600), 0);
  }
  LaunchOptions o;
  o.args = {"DOOR.CFG", "FOSSIL"};
  o.line = LineMode::Socket;
  o.stderrOnLine = true;
  Node n;
  n.Start(inst, o);
  EXPECT_EQ(n.WaitExit(30), 0);
  const std::vector<std::string> log = SplitCrLf(ReadFile(inst.Path("BRISTOK.ERR")));
  ASSERT_EQ(log.size(), 1u) << ReadFile(inst.Path("BRISTOK.ERR"));
  const std::string named = std::string(c.message) + inst.Path(c.written);
  EXPECT_NE(log[0].find(named), std::string::npos) << log[0];
  EXPECT_EQ(log[0].find("NODES1"), std::string::npos) << log[0];
  if (*c.found) {
    EXPECT_NE(log[0].find(named + " (" + inst.Path(c.found) + ")"), std::string::npos) << log[0];
  } else {
    EXPECT_EQ(log[0].find(" ("), std::string::npos) << log[0];
  }
  EXPECT_EQ(n.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, WrittenPath, ::testing::ValuesIn(kWrittenPaths),
                         [](const auto& info) { return std::string(info.param.what); });

// [SECTION] The system log when BRISTOK.ERR cannot be used

struct UnusableLogCase {
  const char* what;
  void (*spoil)(const Installation& inst, LaunchOptions& o);
  const char* expect;  // in the system log's line
};

const UnusableLogCase kUnusable[] = {
    {"LibUnset", [](const Installation&, LaunchOptions& o) { o.setLib = false; }, "BRISTOK Fatal on "},
    {"LibFolderMissing", [](const Installation& inst, LaunchOptions& o) { o.env["LIB"] = inst.Path("gone"); },
     "File: BRISTOK.TXT is missing!"},
    {"LogIsAFolder",
     [](const Installation& inst, LaunchOptions& o) {
       std::filesystem::create_directory(inst.Path("BRISTOK.ERR"));
       o.args = {"NOSUCH.CFG", "FOSSIL"};
     },
     "A file the door needs is missing: NOSUCH.CFG"},
    // A trapped run-time error (a DOOR.CFG of one line is read past its end) goes the same way.
    {"TrappedErrorLogIsAFolder",
     [](const Installation& inst, LaunchOptions&) {
       std::filesystem::create_directory(inst.Path("BRISTOK.ERR"));
       WriteFile(inst.Path("DOOR.CFG"), "DOOR.SYS\r\n");
     },
     "BRISTOK Error 62 in Line"},
};

class UnusableLog : public ::testing::TestWithParam<UnusableLogCase> {};

TEST_P(UnusableLog, TheLineReachesTheSystemLog) {
  const UnusableLogCase& c = GetParam();
  Installation inst;
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 2, "Lou Logless", 3600));
  FakeSystemLog systemLog;
  LaunchOptions o;
  o.args = {"DOOR.CFG", "FOSSIL"};
  o.line = LineMode::Pipes;
  c.spoil(inst, o);
  o.env["VOLTARI_SYSLOG_SOCKET"] = systemLog.path;
  Node n;
  n.Start(inst, o);
  const pid_t pid = n.pid;
  EXPECT_EQ(n.WaitExit(30), 0);
  const std::vector<std::string> got = systemLog.Received();
  ASSERT_EQ(got.size(), 1u);
  // Facility user, level error (8 + 3), as syslog(3) writes it, ident voltari with the pid.
  EXPECT_EQ(got[0].rfind("<11>", 0), 0u) << got[0];
  EXPECT_NE(got[0].find(" voltari[" + std::to_string(pid) + "]: "), std::string::npos) << got[0];
  EXPECT_NE(got[0].find(c.expect), std::string::npos) << got[0];
  // Standard error, not the caller's line here, says where the line went.
  EXPECT_NE(n.Stderr().find("the line went to the system log"), std::string::npos) << n.Stderr();
  // The log is named as it is on this system: LIB without a final "/" gets none of DOS's "\".
  EXPECT_EQ(n.Stderr().find("\\BRISTOK.ERR"), std::string::npos) << n.Stderr();
  EXPECT_EQ(n.Text().find(c.expect), std::string::npos) << n.Text();
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableLog, ::testing::ValuesIn(kUnusable),
                         [](const auto& info) { return std::string(info.param.what); });

// [SECTION] A score file that is there but cannot be read

TEST(UnreadableScoreFile, IsReportedAsUnreadableNotMissing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door as another user";
  Installation inst;
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Una Reader", 3600));
  // The folder and its files belong to the door's user, but the score file is root's alone,
  // as a console test run as root leaves it.
  constexpr uid_t kNobody = 65534;
  WriteFile(inst.Path("BRISTOK.ERR"), "");
  ASSERT_EQ(chown(inst.dir.path.c_str(), kNobody, kNobody), 0);
  for (const std::string& f : inst.Files()) ASSERT_EQ(chown(inst.Path(f).c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(inst.Path("VOLTARI.SCR").c_str(), 0, 0), 0);
  chmod(inst.Path("VOLTARI.SCR").c_str(), 0600);
  LaunchOptions o;
  o.args = {"DOOR.CFG", "FOSSIL"};
  o.line = LineMode::Pty;
  o.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  Node n;
  n.Start(inst, o);
  EXPECT_EQ(n.WaitExit(30), 0);
  const std::string log = ReadFile(inst.Path("BRISTOK.ERR"));
  EXPECT_NE(log.find("A file the door needs cannot be read: VOLTARI.SCR (Permission denied)"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("missing"), std::string::npos) << log;
  EXPECT_NE(n.Stderr().find("cannot be read: VOLTARI.SCR (Permission denied)"), std::string::npos) << n.Stderr();
  EXPECT_EQ(n.Text().find("cannot be read"), std::string::npos) << n.Text();
}

// [SECTION] What a failing call shows the caller, and for how long

// The guide's figures for a call that fails at start-up, in *When a call ends at once*. The
// waits are the door's own (the bell's 30 ticks, 3 s with the message, the closing screen's
// three 1 s dots), so only their lower bound is checked, and the guide's figures are their
// sums. Before the line is open (the drop file tells the door its line) the caller sees
// nothing; after it, the closing screen.
enum class Spoil { NoLib, NoLibraryText, OneLineConfig, NoDropFile, UnreadableScoreFile };

struct FailingCallCase {
  const char* what;
  Spoil spoil;
  double atLeast;    // seconds
  bool closingSeen;  // the caller gets the closing screen
};

const FailingCallCase kFailingCalls[] = {
    {"LibUnset", Spoil::NoLib, 1.6, false},                          // the bell
    {"LibraryTextMissing", Spoil::NoLibraryText, 4.6, false},        // the bell, 3 s
    {"TrappedError", Spoil::OneLineConfig, 5.9, false},              // 3 s, the closing screen
    {"DropFileMissing", Spoil::NoDropFile, 7.5, false},              // the bell, 3 s, the closing screen
    {"ScoreFileUnreadable", Spoil::UnreadableScoreFile, 7.5, true},  // the same, the line open
};

class FailingCall : public ::testing::TestWithParam<FailingCallCase> {};

TEST_P(FailingCall, WaitsAndShowsWhatTheGuideSays) {
  const FailingCallCase& c = GetParam();
  if (c.spoil == Spoil::UnreadableScoreFile && geteuid() != 0) {
    GTEST_SKIP() << "needs root to run the door as another user";
  }
  Installation inst;
  LaunchOptions o;
  o.args = {"DOOR.CFG", "FOSSIL"};
  o.line = LineMode::Pty;
  if (c.spoil != Spoil::NoDropFile) WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Una Reader", 3600));
  switch (c.spoil) {
    case Spoil::NoLib: o.setLib = false; break;
    case Spoil::NoLibraryText: std::filesystem::remove(inst.Path("BRISTOK.TXT")); break;
    case Spoil::OneLineConfig: WriteFile(inst.Path("DOOR.CFG"), "DOOR.SYS\r\n"); break;
    case Spoil::NoDropFile: break;
    case Spoil::UnreadableScoreFile: {
      constexpr uid_t kNobody = 65534;
      WriteFile(inst.Path("BRISTOK.ERR"), "");
      ASSERT_EQ(chown(inst.dir.path.c_str(), kNobody, kNobody), 0);
      for (const std::string& f : inst.Files()) ASSERT_EQ(chown(inst.Path(f).c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chown(inst.Path("VOLTARI.SCR").c_str(), 0, 0), 0);
      chmod(inst.Path("VOLTARI.SCR").c_str(), 0600);
      o.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
      break;
    }
  }
  Node n;
  n.Start(inst, o);
  EXPECT_EQ(n.WaitExit(30), 0);
  const double took = SteadySeconds() - n.startedAt;
  n.Pump(50);
  EXPECT_GE(took, c.atLeast);
  if (c.closingSeen) {
    EXPECT_NE(n.Text().find("Returning you to"), std::string::npos) << n.Text();
  } else {
    EXPECT_EQ(n.Text(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingCall, ::testing::ValuesIn(kFailingCalls),
                         [](const auto& info) { return std::string(info.param.what); });

// [SECTION] --help and --version

// Starts the door with one argument, no LIB and an empty folder (neither may be looked at), its
// output on a pipe and nothing on its input.
void StartWithArgumentAlone(Node& n, const TempDir& empty, const char* arg) {
  LaunchOptions o;
  o.args = {arg};
  o.line = LineMode::Pipes;
  o.setLib = false;
  o.stdinNull = true;
  n.StartIn(empty.path, o);
}

TEST(ProgramArguments, HelpAndVersionAnswerAtOnceOnStandardOutput) {
  const struct {
    const char* arg;
    const char* expect;
  } cases[] = {
      {"--help", "usage: voltari CONFIG-FILE"},
      {"-h", "usage: voltari CONFIG-FILE"},
      {"--version", "voltari "},
      {"-V", "voltari "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    TempDir empty;
    Node n;
    StartWithArgumentAlone(n, empty, c.arg);
    // A start-up that failed would take its pauses, several seconds.
    EXPECT_EQ(n.WaitExit(2 * Slack()), 0);
    n.Pump(50);
    EXPECT_EQ(n.received.rfind(c.expect, 0), 0u) << n.received;
    EXPECT_EQ(n.Stderr(), "");
    EXPECT_TRUE(std::filesystem::is_empty(empty.path));
  }
}

TEST(ProgramArguments, HelpNamesEveryWordAndTheManual) {
  TempDir empty;
  Node n;
  StartWithArgumentAlone(n, empty, "--help");
  ASSERT_EQ(n.WaitExit(5 * Slack()), 0);
  n.Pump(50);
  for (const char* word : {"  LOCAL ", "  FOSSIL ", "  PORT:n ", "  SOCKET:n ", "  DETECT ", "  NAME:x "})
    EXPECT_NE(n.received.find(word), std::string::npos) << word << "\n" << n.received;
  EXPECT_NE(n.received.find("man 6 voltari"), std::string::npos) << n.received;
  EXPECT_NE(n.received.find("BRISTOK.ERR"), std::string::npos) << n.received;
}

// [SECTION] A local session on the sysop's terminal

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

TEST(LocalSessionSignals, EndInOrderWithTheTerminalGivenBack) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Installation inst;
    Node n;
    n.Start(inst, {"DOOR.CFG", "LOCAL"}, LineMode::Console);
    ASSERT_TRUE(n.WaitForLocal("Do you want instructions (y/N) ")) << n.local.Screen();
    const size_t before = n.consoleBytes.size();
    ASSERT_EQ(kill(n.pid, sig), 0);
    EXPECT_EQ(n.WaitExit(), 0);
    n.Pump(50);
    // Off the alternate screen, line wrap back on, the terminal's modes as they were.
    const std::string after = n.consoleBytes.substr(before);
    EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos);
    EXPECT_NE(after.find("\x1b[?7h"), std::string::npos);
    const termios t = ConsoleModes(n);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_iflag & ICRNL);
    EXPECT_EQ(n.Stderr(), "");
  }
}

TEST(LocalSessionStartUp, AMissingDropFileShowsOnTheSysopsScreenAndStaysAfterTheEnd) {
  Installation inst;  // DOOR.CFG names DOOR.SYS, which is not there
  LaunchOptions o;
  o.line = LineMode::Console;
  o.stderrOnLine = true;  // standard error is the sysop's terminal, as when run by hand
  Node n;
  n.Start(inst, o);
  ASSERT_TRUE(n.WaitForLocal(kMissing)) << n.local.Screen();
  // The line wraps where the folder's path makes it, so the rows are read as one text.
  std::string shown = n.local.Screen();
  std::erase(shown, '\n');
  EXPECT_NE(shown.find("DOOR.SYS"), std::string::npos) << n.local.Screen();
  const size_t shownAt = n.consoleBytes.size();
  EXPECT_EQ(n.WaitExit(), 0);
  n.Pump(50);
  // Once the terminal is back on its own screen the log line is written there, so it stays.
  const std::string after = n.consoleBytes.substr(shownAt);
  const size_t left = after.find("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(after.find("BRISTOK Fatal on ", left), std::string::npos) << after;
  EXPECT_NE(after.find(kMissing, left), std::string::npos) << after;
  EXPECT_EQ(SplitCrLf(ReadFile(inst.Path("BRISTOK.ERR"))).size(), 1u);
}

// A drop file may hand the line over on standard input and output (DOOR32.SYS naming
// descriptor 0) with no word on the command line saying so: the local screen taken over at the
// start must then never reach that terminal, which is the caller's.
TEST(LocalSessionStartUp, AScreenTakenOverEarlyNeverReachesALineTheDropFileHandsOver) {
  Installation inst("DOOR32.SYS");
  WriteFile(inst.Path("DOOR32.SYS"),
            CrLfLines({"2", "0", "38400", "Test BBS", "7", "Hana Handed", "hana", "50", "45", "1", "1"}));
  LaunchOptions o;
  o.args = {"DOOR.CFG"};
  o.line = LineMode::Pty;
  Node n;
  n.Start(inst, o);
  ASSERT_TRUE(n.WaitForText("instructions")) << n.Text();
  n.HangUp();
  EXPECT_EQ(n.WaitExit(), 0);
  // Neither the switch to the alternate screen nor the status line of the sysop's view.
  EXPECT_EQ(n.received.find("\x1b[?1049"), std::string::npos);
  EXPECT_EQ(n.Text().find("HANA"), std::string::npos) << n.Text();
}

}  // namespace
