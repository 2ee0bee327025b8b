// Key input from both keyboards, with the time, carrier and sysop-key checks on every poll.
#include "door/keys.h"

#include <cstring>
#include <string_view>

#include "door/exit.h"
#include "door/services.h"
#include "door/session.h"
#include "door/timekeep.h"
#include "door/window.h"
#include "platform/ansi.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/keyboard.h"
#include "platform/timeslice.h"
#include "util/monotonic.h"
#include "util/strutil.h"

namespace {

constexpr char kDeleteScan = 0x53;

// The cursor block of a PC keypad types the digit printed on each key (as with NumLock on), so
// the arrows, PgUp/PgDn and Home/End work wherever those digits do: the board and the pager.
struct KeypadDigit {
  char scan;
  char digit;
};
constexpr KeypadDigit kKeypadDigits[] = {
    {0x48, '8'}, {0x50, '2'}, {0x4B, '4'}, {0x4D, '6'}, {0x49, '9'}, {0x51, '3'}, {0x47, '7'}, {0x4F, '1'},
};

// An extended key as the door takes it: outside line input the cursor block types its digit;
// in line input those would put digits in an answer, so only Delete counts, as a backspace.
void TranslateExtended(std::string& key) {
  if (key.size() != 2 || key[0] != '\0') return;
  if (door.lineInputActive != 0) {
    if (key[1] == kDeleteScan) key = "\b";
    return;
  }
  for (const KeypadDigit& k : kKeypadDigits) {
    if (k.scan == key[1]) {
      key.assign(1, k.digit);
      return;
    }
  }
}

// The caller's next whole key, "" while none is. Bytes are taken from the line only while it
// holds them already (the key poll read the line once), and a sequence is decoded whole: as one
// key or as nothing. What is unfinished (an ESC alone, a sequence in part, a string being
// dropped) is given up once kEscapeWaitSeconds pass after its last byte; the time-slice wait
// ends by then, so the poll comes back in time.
std::string CallerKey() {
  CallerKeys& k = services.keys.callerKeys;
  bool took = false;
  std::string key;
  for (;;) {
    key = CallerKeysNext(k, false);
    if (!key.empty() || !ComBuffered()) break;
    CallerKeysTake(k, static_cast<char>(ComReadChar()));
    took = true;
  }
  if (!CallerKeysUnfinished(k)) {
    services.keys.callerKeySince = -1;
    SetWakeDeadline(-1);
    return key;
  }
  const double now = RealMonotonicSeconds();
  if (took || services.keys.callerKeySince < 0) services.keys.callerKeySince = now;
  if (!key.empty() || now - services.keys.callerKeySince < kEscapeWaitSeconds) {
    SetWakeDeadline(services.keys.callerKeySince + kEscapeWaitSeconds);
    return key;
  }
  services.keys.callerKeySince = -1;
  SetWakeDeadline(-1);
  return CallerKeysNext(k, true);
}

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
  // Where the time slice is given away, the line and the local terminal are read only once its
  // wait has seen them ready (or the last read filled the buffer), so the poll after a key makes
  // no failing read.
  std::string key = door.multitaskerPresent == 1 ? LocalReadKeyReady() : LocalReadKey();
  if (IsSysopExitKey(key)) DoorExit();
  const int16_t waiting = door.multitaskerPresent == 1 ? ComCharsReady() : ComCharsWaiting();
  if (key.empty() && (waiting != 0 || CallerKeysUnfinished(services.keys.callerKeys))) key = CallerKey();
  TranslateExtended(key);
  services.keys.keyPressed = !key.empty();
  if (!key.empty() && !KeyAccepted(key)) key.clear();
  if (DoorCallerGone()) DoorExit();
  if (door.idleStampTaken == 0) door.lastKeySecs = SteadyClockSeconds();
  // Both checks judge the idle stamp in force before this call's key.
  DoorCheck();
  DoorIdleCheck();
  DoorWatchWindow();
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

bool DoorKeyPressed() { return services.keys.keyPressed; }

void DoorFlushKeys() {
  // A flush only drops the keys typed ahead; it waits for none, so its empty poll must not
  // sleep either (at start-up it comes just before the first screen). Keys typed while the
  // door was busy are still in the line: it is read even though no wait has seen them come.
  NoteKeyActivity();
  ComLookAgain();
  KeyboardLookAgain();
  // A key that gives no character (F1 typed ahead) is flushed too, and the keys behind it.
  while (!DoorGetKey().empty() || DoorKeyPressed()) {
  }
}
