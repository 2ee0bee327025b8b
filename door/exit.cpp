// Session end and the modem hang-up.
#include "door/exit.h"

#include <string>

#include "door/libtext.h"
#include "door/output.h"
#include "door/owntexts.h"
#include "door/session.h"
#include "door/textfx.h"
#include "door/textlines.h"
#include "door/timekeep.h"
#include "platform/comm.h"
#include "platform/dos.h"
#include "platform/localside.h"
#include "platform/pccolor.h"
#include "platform/present.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/viewers.h"
#include "util/strutil.h"

namespace {

// The credit line's two built-in parts (15 and 29 characters), stored scrambled; the game's
// closingCreditText goes between them.
const char kCreditHead[] = "\x5E\x79\x70\x7B\x7B\x6C\x75\x27\x69\x80\x27\x7B\x6F\x6C\x27";
const char kCreditTail[] =
    "\x35\x27\x5B\x6F\x68\x75\x72\x7A\x27\x6D\x76\x79\x27\x77\x73\x68\x80\x70\x75\x6E\x33\x27\x6A\x68\x73\x73"
    "\x6C\x79\x28";

// Lines 27 and 28 share one screen line while together they are no longer than this.
constexpr size_t kClosingLineWidth = 73;

void CarrierLostPath() {
  ScreenWriteDirect(kTextCarrierLost, PcAttribute(kLightRed + kBlink, kBlack));
  ScreenNewLine();
  DoorHangUp();
}

void ClosingScreen() {
  // No board is left to keep whole: a time warning from here on follows the text.
  door.warnRow = 0;
  DoorColor(kLightGrey, kBlack);
  DoorPrint("");
  DoorWidth(80);
  DoorCls();

  DoorPrint("");
  DoorColor(kLightCyan, kBlack);
  DoorPrintWith({.spread = true, .centre = true}, door.gameTitle);
  DoorPrint("");
  if (!door.closingCreditText.empty()) {
    DoorColor(kWhite, kBlack);
    DoorPrintWith({.centre = true}, Descrambled(kCreditHead) + door.closingCreditText + Descrambled(kCreditTail));
    DoorPrint("");
  }
  DoorPrint("");
  DoorPrint("");

  std::string a = ConfigLine(kTextClosingBbs);
  ReplaceAll(a, "@OPTEXT@", door.bbsName);
  const size_t n = a.size();
  DoorColor(kLightGreen, kBlack);
  DoorPrintWith({.highlight = true, .upperColor = "0B", .lowerColor = "0B", .bracketColor = "FF"}, a + ";");

  std::string b = ConfigLine(kTextClosingTitle);
  ReplaceAll(b, "@OPTEXT@", door.textLine1);
  if (n + b.size() > kClosingLineWidth) DoorPrint("");
  DoorColor(kLightGreen, kBlack);
  DoorPrintWith({.highlight = true, .upperColor = "0E", .lowerColor = "0E", .bracketColor = "FF"}, b + ";");

  for (const int16_t dotColor : {kLightRed, kLightMagenta, kYellow}) {
    DoorColor(dotColor, kBlack);
    DoorPrint(" .;");
    DoorDelay(1);
  }
  DoorColor(kLightGrey, kBlack);
  DoorPrint("");
}

}  // namespace

bool DoorCallerGone() { return door.comPort != 0 ? ComCarrierLost() != 0 : HangupSignalled(); }

void DoorExit() {
  if (DoorCallerGone())
    CarrierLostPath();
  else
    ClosingScreen();
  DoorTeardown(true);
}

void DoorHangUp() {
  if (door.localMode != 0) return;
  // A serial device that hung itself up with the carrier takes no commands until it is set
  // to ignore carrier detect (and opened again).
  ComReclaimSerialLine();
  ComSetDtr(0);
  ComSetCarrierWatch(0);
  // Only a modem can still hold the call, so only a serial device gets the commands: on a
  // line the BBS handed over, or one that has reported its own end, they reach no one and
  // their pauses would only keep the BBS's node taken.
  const char* commands[] = {"+++AT", "+++ATH1"};
  for (const char* command : commands) {
    if (ComLineKind() != LineKind::Serial || ComLineGone() != 0) return;
    ComFlushInput();
    ComSendString(command + door.crlfText);
    DoorDelay(2);
  }
}

void DoorEmergencyEnd() { DoorTeardown(false); }

void DoorTeardown(bool clearScreen) {
  // The last state of the screen reaches the views before they close: "Carrier Lost!", a
  // trap's message, a frame the watchers' rate held back.
  PresentNow();
  // A local session opened no line; one a test or the BBS left open is not the door's to close.
  if (door.comPort != 0) ComClose();
  RemoveBreakGuard();
  ScreenSetWindow(1, 25);
  if (clearScreen) ScreenClearAll();
  WatchClose();
  LocalSideClose();
  SetExitCode(0);
  EndProcess();
}
