// The press-a-key prompt and the door's opening title screen.
#include "door/prompts.h"

#include <string>

#include "door/keys.h"
#include "door/libtext.h"
#include "door/output.h"
#include "door/session.h"
#include "door/textfx.h"
#include "door/textlines.h"
#include "platform/clock.h"
#include "platform/pccolor.h"

namespace {

// [SECTION] Built-in texts of the title screen, stored scrambled
const char kWrittenBy[] = "\x5E\x79\x70\x7B\x7B\x6C\x75\x27\x69\x80\x27";
const char kCopyright[] = "\x4A\x76\x77\x80\x79\x70\x6E\x6F\x7B\x27\x2F\x6A\x30\x27";
const char kRights[] = "\x48\x73\x73\x27\x79\x70\x6E\x6F\x7B\x7A\x27\x79\x6C\x7A\x6C\x79\x7D\x6C\x6B";
const char kFrameBefore[] = "\x27\x34\x44\x34\x27";
const char kFrameAfter[] = "\x27\x44\x34\x44\x27";

}  // namespace

void DoorPause() {
  if (door.idleLeftSecs < 1) return;
  DoorFlushKeys();
  std::string prompt = ConfigLine(kTextPressKey);
  DoorCenter(prompt);
  const size_t n = prompt.size();

  const int16_t fg = door.currentFg;
  const int16_t bg = door.currentBg;
  DoorColor(kLightGreen, kBlack);
  DoorPrintWith({.highlight = true, .lowerColor = "8D"}, prompt + ";");

  // Any key pressed ends the pause, those that give no character too (a function key, Insert).
  while (DoorGetKey().empty() && !DoorKeyPressed()) {
  }

  // Back over the prompt, blank it, and back again: the cursor ends where the prompt began.
  DoorPrint(std::string(n, '\b') + std::string(n, ' ') + std::string(n, '\b') + ";");
  DoorColor(fg, bg);
}

void DoorTitleScreen() {
  DoorCls();
  DoorColor(kWhite, kBlack);
  DoorPrintWith({.spread = true, .centre = true}, door.gameTitle);
  DoorPrint("");

  const std::string date = DateText();
  // The last four characters: "01-31-2024" gives "2024". A shorter text is taken whole, since
  // size() - 4 would wrap round.
  const std::string year = date.size() >= 4 ? date.substr(date.size() - 4) : date;
  DoorColor(kLightGreen, kBlack);
  DoorPrintWith({.centre = true}, Descrambled(kWrittenBy) + door.titleAuthorText);
  DoorPrintWith({.centre = true}, Descrambled(kCopyright) + door.titleCreditTag + year);
  DoorPrintWith({.centre = true}, Descrambled(kRights));
  DoorPrint("");
  DoorPrint("");

  DoorColor(kLightCyan, kBlack);
  DoorPrintWith({.centre = true},
                door.gameVersion + Descrambled(kFrameBefore) + door.textLine1 + Descrambled(kFrameAfter));
  // An empty entry still prints as a blank line, so unused credits do not move up what follows.
  for (const std::string& line : door.titleCreditLines) DoorPrintWith({.centre = true}, line);
  for (int i = 0; i < 4; ++i) DoorPrint("");
}
