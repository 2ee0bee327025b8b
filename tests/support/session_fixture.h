// A door session ready for screen and key tests without the start-up: a remote ANSI caller on
// a socketpair, the test library text in a temporary folder, time and idle clocks running.
// Shared by the door and game suites.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "door/session.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "testkit/test_support.h"

struct DoorLineSession {
  TempDir dir;
  std::unique_ptr<CallerLine> caller;

  DoorLineSession() {
    FreshSession();
    WriteTestLibraryText(dir.path);
    door.textFilePath = dir / "BRISTOK.TXT";
    door.ansiEnabled = 1;
    door.comPort = 1;
    door.startSecs = SteadyClockSeconds();
    door.lastKeySecs = SteadyClockSeconds();
    door.idleLeftSecs = 300;
    door.minutesLeft = 60;
    door.lastWarnMinute = 60;
    caller = std::make_unique<CallerLine>();
  }

  // What the caller has received since the last call.
  std::string Received() { return caller->Drain(); }
};

// The visible text of one row of the local screen, trailing blanks removed.
inline std::string RowText(int row) {
  std::string text = ScreenRowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}
