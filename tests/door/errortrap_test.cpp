// The error trap and the error log: description lines, the log line, failures reaching the
// trap from anywhere, and failures while the trap is busy.
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <new>
#include <set>
#include <stdexcept>

#include "door/errortrap.h"
#include "door/exit.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/dos.h"
#include "platform/signals.h"
#include "startup_fixture.h"
#include "util/rt_error.h"

namespace {

// A remote session at 12:00 on 01-02-2027 with the test library and a caller on the line.
struct TrappedSession : RemoteSession {
  // Being a member of the derived struct, the caller's line is set up after the session in the
  // base class and is torn down before it.
  CallerLine caller;
};

// [SECTION] Descriptions and the log line

TEST(ErrorDescriptions, CodeListPositions) {
  const std::pair<int16_t, int16_t> cases[] = {
      {1, 36},  {14, 49}, {16, 50}, {40, 65}, {50, 66}, {53, 69}, {59, 75}, {61, 76}, {62, 77}, {64, 79},
      {67, 80}, {76, 89}, {15, 90}, {0, 90},  {21, 90}, {60, 90}, {65, 90}, {77, 90}, {-1, 90},
  };
  for (const auto& [code, line] : cases) EXPECT_EQ(36 + ErrorCodeIndex(code), line) << code;
}

// The sweep runs past both ends of the code list. 55 distinct lines with 36 lowest and 90 highest
// leave no gap, since 90 - 36 + 1 = 55.
TEST(ErrorDescriptions, FiftyFiveLinesFrom36To90) {
  std::set<int> lines;
  for (int code = -5; code <= 300; ++code) lines.insert(36 + ErrorCodeIndex(static_cast<int16_t>(code)));
  EXPECT_EQ(lines.size(), 55u);
  EXPECT_EQ(*lines.begin(), 36);
  EXPECT_EQ(*lines.rbegin(), 90);
}

// The location alone picks the module name: 60000 and up is BRISTOK, anything lower is VOLTARI,
// including 0. The 59999 and 60000 cases pin that border.
TEST(ErrorLogLineTable, ModuleByLocation) {
  struct LineCase {
    int16_t code;
    int32_t location;
    const char* line;
  };
  const LineCase cases[] = {
      {53, 60000, "BRISTOK Error 53 in Line 60000 on 03-02-1995 at 14:05:09."},
      {5, 120, "VOLTARI Error 5 in Line 120 on 03-02-1995 at 14:05:09."},
      {62, 59999, "VOLTARI Error 62 in Line 59999 on 03-02-1995 at 14:05:09."},
      {51, 0, "VOLTARI Error 51 in Line 0 on 03-02-1995 at 14:05:09."},
  };
  FreshGameSession();
  for (const LineCase& c : cases) EXPECT_EQ(ErrorLogLine(c.code, c.location, "03-02-1995", "14:05:09"), c.line);
}

// The node is passed as text and printed as given, so "?" works as well as a number. These lines
// have no error code or location.
TEST(ErrorLogLineTable, FatalLinesCarryTheNodeAndTheMessage) {
  EXPECT_EQ(FailureLogLine("A file the door needs is missing: DOOR.SYS", "2", "03-02-1995", "14:05:09"),
            "BRISTOK Fatal on 03-02-1995 at 14:05:09, node 2: A file the door needs is missing: DOOR.SYS");
  EXPECT_EQ(FailureLogLine("No door configuration file was named.", "?", "12-31-2026", "23:59:59"),
            "BRISTOK Fatal on 12-31-2026 at 23:59:59, node ?: No door configuration file was named.");
}

// [SECTION] Failures reaching the trap

struct TrapCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*body)();
  // The description number is the library line for the code, so error 62 shows "Description 77".
  const char* shown;    // on the local screen
  const char* logLine;  // without CR LF; the clock is 12:00:00 plus the 3 s pause
};

const TrapCase kTrapCases[] = {
    {"read past the end in the door library", [] { RaiseError(kErrReadPastEnd, 60123); },
     "Error 62 in Line 60123  Description 77", "BRISTOK Error 62 in Line 60123 on 01-02-2027 at 12:00:03."},
    {"illegal function call in the game", [] { RaiseError(kErrIllegalFunction, 120); },
     "Error 5 in Line 120  Description 40", "VOLTARI Error 5 in Line 120 on 01-02-2027 at 12:00:03."},
    {"a code without a description of its own", [] { RaiseError(15, 60001); }, "Error 15 in Line 60001  Description 90",
     "BRISTOK Error 15 in Line 60001 on 01-02-2027 at 12:00:03."},
    {"out of memory", [] { throw std::bad_alloc(); }, "Error 7 in Line 0  Description 42",
     "VOLTARI Error 7 in Line 0 on 01-02-2027 at 12:00:03."},
    {"anything else thrown is an internal error", [] { throw std::runtime_error("unexpected"); },
     "Error 51 in Line 0  Description 67", "VOLTARI Error 51 in Line 0 on 01-02-2027 at 12:00:03."},
};

class Trap : public ::testing::TestWithParam<TrapCase> {};

TEST_P(Trap, ShownLoggedThenTheClosingScreen) {
  const TrapCase& c = GetParam();
  TrappedSession s;
  ScreenCapture screen;
  EXPECT_EQ(DoorRunTrapped(c.body), 0);
  EXPECT_TRUE(ScreenShowed(screen.Finish(), c.shown));
  // Comparing the whole file also proves that one failure writes exactly one line.
  EXPECT_EQ(ReadFile(s.dir / "BRISTOK.ERR"), std::string(c.logLine) + "\r\n");
  const std::string stream = s.caller.Drain();
  EXPECT_EQ(stream.find("Error"), std::string::npos);  // the caller sees only the closing screen
  EXPECT_NE(stream.find("V O L T A R I"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trap, ::testing::ValuesIn(kTrapCases));

// The whole-file comparison fails if the old line is overwritten or changed, or if the new one
// lacks its CR LF.
TEST(TrapLog, AnExistingLogGrowsByOneLine) {
  TrappedSession s;
  const std::string earlier = "BRISTOK Error 53 in Line 60000 on 03-02-1995 at 14:05:09.\r\n";
  WriteFile(s.dir / "BRISTOK.ERR", earlier);
  EXPECT_EQ(DoorRunTrapped([] { RaiseError(kErrDiskFull, 1200); }), 0);
  EXPECT_EQ(ReadFile(s.dir / "BRISTOK.ERR"), earlier + "VOLTARI Error 61 in Line 1200 on 01-02-2027 at 12:00:03.\r\n");
}

TEST(TrapPaths, ProcessEndPassesThroughWithItsCode) {
  TrappedSession s;
  EXPECT_EQ(DoorRunTrapped([] {
              SetExitCode(0);
              EndProcess();
            }),
            0);
  // Exit code 0 is also what a trapped error gives, so the missing log is what shows that the trap
  // did not take EndProcess for a failure.
  EXPECT_FALSE(std::filesystem::exists(s.dir / "BRISTOK.ERR"));
}

// The empty body neither raises nor ends the process, so the closing screen and the closed line
// must come from DoorRunTrapped itself.
TEST(TrapPaths, ABodyThatReturnsStillEndsThroughTheClosingScreen) {
  TrappedSession s;
  EXPECT_EQ(DoorRunTrapped([] {}), 0);
  EXPECT_NE(s.caller.Drain().find("V O L T A R I"), std::string::npos);
  EXPECT_EQ(ComLineKind(), LineKind::None);
}

// [SECTION] Failures while the trap is busy

struct BusyCase {
  const char* what;
  // Runs once the session is set up and before the failure is raised, and does its damage through
  // the global door state.
  void (*spoil)();
};

const BusyCase kBusyCases[] = {
    {"the log cannot be written", [] { door.errorLogPath = "/nonexistent-folder/BRISTOK.ERR"; }},
    {"the library text lacks the description",
     [] { WriteFile(door.textFilePath, CrLfLines(std::vector<std::string>(40, "x"))); }},
    {"the closing screen fails after the log",
     [] {
       door.textLineCache[77] = "Description 77";
       WriteFile(door.textFilePath, CrLfLines(std::vector<std::string>(26, "x")));
     }},
};

class TrapBusy : public ::testing::TestWithParam<BusyCase> {};

TEST_P(TrapBusy, StillEndsWithTheLineClosedAndBreakKeysBack) {
  const BusyCase& c = GetParam();
  TrappedSession s;
  c.spoil();
  struct sigaction before {};
  // The handler must be read before InstallBreakGuard replaces it, or the comparison at the end
  // would prove nothing.
  sigaction(SIGINT, nullptr, &before);
  InstallBreakGuard();
  // A nonzero code set beforehand shows that the ending itself sets 0 rather than leaving the code
  // as it was.
  SetExitCode(4);
  EXPECT_EQ(DoorRunTrapped([] { RaiseError(kErrReadPastEnd, 60123); }), 0);
  EXPECT_EQ(ComLineKind(), LineKind::None);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrapBusy, ::testing::ValuesIn(kBusyCases));

// [SECTION] A serial line that cannot be opened

void StartTheDoor() { DoorStart(); }

TEST(DeadLine, ARemoteLineThatCannotOpenIsLoggedNotIgnored) {
  Installation inst;
  // Points port 2 at a path that does not exist, so opening the line fails during DoorStart.
  inst.env.Set("COM2", inst.dir / "no-such-tty");
  FreshGameSession();
  door.askAnsiQuestion = 0;
  SetCommandTail("DOOR.CFG LOCAL PORT:2");
  EXPECT_EQ(DoorRunTrapped(StartTheDoor), 0);
  const std::string log = ReadFile(inst.dir / "BRISTOK.ERR");
  // rfind with position 0 tests only the start of the log, which leaves the exact location and the
  // time open.
  EXPECT_EQ(log.rfind("BRISTOK Error 68 in Line ", 0), 0u) << log;
  EXPECT_EQ(ComLineKind(), LineKind::None);
  DoorCloseConfig();
}

}  // namespace
