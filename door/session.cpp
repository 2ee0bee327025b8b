// The door session's one instance, its start values and its fixed texts.
#include "door/session.h"

DoorSession door;

void DoorSetFixedTexts() {
  door.crText = "\r";
  door.crlfText = "\r\n";
  door.formFeedText = "\f";
  door.clearScreenSeq = "\x1b[2J\x1b[H";
  door.backspaceSeq = "\b \b";
}

void DoorSessionReset() {
  door = DoorSession{};
  door.callerName = "SYSOP";
  door.upperColor = "0B";
  door.lowerColor = "0A";
  door.digitColor = "0C";
  door.bracketColor = "0F";
  door.keyCaseMode = 1;
  door.screenWidth = 80;
  door.timeAllowedSecs = 3600;
  door.readDropFile = 1;
  door.colorOption = -1;
  door.soundOption = -1;
  door.bbsName = "The Haldren BBS";
  door.sysopName = "Haldren Sysop";
  door.statusText40 = std::string(40, ' ');
  door.statusText80 = std::string(80, ' ');
  DoorSetFixedTexts();
}
