// The door session's one instance, its start values and its fixed texts.
#include "door/session.h"

// Fills the shared session record in two steps: DoorStart sets the start values first, then the
// command-line defaults just before it applies the words that may override them.
DoorSession door;

namespace {

constexpr const char* kStartBbsName = "The Haldren BBS";
constexpr const char* kStartSysopName = "Haldren Sysop";

void SetFixedTexts() {
  door.crText = "\r";
  door.crlfText = "\r\n";
  door.formFeedText = "\f";
  door.clearScreenSeq = "\x1b[2J\x1b[H";
  // A backspace only moves the cursor, so a blank overwrites the character and a second one steps
  // back.
  door.backspaceSeq = "\b \b";
}

}  // namespace

void DoorResetHighlightSlots() {
  door.upperColor = "0B";
  door.lowerColor = "0A";
  door.digitColor = "0C";
  door.bracketColor = "0F";
  door.overrideColor.clear();
}

void DoorStartValues() {
  SetFixedTexts();
  // DoorStart swaps a name still equal to this for the sysop's.
  door.callerName = kStartCallerName;
  DoorResetHighlightSlots();
  door.keyCaseMode = 1;
  door.screenWidth = 80;
  door.timeAllowedSecs = 3600;
  door.bbsName = kStartBbsName;
  door.sysopName = kStartSysopName;
  door.statusText40 = std::string(40, ' ');
  door.statusText80 = std::string(80, ' ');
}

void DoorCommandLineDefaults() {
  door.readDropFile = 1;
  // A local game takes the absolute value, so an untouched -1 becomes 1, on.
  door.colorOption = -1;
  door.soundOption = -1;
}
