// What the door logs is text a sysop can trust: one line per failure whatever its fields hold,
// the cause of a trapped error after its numbers, and no claim that a line was logged where it
// was not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door_process.h"

namespace {

// [SECTION] Control bytes in the fields of a log line

struct HostileFieldCase {
  const char* what;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  const char* dropFileLine;  // DOOR.CFG's line 1 ("" keeps DOOR.SYS)
  const char* shown;         // the field as the log shows it
};

const HostileFieldCase kHostileFields[] = {
    {"NodeWithALineBreak",
     {"NOSUCH.CFG", "FOSSIL"},
     {{"NODE", "3\r\nBRISTOK Fatal on 01-01-2027 at 00:00:00, forged"}},
     "",
     "node 3\\x0d\\x0aBRISTOK Fatal on 01-01-2027"},
    {"ConfigFileNameWithAnEscape", {"NO\x1b[2JSUCH.CFG", "FOSSIL"}, {}, "", "NO\\x1b[2JSUCH.CFG"},
    {"DropFileLineWithABell",
     {"DOOR.CFG", "FOSSIL"},
     {},
     "GONE\x07"
     "DOOR.SYS",
     "GONE\\x07DOOR.SYS"},
};

// Whether `text` holds a control byte other than the line ends of its `lines` lines.
bool OnlyLineEndsAreControls(const std::string& text, size_t lines) {
  const size_t breaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  const bool others = std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 32 && c != '\r' && c != '\n') || b == 127;
  });
  return breaks == lines && !others;
}

class HostileLogField : public ::testing::TestWithParam<HostileFieldCase> {};

TEST_P(HostileLogField, IsShownEscapedOnTheOneLineOfTheFailure) {
  const HostileFieldCase& c = GetParam();
  Installation inst;
  if (*c.dropFileLine != '\0')
    WriteFile(inst.Path("DOOR.CFG"), CrLfLines({c.dropFileLine, "Test Board BBS", "Test Sysop", "", ""}));
  LaunchOptions o;
  o.args = c.args;
  o.env = c.env;
  o.line = LineMode::Pipes;
  Node n;
  n.Start(inst, o);
  EXPECT_EQ(n.WaitExit(30), 0);
  const std::string log = ReadFile(inst.Path("BRISTOK.ERR"));
  EXPECT_TRUE(OnlyLineEndsAreControls(log, 1)) << log;
  EXPECT_EQ(log.rfind("BRISTOK Fatal on ", 0), 0u) << log;
  EXPECT_NE(log.find(c.shown), std::string::npos) << log;
  // Standard error, where the BBS may keep its own log, gets the same one line.
  EXPECT_TRUE(OnlyLineEndsAreControls(n.Stderr(), 1)) << n.Stderr();
  EXPECT_NE(n.Stderr().find(c.shown), std::string::npos) << n.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileLogField, ::testing::ValuesIn(kHostileFields),
                         [](const auto& info) { return std::string(info.param.what); });

// [SECTION] The cause of a trapped error

struct CauseCase {
  const char* what;
  void (*spoil)(const Installation& inst, LaunchOptions& o);
  const char* start;  // the line's start, as it always was
  const char* cause;  // what the line names after the numbers
};

const CauseCase kCauses[] = {
    // ENiGMA's DOOR32.SYS names descriptor -1 for a telnet caller.
    {"Door32SysWithoutADescriptor",
     [](const Installation& inst, LaunchOptions& o) {
       WriteFile(inst.Path("DOOR.CFG"), CrLfLines({"DOOR32.SYS", "Test Board BBS", "Test Sysop", "", ""}));
       WriteFile(inst.Path("DOOR32.SYS"),
                 CrLfLines({"2", "-1", "38400", "ENiGMA", "1", "Ed Enigma", "ed", "50", "546", "1", "1"}));
       o.args = {"DOOR.CFG"};
     },
     "BRISTOK Error 68 in Line 60332 on ",
     "Cause: DOOR32.SYS says the line is remote (line 1: 2) but names no descriptor for it (line 2: \"-1\")"},
    {"SerialDeviceMissing",
     [](const Installation& inst, LaunchOptions& o) {
       WriteDoorSys(inst, "Sam Serial");
       o.args = {"DOOR.CFG"};
       o.env["COM1"] = inst.Path("ttyNONE");
     },
     "BRISTOK Error 68 in Line 60011 on ", "ttyNONE: No such file or directory"},
    {"ConfigFileCutShort",
     [](const Installation& inst, LaunchOptions&) { WriteFile(inst.Path("DOOR.CFG"), "DOOR.SYS\r\n"); },
     "BRISTOK Error 62 in Line ", "DOOR.CFG: ends before the line wanted"},
    {"NodeTooLarge",
     [](const Installation& inst, LaunchOptions&) {
       WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 99999, "Nora Node", 3600));
     },
     "BRISTOK Error 6 in Line ", "the number 99999 does not fit a 16-bit field"},
    {"ScoreHeaderItem",
     [](const Installation& inst, LaunchOptions&) {
       std::vector<std::string> lines = SplitCrLf(ReadFile(inst.Path("VOLTARI.SCR")));
       lines.at(0) = " 1,-1, 0, 0,x3, 0, 1,";
       WriteFile(inst.Path("VOLTARI.SCR"), CrLfLines(lines));
     },
     "VOLTARI Error 9 in Line ", "the score file's header item 5 starts with no number: \"x3\""},
};

class TrappedErrorCause : public ::testing::TestWithParam<CauseCase> {};

TEST_P(TrappedErrorCause, FollowsTheNumbersInTheLog) {
  const CauseCase& c = GetParam();
  Installation inst;
  WriteDoorSys(inst, "Cass Cause");
  LaunchOptions o = Remote();
  o.line = LineMode::Pipes;
  c.spoil(inst, o);
  Node n;
  n.Start(inst, o);
  EXPECT_EQ(n.WaitExit(30), 0);
  const std::vector<std::string> log = SplitCrLf(ReadFile(inst.Path("BRISTOK.ERR")));
  ASSERT_EQ(log.size(), 1u) << ReadFile(inst.Path("BRISTOK.ERR"));
  EXPECT_EQ(log[0].rfind(c.start, 0), 0u) << log[0];
  const size_t numbersEnd = log[0].find(". Cause: ");
  ASSERT_NE(numbersEnd, std::string::npos) << log[0];
  EXPECT_NE(log[0].find(c.cause, numbersEnd), std::string::npos) << log[0];
  EXPECT_NE(n.Stderr().find(c.cause), std::string::npos) << n.Stderr();
  EXPECT_EQ(n.Text().find("Cause"), std::string::npos) << n.Text();
}

INSTANTIATE_TEST_SUITE_P(Cases, TrappedErrorCause, ::testing::ValuesIn(kCauses),
                         [](const auto& info) { return std::string(info.param.what); });

// [SECTION] No system log

// Runs the door with no usable BRISTOK.ERR (LIB unset) and the machine's own system log socket,
// /dev/log, unreachable: where the machine has one, a mount namespace of the test's own covers
// it with /dev/null (which takes no connection). False when that cannot be arranged here.
bool StartWithoutSystemLog(Node& n, const Installation& inst, bool stderrOnLine) {
  LaunchOptions o = Remote();
  o.line = LineMode::Socket;
  o.stderrOnLine = stderrOnLine;
  o.setLib = false;
  o.env["VOLTARI_SYSLOG_SOCKET"] = "";
  if (std::filesystem::exists("/dev/log")) {
    if (geteuid() != 0) return false;
    o.prefix = {
        "unshare", "--mount", "--propagation", "private", "sh", "-c", "mount --bind /dev/null /dev/log && exec \"$@\"",
        "sh"};
  }
  n.Start(inst, o);
  return true;
}

TEST(NoSystemLog, TheLineGoesToStandardErrorAndIsNotCalledLogged) {
  Installation inst;
  WriteDoorSys(inst, "Nel Nolog");
  Node n;
  if (!StartWithoutSystemLog(n, inst, false)) GTEST_SKIP() << "/dev/log exists and cannot be hidden without root";
  EXPECT_EQ(n.WaitExit(30), 0);
  const std::string err = n.Stderr();
  EXPECT_EQ(err.find("went to the system log"), std::string::npos) << err;
  EXPECT_NE(err.find("the system log cannot be reached either ("), std::string::npos) << err;
  const size_t said = err.find("so the line went to standard error only: BRISTOK Fatal on ");
  EXPECT_NE(said, std::string::npos) << err;
  EXPECT_EQ(err.find("BRISTOK Fatal on ", said + 60), std::string::npos) << "the line twice: " << err;
  EXPECT_EQ(n.Text().find("BRISTOK"), std::string::npos) << n.Text();
}

TEST(NoSystemLog, StandardErrorOnTheCallersLineGetsNothing) {
  Installation inst;
  WriteDoorSys(inst, "Nel Nolog");
  Node n;
  if (!StartWithoutSystemLog(n, inst, true)) GTEST_SKIP() << "/dev/log exists and cannot be hidden without root";
  EXPECT_EQ(n.WaitExit(30), 0);
  n.Pump(50);
  EXPECT_EQ(n.Text().find("BRISTOK"), std::string::npos) << n.Text();
  EXPECT_EQ(n.Text().find("system log"), std::string::npos) << n.Text();
}

}  // namespace
