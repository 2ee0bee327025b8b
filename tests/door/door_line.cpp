/*
 * Builds each case's session first and its socket line last, then reads the results back from the
 * caller's end and from the local screen.
 */
#include "door_line.h"

#include "door/session.h"
#include "platform/clock.h"
#include "platform/screen.h"

void DoorLineTest::FreshLine() {
  // The line of the case before must be closed before a new one opens.
  line.reset();
  FreshSession();
  WriteTestLibraryText(dir.path);
  door.textFilePath = dir / "BRISTOK.TXT";
  door.startSecs = SteadyClockSeconds();
  // With both times equal, a case starts with no idle seconds behind it.
  door.lastKeySecs = door.startSecs;
  door.timeLeftSecs = door.timeAllowedSecs;
  door.minutesLeft = 60;
  door.comPort = 1;
  door.ansiEnabled = 1;
  line = std::make_unique<CallerLine>();
}

void DoorLineTest::TearDown() { line.reset(); }

std::string DoorLineTest::Received() { return line->Drain(); }

std::string DoorLineTest::Row(int row) {
  std::string text = ScreenRowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
