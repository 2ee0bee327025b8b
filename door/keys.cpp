// Key input from both keyboards, with the time, carrier and sysop-key checks on every poll.
#include "door/keys.h"

#include <string_view>

#include "door/exit.h"
#include "door/session.h"
#include "door/timekeep.h"
#include "platform/ansi.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "util/strutil.h"
#include "platform/timeslice.h"

namespace {

// F8, Alt-H and Alt-X: NUL followed by the scan code.
bool IsSysopExitKey(const std::string& key) {
  return key.size() == 2 && key[0] == '\0' && (key[1] == 0x42 || key[1] == 0x23 || key[1] == 0x2D);
}

// Keeps BS, CR, ESC and the printable characters; the comparison is byte-wise, as for texts.
bool KeyAccepted(std::string_view key) {
  if (key == "\b" || key == "\r" || key == "\x1b") return true;
  return !(key < std::string_view(" ") || key > std::string_view("~"));
}

void ApplyCaseMode(std::string& key) {
  for (char& c : key) {
    if (door.keyCaseMode == 1) c = UpperChar(c);
    if (door.keyCaseMode == -1) c = LowerChar(c);
  }
}

}  // namespace

std::string DoorGetKey() {
  std::string key = LocalReadKey();
  if (IsSysopExitKey(key)) DoorExit();
  int16_t waiting = ComCharsWaiting();
  if (key.empty() && waiting != 0) key.assign(1, static_cast<char>(ComReadChar()));
  if (!key.empty() && !KeyAccepted(key)) key.clear();
  if (DoorCallerGone()) DoorExit();
  if (door.idleStampTaken == 0) door.lastKeySecs = SteadyClockSeconds();
  // Both checks judge the idle stamp in force before this call's key.
  DoorCheck();
  DoorIdleCheck();
  if (!key.empty()) {
    door.idleStampTaken = 0;
    ApplyCaseMode(key);
    // The next empty poll must not sleep: more keys of a burst are probably on their way.
    NoteKeyActivity();
  }
  if (door.lineInputActive == 0) door.keyCaseMode = 1;
  // With a key in hand there is work to do: the time slice is given away only by a poll that
  // found none, so the first such poll after a key is the one that does not wait, and the
  // answer to a key is not held up by a system call.
  if (door.multitaskerPresent == 1 && key.empty()) ReleaseTimeSlice();
  return key;
}

void DoorFlushKeys() {
  // A flush only drops the keys typed ahead; it waits for none, so its empty poll must not
  // sleep either (at start-up it comes just before the first screen).
  NoteKeyActivity();
  while (!DoorGetKey().empty()) {
  }
}

void DoorBeep() {
  if (door.soundOption != 0 && (door.soundOption == 1 || door.soundEnabled == 1)) ConsoleWrite("\a");
  if (door.soundEnabled == 1) ComSendString("\a");
  DoorCheck();
}
