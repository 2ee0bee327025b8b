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

namespace {

constexpr int16_t kGreen = 10;
constexpr int16_t kCyan = 11;
constexpr int16_t kWhite = 15;

// [SECTION] Built-in texts of the title screen, stored scrambled
const char kWrittenBy[] = "\x5E\x79\x70\x7B\x7B\x6C\x75\x27\x69\x80\x27";
const char kCopyright[] = "\x4A\x76\x77\x80\x79\x70\x6E\x6F\x7B\x27\x2F\x6A\x30\x27";
const char kRights[] = "\x48\x73\x73\x27\x79\x70\x6E\x6F\x7B\x7A\x27\x79\x6C\x7A\x6C\x79\x7D\x6C\x6B";
const char kFrameBefore[] = "\x27\x34\x44\x34\x27";
const char kFrameAfter[] = "\x27\x44\x34\x44\x27";

void PrintCentred(const std::string& text) {
  door.centerFlag = 1;
  DoorPrint(text);
}

}  // namespace

void DoorPause() {
  if (door.idleLeftSecs < 1) return;
  DoorFlushKeys();
  std::string prompt = ConfigLine(kTextPressKey);
  DoorCenter(prompt);
  const size_t n = prompt.size();

  const int16_t fg = door.currentFg;
  const int16_t bg = door.currentBg;
  door.lowerColor = "8D";
  DoorColor(kGreen, 0);
  door.atCodeFlag = 1;
  DoorPrint(prompt + ";");

  while (DoorGetKey().empty()) {
  }

  // Back over the prompt, blank it, and back again: the cursor ends where the prompt began.
  DoorPrint(std::string(n, '\b') + std::string(n, ' ') + std::string(n, '\b') + ";");
  DoorColor(fg, bg);
}

void DoorTitleScreen() {
  DoorCls();
  DoorColor(kWhite, 0);
  door.spreadFlag = 1;
  PrintCentred(door.gameTitle);
  DoorPrint("");

  const std::string date = DateText();
  const std::string year = date.size() >= 4 ? date.substr(date.size() - 4) : date;
  DoorColor(kGreen, 0);
  PrintCentred(Descrambled(kWrittenBy) + door.titleAuthorText);
  PrintCentred(Descrambled(kCopyright) + door.titleCreditTag + year);
  PrintCentred(Descrambled(kRights));
  DoorPrint("");
  DoorPrint("");

  DoorColor(kCyan, 0);
  PrintCentred(door.gameVersion + Descrambled(kFrameBefore) + door.textLine1 + Descrambled(kFrameAfter));
  for (const std::string& line : door.titleCreditLines) PrintCentred(line);
  for (int i = 0; i < 4; ++i) DoorPrint("");
}
