#include <gtest/gtest.h>

#include <vector>

#include "door/output.h"
#include "door/session.h"
#include "door/timekeep.h"
#include "door_line.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "testkit/terminal.h"

namespace {

constexpr int32_t kNoon = 12 * 3600;
constexpr double kTicksPerSecond = 1193180.0 / 65536.0;
const std::string kTimeUp = "Your time is up!";

// Sets the clock to `secs` after noon and runs the time check; the exit code, or -1.
int CheckAt(int32_t secs) {
  ClockSetTest(kNoon + secs);
  return RunUntilExit([] { DoorCheck(); });
}

std::string Warning(int minutes) { return "Only (" + std::to_string(minutes) + ") minutes left!"; }

// The caller's text with every escape sequence removed.
std::string Plain(const std::string& stream) {
  std::string out;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] == '\x1b') {
      while (i < stream.size() && !((stream[i] >= 'A' && stream[i] <= 'Z') || (stream[i] >= 'a' && stream[i] <= 'z')))
        ++i;
      continue;
    }
    out += stream[i];
  }
  return out;
}

// [SECTION] Countdown

struct Checkpoint {
  int32_t secs;  // clock, seconds after noon
  int16_t minutes;
  std::string shown;  // text the caller sees at this check ("" for nothing)
  bool ends;
};

class TimeTest : public DoorLineTest {
 protected:
  // Runs the time check at each checkpoint in turn, until one ends the door.
  void RunCountdown(int32_t startSecs, int32_t allowed, const std::vector<Checkpoint>& checkpoints, const char* name);
};

void TimeTest::RunCountdown(int32_t startSecs, int32_t allowed, const std::vector<Checkpoint>& checkpoints,
                            const char* name) {
  door.startSecs = startSecs;
  door.timeAllowedSecs = allowed;
  door.timeLeftSecs = 0;
  door.minutesLeft = 0;
  for (const auto& c : checkpoints) {
    const int code = CheckAt(c.secs);
    const std::string plain = Plain(Received());
    EXPECT_EQ(code >= 0, c.ends) << name << " at " << c.secs;
    if (!c.ends) {
      EXPECT_EQ(door.minutesLeft, c.minutes) << name << " at " << c.secs;
    }
    if (c.shown.empty()) {
      EXPECT_EQ(plain, "") << name << " at " << c.secs;
    } else {
      EXPECT_EQ(plain.find("\r\n" + c.shown + "\r\n"), 0u) << name << " at " << c.secs << ": " << plain;
    }
    if (c.ends) break;
  }
}

TEST_F(TimeTest, AnHourCountsDownWithThreeWarnings) {
  RunCountdown(kNoon, 3600,
               {{0, 60, "", false},
                {3360, 4, "", false},
                {3361, 3, Warning(3), false},
                {3362, 3, "", false},
                {3420, 3, "", false},
                {3421, 2, Warning(2), false},
                {3481, 1, Warning(1), false},
                {3540, 1, "", false},
                {3541, 0, kTimeUp, true}},
               "3600 s");
}

TEST_F(TimeTest, ShortAllowanceWarnsAtOnce) {
  RunCountdown(kNoon, 150, {{0, 2, Warning(2), false}, {31, 1, Warning(1), false}, {91, 0, kTimeUp, true}}, "150 s");
}

TEST_F(TimeTest, UnderAMinuteAtTheStartEndsAtMinusOne) {
  RunCountdown(kNoon, 50, {{0, 0, "", false}, {50, 0, "", false}, {51, -1, kTimeUp, true}}, "50 s");
}

TEST_F(TimeTest, NegativeAllowanceEndsAtTheFirstCheck) {
  RunCountdown(kNoon, -120, {{0, -2, kTimeUp, true}}, "-120 s");
}

TEST_F(TimeTest, MidnightPassesDuringTheSession) {
  // Started at 23:50:00 with an hour: 50 minutes are left at 00:00:00.
  const int32_t toMidnight = 86400 - kNoon;
  RunCountdown(23 * 3600 + 50 * 60, 3600,
               {{toMidnight - 1, 50, "", false},
                {toMidnight, 50, "", false},
                {toMidnight + 48 * 60, 2, Warning(2), false},
                {toMidnight + 49 * 60, 1, Warning(1), false},
                {toMidnight + 49 * 60 + 1, 0, kTimeUp, true}},
               "23:50");
}

TEST_F(TimeTest, HugeAllowanceDoesNotOverflow) {
  // A sysop's "unlimited" time from a drop file: far more minutes than the 16-bit count holds.
  door.timeAllowedSecs = 2147483647;
  EXPECT_EQ(CheckAt(60), -1);
  EXPECT_EQ(door.timeLeftSecs, 2147483647 - 60);
  EXPECT_EQ(door.minutesLeft, 32767);
  EXPECT_EQ(ScreenRowText(25).substr(74), " 32767");
  EXPECT_EQ(Received(), "");
}

TEST_F(TimeTest, WarningTextIsHighlightedAndColourRestored) {
  DoorColor(7, 1);
  DoorPrint(";");
  Received();
  door.timeAllowedSecs = 200;
  EXPECT_EQ(CheckAt(0), -1);
  EXPECT_EQ(Received(),
            "\r\n\x1b[0;1;5;31;40mOnly \x1b[0;1;37;40m(\x1b[0;1;31;40m3\x1b[0;1;37;40m)\x1b[0;1;5;31;40m minutes "
            "left!\r\n");
  EXPECT_EQ(door.currentFg, 7);
  EXPECT_EQ(door.currentBg, 1);
  EXPECT_EQ(door.pendingColorSeq, "\x1b[0;37;44m");
  EXPECT_EQ(door.lastWarnMinute, 3);
}

// With a row set for it (the game's board is up) the warning goes there without a line break,
// and the cursor goes back at once: to where it stood, or to the move the interrupted routine
// had queued, so that routine's output still lands where it asked.
TEST_F(TimeTest, APlacedWarningPutsTheCursorBack) {
  struct Case {
    const char* name;
    bool moveQueued;
    std::string back;  // the cursor sequence that follows the warning
  };
  const Case cases[] = {
      {"from where the cursor stood", false, "\x1b[11;21H"},
      {"to the move that was queued", true, "\x1b[5;10H"},
  };
  for (const Case& c : cases) {
    FreshLine();
    DoorColor(14, 0);
    DoorLocate(11, 21);
    DoorPrint(";");
    Received();
    door.warnRow = 24;
    door.timeAllowedSecs = 200;
    ClockSetTest(kNoon);
    if (c.moveQueued) {
      DoorLocate(5, 10);  // the check inside this call shows the warning
    } else {
      DoorCheck();
    }
    const std::string sent = Received();
    const size_t warning = sent.find("\x1b[24;1H");
    ASSERT_NE(warning, std::string::npos) << c.name << ": " << sent;
    EXPECT_EQ(Plain(sent.substr(warning)), "Only (3) minutes left!") << c.name;
    EXPECT_NE(sent.find(c.back + "\x1b[0;1;33;40m", warning), std::string::npos) << c.name << ": " << sent;
    EXPECT_EQ(door.currentFg, 14) << c.name;
    int row = 0, col = 0;
    ScreenGetCursor(row, col);
    EXPECT_EQ(row, c.moveQueued ? 5 : 11) << c.name;
    EXPECT_EQ(col, c.moveQueued ? 10 : 21) << c.name;
    EXPECT_EQ(Row(24), "Only (3) minutes left!") << c.name;
  }
}

// The idle notice: with the board up (a row set for the warnings) it goes on that row and the
// board stays whole; elsewhere it starts a line of its own instead of being glued to a prompt.
TEST_F(TimeTest, TheIdleNoticeKeepsOffTheBoardAndOffThePrompt) {
  const std::string kIdle = "No key for too long, goodbye.";
  for (const bool board : {true, false}) {
    SCOPED_TRACE(board ? "the board" : "a prompt");
    FreshLine();
    ClockSetTest(kNoon);
    door.startSecs = SteadyClockSeconds();
    door.lastKeySecs = door.startSecs;
    door.idleStampTaken = 1;
    door.timeAllowedSecs = 3600;
    door.minutesLeft = 60;
    door.lastWarnMinute = 60;
    DoorColor(14, 0);
    if (board) {
      DoorLocate(10, 19);
      DoorPrint("\xB3 o \xB3;");
      DoorLocate(11, 21);
      DoorPrint(" ;");
    } else {
      DoorPrint("Press any key to continue;");
    }
    door.warnRow = board ? 24 : 0;
    const std::string drawn = Received();
    ClockAdvance(300);
    EXPECT_EQ(RunUntilExit([] { DoorIdleCheck(); }), 0);
    std::string sent = Received();
    // Up to the closing screen, which clears it all.
    sent = sent.substr(0, sent.find("\x1b[2J"));
    Terminal caller(25, 80, false);
    caller.Feed(drawn + sent);
    if (board) {
      EXPECT_EQ(caller.Row(24).substr(0, kIdle.size()), kIdle) << caller.Screen();
      EXPECT_EQ(caller.Row(10).substr(18, 5), "\xB3 o \xB3") << caller.Screen();
      for (int row = 11; row <= 23; ++row) EXPECT_EQ(caller.Row(row), std::string(80, ' ')) << caller.Screen();
    } else {
      EXPECT_EQ(caller.Row(1).substr(0, 26), "Press any key to continue ") << caller.Screen();
      EXPECT_EQ(caller.Row(1).find("No key"), std::string::npos) << caller.Screen();
      EXPECT_EQ(caller.Row(2).substr(0, kIdle.size()), kIdle) << caller.Screen();
    }
  }
}

TEST_F(TimeTest, TimeUpPausesBeforeTheEnd) {
  door.timeAllowedSecs = -30;
  const double before = MonotonicSeconds();
  EXPECT_GE(CheckAt(0), 0);
  // The closing screen may pause further; the time-up pause alone is 36 ticks.
  EXPECT_GE((MonotonicSeconds() - before) * kTicksPerSecond, 36 - 1e-3);
}

// [SECTION] Steps of the wall clock
// An NTP correction or a change to or from summer time steps the time of day; the time left and
// the idle time-out count on a clock that does not step, so neither moves. The dates and times
// the door shows follow the wall clock.
struct ClockStep {
  const char* what;
  int32_t startSecs;  // the time of day at the start
  double step;        // the wall clock's step, 10 s into the session
};

const ClockStep kSteps[] = {
    {"NTP steps back 10 s", kNoon, -10},
    {"a step forward of an hour", kNoon, 3600},
    {"autumn: summer time ends, an hour back", 2 * 3600 + 59 * 60, -3600},
    {"spring: summer time starts, an hour forward", 1 * 3600 + 59 * 60, 3600},
    {"stepped back over midnight", 10, -60},
    {"stepped forward over midnight", 86400 - 30, 120},
};

class ClockStepTest : public TimeTest, public ::testing::WithParamInterface<ClockStep> {};

TEST_P(ClockStepTest, TimeLeftAndIdleCountOnASteadyClock) {
  const ClockStep& c = GetParam();
  ClockSetTest(c.startSecs);
  door.startSecs = SteadyClockSeconds();
  door.lastKeySecs = door.startSecs;
  door.timeAllowedSecs = 3600;
  door.minutesLeft = 60;
  door.lastWarnMinute = 60;
  const auto check = [] {
    return RunUntilExit([] {
      DoorCheck();
      DoorIdleCheck();
    });
  };
  ClockAdvance(10);
  ASSERT_EQ(check(), -1);
  const std::string timeBefore = TimeText();
  ClockStepWall(c.step);
  EXPECT_NE(TimeText(), timeBefore);  // the shown time follows the wall clock
  EXPECT_EQ(check(), -1);
  EXPECT_EQ(door.timeLeftSecs, 3590);
  EXPECT_EQ(door.minutesLeft, 59);
  EXPECT_EQ(door.idleLeftSecs, 290);
  EXPECT_EQ(Plain(Received()), "");
  // And the count goes on as before: the first warning 57 minutes after the start.
  const auto timeCheck = [] { return RunUntilExit([] { DoorCheck(); }); };
  ClockAdvance(3350);
  EXPECT_EQ(timeCheck(), -1);
  EXPECT_EQ(door.minutesLeft, 4);
  EXPECT_EQ(Plain(Received()), "");
  ClockAdvance(1);
  EXPECT_EQ(timeCheck(), -1);
  EXPECT_EQ(Plain(Received()), "\r\n" + Warning(3) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Steps, ClockStepTest, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<ClockStep>& i) { return "Step" + std::to_string(i.index); });

// [SECTION] Status line

TEST_F(TimeTest, StatusLineShowsNameTitleAndMinutes) {
  door.statusText80 = std::string(80, ' ');
  door.statusText80.replace(0, 10, "JOHN SMITH");
  door.statusText80.replace(37, 12, "Voltari v3.0");
  door.timeLeftSecs = 100 * 60;
  ScreenSetCursor(7, 9);
  DoorStatusLine();
  EXPECT_EQ(door.minutesLeft, 100);
  std::string row = ScreenRowText(25);
  EXPECT_EQ(row.substr(0, 10), "JOHN SMITH");
  EXPECT_EQ(row.substr(37, 12), "Voltari v3.0");
  EXPECT_EQ(row.substr(76, 4), " 100");
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(ScreenCellAt(25, col).attr, 0x70) << col;
  door.timeLeftSecs = 99 * 60 + 59;
  DoorStatusLine();
  row = ScreenRowText(25);
  EXPECT_EQ(row.substr(76, 4), "  99");
  EXPECT_EQ(door.statusText80.substr(76, 4), "    ");
  int r = 0, c = 0;
  ScreenGetCursor(r, c);
  EXPECT_EQ(r, 7);
  EXPECT_EQ(c, 9);
  EXPECT_TRUE(ScreenCursorVisible());
  EXPECT_EQ(Received(), "");
}

TEST_F(TimeTest, StatusLineInFortyColumns) {
  ScreenSetWidth(40);
  door.screenWidth = 40;
  door.statusText40 = "JOHN SMITH" + std::string(30, ' ');
  door.timeLeftSecs = -1;
  DoorStatusLine();
  EXPECT_EQ(ScreenRowText(25), "JOHN SMITH" + std::string(28, ' ') + "-1");
}

TEST_F(TimeTest, StatusLineRestoresTheLocalAttribute) {
  struct Case {
    int16_t colorOption, ansi;
    uint8_t attr;
  };
  const Case cases[] = {{1, 0, 0x1E}, {-1, 1, 0x1E}, {-1, 0, 0x07}, {0, 1, 0x07}};
  for (const auto& c : cases) {
    FreshLine();
    door.colorOption = c.colorOption;
    door.ansiEnabled = c.ansi;
    door.currentFg = 14;
    door.currentBg = 1;
    DoorStatusLine();
    EXPECT_EQ(ScreenAttr(), c.attr) << c.colorOption << "/" << c.ansi;
  }
}

// [SECTION] Pause and clock

TEST(DoorDelay, TicksAreSecondsTimes18RoundedHalfToEven) {
  struct Case {
    double seconds;
    int ticks;
  };
  const Case cases[] = {{0, 0}, {2, 36}, {3, 54}, {0.25, 4}, {0.75, 14}, {-1, 0}};
  for (const auto& c : cases) {
    ClockSetTest(kNoon);
    const double before = MonotonicSeconds();
    DoorDelay(c.seconds);
    EXPECT_NEAR((MonotonicSeconds() - before) * kTicksPerSecond, c.ticks, 1e-3) << c.seconds;
  }
}

TEST(DoorClock, SecondsSinceMidnight) {
  ClockSetTest(23 * 3600 + 59 * 60 + 59, 60);
  EXPECT_EQ(DoorClock(), 86400.0f);
  ClockSetTest(kNoon);
  EXPECT_EQ(DoorClock(), 43200.0f);
}

}  // namespace
