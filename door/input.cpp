// The line input editor: a prompt, keys cased and echoed, BS to erase, Enter to end.
#include "door/input.h"

#include "door/keys.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/pccolor.h"
#include "util/strutil.h"

namespace {

// The next key that is not ESC (ESC neither ends nor clears the line).
std::string WaitForKey() {
  for (;;) {
    std::string key = DoorGetKey();
    if (!key.empty() && key != "\x1b") return key;
  }
}

}  // namespace

std::string DoorInput(std::string_view prompt, const LineRequests& requests) {
  const int16_t rememberedFg = door.currentFg;
  std::string shown(prompt);
  bool lineBreakDue = false;
  if (shown.empty() || shown.back() != ';') {
    shown += ';';
    lineBreakDue = true;
  }
  DoorPrintWith(requests, shown);
  door.lineInputActive = 1;
  DoorFlushKeys();
  DoorColor(kLightCyan, door.currentBg);

  std::string answer;
  for (;;) {
    std::string key = WaitForKey();
    if (key == "\b") {
      if (!answer.empty()) {
        DoorPrint(door.backspaceSeq + ";");
        answer.pop_back();
      } else {
        DoorBeep();
      }
    }
    if (key == "\r") break;
    // A negative limit is no limit, as 0 is; a full answer refuses the key with the bell.
    if (door.inputMaxLen > 0 && answer.size() >= static_cast<size_t>(door.inputMaxLen)) {
      DoorBeep();
      continue;
    }
    for (char& c : key) {
      if (door.keyCaseMode == 1) c = UpperChar(c);
      if (door.keyCaseMode == -1) c = LowerChar(c);
    }
    if (key.size() == 1 && key[0] >= 32 && key[0] <= 126) {
      DoorPrint(key + ";");
      answer += key;
    }
  }

  DoorColor(rememberedFg, door.currentBg);
  if (lineBreakDue) DoorPrint("");
  door.lineInputActive = 0;
  door.inputMaxLen = 0;
  door.keyCaseMode = 1;
  return answer;
}

std::string DoorAskKey(std::string_view prompt, const LineRequests& requests) {
  door.inputMaxLen = 1;
  return DoorInput(prompt, requests);
}
