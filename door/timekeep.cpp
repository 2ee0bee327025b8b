// Time-left accounting, the status line, the idle time-out, pauses and the clock.
#include "door/timekeep.h"

#include "util/rounding.h"
#include <limits>
#include <string>

#include "door/exit.h"
#include "door/libtext.h"
#include "door/output.h"
#include "door/session.h"
#include "door/textlines.h"
#include "platform/clock.h"
#include "platform/pccolor.h"
#include "platform/present.h"
#include "platform/screen.h"
#include "util/strutil.h"

namespace {

constexpr int32_t kOneDay = 86400;
constexpr int32_t kIdleLimitSecs = 300;
constexpr int16_t kWarnBelowMinutes = 4;
// The time warnings and the idle notice blink in light red.
constexpr int16_t kWarningColor = kLightRed + kBlink;

// Seconds as whole minutes rounded down (59 gives 0, -1 gives -1), kept inside the 16-bit
// field so an allowance of weeks cannot overflow it.
int16_t WholeMinutes(int32_t secs) {
  int32_t m = secs / 60;
  if (secs % 60 != 0 && secs < 0) --m;
  if (m > std::numeric_limits<int16_t>::max()) m = std::numeric_limits<int16_t>::max();
  if (m < std::numeric_limits<int16_t>::min()) m = std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(m);
}

// A sum of clock values kept inside the 32-bit field (a huge allowance must not wrap).
int32_t Clamp32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// The warning on its own row, and the cursor put back at once: a screen that keeps its
// layout (the board) stays whole. A move queued by the routine this check interrupted is the
// one put back (as the sequence itself: the status line has already read the cursor row and
// column back from the screen), so that routine's output still lands where it asked.
void ShowPlacedWarning(const std::string& message, bool timeLeft) {
  const std::string queuedMove = door.pendingCursorSeq;
  DoorGetCursor();
  const int16_t row = door.cursorRow;
  const int16_t col = door.cursorCol;
  DoorColor(kWarningColor, kBlack);
  DoorLocate(door.warnRow, 1);
  DoorPrintWith({.highlight = timeLeft}, message + ";");
  DoorLocate(row, col);
  if (!queuedMove.empty()) door.pendingCursorSeq = queuedMove;
}

void ShowLowTimeWarning() {
  // Recorded before the output below (door/exit.h).
  door.lastWarnMinute = door.minutesLeft;
  const int16_t fg = door.currentFg;
  const int16_t bg = door.currentBg;
  DoorBeep();
  const bool timeLeft = door.minutesLeft > 0;
  if (!timeLeft) door.timeUpShown = 1;
  std::string message = ConfigLine(timeLeft ? kTextMinutesLeft : kTextTimeUp);
  if (timeLeft) ReplaceAll(message, "@OPTEXT@", std::to_string(door.minutesLeft));
  if (door.warnRow > 0) {
    ShowPlacedWarning(message, timeLeft);
  } else {
    DoorPrint("");
    DoorColor(kWarningColor, kBlack);
    DoorPrintWith({.highlight = timeLeft}, message);
  }
  DoorColor(fg, bg);
  // The cursor and colour go back now, not with the next output: the caller waiting for a key
  // sees the cursor where it was.
  if (door.warnRow > 0) DoorPrint(";");
  if (door.minutesLeft <= 0) {
    DoorDelay(2);
    DoorExit();
  }
}

}  // namespace

void DoorCheck() {
  const int64_t now = SteadyClockSeconds();
  const int64_t start = door.startSecs;
  const int64_t allowed = door.timeAllowedSecs;
  door.timeLeftSecs = Clamp32(now - start < 0 ? allowed - now + start - kOneDay : start + allowed - now);
  if (WholeMinutes(door.timeLeftSecs) != door.minutesLeft) DoorStatusLine();
  if (door.minutesLeft < kWarnBelowMinutes && door.minutesLeft != door.lastWarnMinute && door.timeUpShown == 0)
    ShowLowTimeWarning();
}

void DoorStatusLine() {
  DoorGetCursor();
  door.minutesLeft = WholeMinutes(door.timeLeftSecs);
  const size_t width = door.screenWidth == 40 ? 40 : 80;
  std::string line = width == 40 ? door.statusText40 : door.statusText80;
  line.resize(width, ' ');
  const std::string minutes = NumberText(door.minutesLeft);
  line.replace(width - minutes.size(), minutes.size(), minutes);

  ScreenSetCursorVisible(false);
  ScreenSetCursor(25, 1);
  ScreenWriteDirect(line, PcAttribute(kBlack, kLightGrey));
  const bool localColor = door.colorOption == 1 || (door.colorOption != 0 && door.ansiEnabled == 1);
  ScreenSetAttr(localColor ? PcAttribute(door.currentFg, door.currentBg) : PcAttribute(kLightGrey, kBlack));
  ScreenSetCursor(door.cursorRow, door.cursorCol);
  ScreenSetCursorVisible(true);
  DoorSetCursor();
}

void DoorIdleCheck() {
  door.idleStampTaken = 1;
  const int64_t now = SteadyClockSeconds();
  const int64_t last = door.lastKeySecs;
  door.idleLeftSecs = Clamp32(now - last < 0 ? kIdleLimitSecs - now + last - kOneDay : last - now + kIdleLimitSecs);
  if (door.idleLeftSecs < 1) {
    DoorBeep();
    const std::string message = ConfigLine(kTextIdle);
    if (door.warnRow > 0) {
      // On the board it goes where the time warnings go, and the board stays whole.
      ShowPlacedWarning(message, false);
      DoorPrint(";");
    } else {
      // Elsewhere it starts a line of its own, not glued to a prompt.
      if (DoorCursorCol() != 1) DoorPrint("");
      DoorColor(kWarningColor, kBlack);
      DoorPrint(message);
    }
    DoorDelay(2);
    DoorExit();
  }
}

void DoorDelay(double seconds) {
  const double ticks = RoundHalfEven(seconds * 18.0);
  if (!(ticks >= 1.0)) return;
  PresentAndWait(ticks > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                             : static_cast<int32_t>(ticks));
}

float DoorClock() { return static_cast<float>(SteadyClockSeconds()); }
