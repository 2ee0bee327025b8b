// Bracket highlighting of any text with any highlight slots (a sysop may put anything in
// them): it ends in a text or a run-time error, never a crash or a read outside the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/colorcode.h"
#include "door/session.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9 || size > 8192) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  FuzzFreshSession();
  // Each slot is a two-character colour code as a sysop or the game sets it.
  door.upperColor = std::string(in.substr(0, 2));
  door.lowerColor = std::string(in.substr(2, 2));
  door.digitColor = std::string(in.substr(4, 2));
  door.bracketColor = std::string(in.substr(6, 2));
  door.overrideColor = (in[8] & 1) ? std::string(in.substr(6, 2)) : std::string();
  door.ansiEnabled = static_cast<int16_t>(in[8] >> 1 & 1);
  door.atCodeFlag = 1;
  std::string text(in.substr(9));
  FuzzRun([&] { DoorHighlight(text); });
  return 0;
}
