// Session end: the closing screen byte for byte on the caller's side of the line, the
// carrier-loss path with the modem hang-up, re-entry, the fatal path and the last-resort end.
#include <csignal>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>

#include "door/errortrap.h"
#include "door/exit.h"
#include "door/session.h"
#include "door/timekeep.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/dos.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "startup_fixture.h"

namespace {

// A remote session at 12:00 with an hour left, the test library and a caller on the line.
struct EndingSession : RemoteSession {
  EndingSession() {
    door.bbsName = "The Lantern Hill Bulletins";  // line 27 becomes 40 characters
    door.textLine1 = "A Peg Puzzle";              // line 28 becomes 33 characters
    door.flowControl = 3;
  }
  CallerLine caller;
};

// Seconds of `n` BIOS ticks; a wait ends at a tick's start, so it may be up to one tick short.
constexpr double kTickSecs = 65536.0 / 1193180.0;
double Ticks(int n) { return n * kTickSecs; }

void (*SigintHandler())(int) {
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  return now.sa_handler;
}

// [SECTION] The closing screen

const std::string kTitleAndCredit = "\r\n\f\r\n" + std::string(34, ' ') + "V O L T A R I\r\n\r\n" +
                                    std::string(11, ' ') +
                                    "Written by the Voltari authors. Thanks for playing, caller!\r\n\r\n\r\n\r\n";

struct ClosingCase {
  const char* what;
  int16_t ansi;
  const char* credit;
  const char* textLine1;
  std::string stream;
};

const ClosingCase kClosingCases[] = {
    {"lines of 40 and 33 share one line", 0, "Voltari authors", "A Peg Puzzle",
     kTitleAndCredit + "Back to The Lantern Hill Bulletins nowthanks for playing A Peg Puzzle . . .\r\n"},
    {"lines of 40 and 34: line 28 starts a new line, still highlighted", 0, "Voltari authors", "A Peg Puzzles",
     kTitleAndCredit + "Back to The Lantern Hill Bulletins now\r\nthanks for playing A Peg Puzzles . . .\r\n"},
    {"no credit text: no credit line", 0, "", "A Peg Puzzle",
     "\r\n\f\r\n" + std::string(34, ' ') +
         "V O L T A R I\r\n\r\n\r\n\r\nBack to The Lantern Hill Bulletins nowthanks for playing A Peg Puzzle . . "
         ".\r\n"},
    {"with ANSI: colours and highlight slots", 1, "Voltari authors", "A Peg Puzzles",
     "\x1b[0;37;40m\r\n\x1b[0;37;40m\x1b[2J\x1b[H\r\n\x1b[0;1;36;40m" + std::string(34, ' ') +
         "V O L T A R I\r\n\r\n\x1b[0;1;37;40m" + std::string(11, ' ') +
         "Written by the Voltari authors. Thanks for playing, caller!\r\n\r\n\r\n\r\n" +
         "\x1b[0;1;32;40mBack to \x1b[0;1;36;40mThe Lantern Hill Bulletins\x1b[0;1;32;40m now\r\n"
         "thanks for playing \x1b[0;1;33;40mA Peg Puzzles\x1b[0;1;32;40m"
         "\x1b[0;1;31;40m .\x1b[0;1;35;40m .\x1b[0;1;33;40m .\x1b[0;37;40m\r\n"},
};

class ClosingScreen : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(ClosingScreen, StreamOnTheLine) {
  const ClosingCase& c = GetParam();
  EndingSession s;
  door.ansiEnabled = c.ansi;
  door.closingCreditText = c.credit;
  door.textLine1 = c.textLine1;
  const double before = MonotonicSeconds();
  EXPECT_EQ(RunUntilExit(DoorExit), 0);
  // Three dots a second apart: 3 x 18 ticks of the test clock.
  EXPECT_NEAR(MonotonicSeconds() - before, Ticks(54), kTickSecs);
  EXPECT_EQ(s.caller.Drain(), c.stream);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosingScreen, ::testing::ValuesIn(kClosingCases));

TEST(DoorExitRestores, LineClosedWholeScreenClearedBreakKeysBackExitZero) {
  EndingSession s;
  const auto found = SigintHandler();
  InstallBreakGuard();
  ScreenSetWindow(1, 24);
  ScreenSetCursor(25, 1);
  ScreenWriteDirect("status line", 0x70);
  SetExitCode(3);
  EXPECT_EQ(RunUntilExit(DoorExit), 0);
  EXPECT_EQ(ComLineKind(), LineKind::None);
  EXPECT_EQ(ScreenRowText(25), std::string(80, ' '));
  EXPECT_EQ(SigintHandler(), found);
}

TEST(DoorExitRestores, LocalSessionKeepsTheLineAlone) {
  EndingSession s;
  door.comPort = 0;
  door.localMode = 1;
  ScreenCapture screen;
  EXPECT_EQ(RunUntilExit(DoorExit), 0);
  EXPECT_TRUE(ScreenShowed(screen.Finish(), "V O L T A R I"));
  EXPECT_EQ(ComLineKind(), LineKind::Handed);
}

// [SECTION] Carrier loss and the hang-up

TEST(CarrierLoss, CarrierLostLocallyAndNoModemCommandsOnAHandedLine) {
  EndingSession s;
  shutdown(s.caller.fd, SHUT_WR);  // the caller's side reads on, the door sees the end
  ComCharsWaiting();
  ScreenCapture screen;
  const double before = MonotonicSeconds();
  EXPECT_EQ(RunUntilExit(DoorExit), 0);
  EXPECT_EQ(MonotonicSeconds() - before, 0.0);
  EXPECT_EQ(s.caller.Drain(), "");
  EXPECT_TRUE(ScreenShowed(screen.Finish(), "Carrier Lost!"));
  EXPECT_EQ(ComLineKind(), LineKind::None);
}

TEST(CarrierLoss, DuringTheClosingScreenTheInnerExitEndsIt) {
  EndingSession s;
  s.caller.HangUp();
  ScreenCapture screen;
  const double before = MonotonicSeconds();
  EXPECT_EQ(RunUntilExit(DoorExit), 0);
  // No pause at all: the dots of the closing screen never came, and a handed-over line gets
  // no modem commands.
  EXPECT_EQ(MonotonicSeconds() - before, 0.0);
  EXPECT_TRUE(ScreenShowed(screen.Finish(), "Carrier Lost!"));
  EXPECT_EQ(ComLineKind(), LineKind::None);
}

// The closing screen takes three seconds, and its output runs the time check like any other.
// A minute crossed there warns the caller; the time running out there shows the time-up text,
// pauses and ends through a closing screen of its own. Once the time-up text has been shown,
// a minute crossed later (in its pause, with a negative allowance) starts no second end.
struct ReentryCase {
  const char* what;
  int32_t allowedSecs;
  int16_t lastWarnMinute;
  bool byTimeCheck;  // the end starts in the time check rather than in DoorExit
  int titles;
  int warnings;
  int timeUps;
  int ticks;
};

const ReentryCase kReentryCases[] = {
    {"no minute crossed", 3600, 0, false, 1, 0, 0, 54},
    {"3 to 2 minutes: the warning, then the rest of the screen", 181, 3, false, 1, 1, 0, 54},
    {"1 to 0 minutes: the time-up text, its pause, a second closing screen", 61, 1, false, 2, 0, 1, 36 + 36 + 54},
    {"time up at -1, -2 in its pause: one end", -59, 0, true, 1, 0, 1, 36 + 54},
};

class Reentry : public ::testing::TestWithParam<ReentryCase> {};

size_t Count(const std::string& in, const std::string& what) {
  size_t n = 0;
  for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
  return n;
}

TEST_P(Reentry, TimeChecksDuringTheClosingScreen) {
  const ReentryCase& c = GetParam();
  EndingSession s;
  door.timeAllowedSecs = c.allowedSecs;
  door.lastWarnMinute = c.lastWarnMinute;
  door.minutesLeft = c.lastWarnMinute;
  const double before = MonotonicSeconds();
  EXPECT_EQ(RunUntilExit(c.byTimeCheck ? DoorCheck : DoorExit), 0);
  EXPECT_NEAR(MonotonicSeconds() - before, Ticks(c.ticks), 2 * kTickSecs);
  const std::string stream = s.caller.Drain();
  EXPECT_EQ(Count(stream, "V O L T A R I"), static_cast<size_t>(c.titles)) << stream;
  EXPECT_EQ(Count(stream, "minutes left!"), static_cast<size_t>(c.warnings)) << stream;
  EXPECT_EQ(Count(stream, "Your time is up!"), static_cast<size_t>(c.timeUps)) << stream;
  // Every closing screen that starts is finished (the last one's dots end the stream), and a
  // warning or the time-up text comes after the first title.
  EXPECT_TRUE(stream.ends_with(" .\r\n")) << stream;
  if (c.warnings + c.timeUps > 0 && !c.byTimeCheck) {
    const size_t shown = std::min(stream.find("minutes left!"), stream.find("Your time is up!"));
    EXPECT_GT(shown, stream.find("V O L T A R I")) << stream;
  }
  EXPECT_EQ(ComLineKind(), LineKind::None);
}

INSTANTIATE_TEST_SUITE_P(Cases, Reentry, ::testing::ValuesIn(kReentryCases));

TEST(HangUp, LocalSessionSendsNothingAndDoesNotWait) {
  EndingSession s;
  door.localMode = 1;
  const double before = MonotonicSeconds();
  DoorHangUp();
  EXPECT_EQ(MonotonicSeconds(), before);
  EXPECT_EQ(s.caller.Drain(), "");
}

TEST(HangUp, ALineThatNeverTakesBytesCannotHoldIt) {
  EndingSession s;
  ComSetSendTimeout(0.05);
  ComSetCarrierWatch(0);
  ComSendString(std::string(1 << 22, 'x'));  // fills the line; the caller never reads
  DoorHangUp();
  ComSetSendTimeout(10);
  EXPECT_EQ(ComCarrierLost(), 1);
}

// [SECTION] The fatal path and the last resort

TEST(Fatal, TextOnTheLocalScreenToneAndPauseThenTheClosingScreen) {
  EndingSession s;
  ScreenCapture screen;
  const double before = MonotonicSeconds();
  EXPECT_EQ(RunUntilExit([] { DoorFatal("Missing file: C:\\DOORS\\DOOR.CFG"); }), 0);
  // Tone of 30 ticks, 3 s pause, then the closing screen's three seconds.
  EXPECT_NEAR(MonotonicSeconds() - before, Ticks(30 + 54 + 54), kTickSecs);
  EXPECT_TRUE(ScreenShowed(screen.Finish(), "Missing file: C:\\DOORS\\DOOR.CFG"));
  const std::string stream = s.caller.Drain();
  EXPECT_EQ(stream.find("Missing file"), std::string::npos);
  EXPECT_NE(stream.find("V O L T A R I"), std::string::npos);
}

TEST(EmergencyEnd, LineClosedBreakKeysBackExitZero) {
  EndingSession s;
  const auto found = SigintHandler();
  InstallBreakGuard();
  SetExitCode(9);
  EXPECT_EQ(RunUntilExit(DoorEmergencyEnd), 0);
  EXPECT_EQ(ComLineKind(), LineKind::None);
  EXPECT_EQ(SigintHandler(), found);
  EXPECT_EQ(s.caller.Drain(), "");
}

}  // namespace
