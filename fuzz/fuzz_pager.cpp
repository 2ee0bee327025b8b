// A display file through the pager: the file is the input less its first bytes, which are
// keys the caller types first; then PgDn until the end has been shown, then Quit, so every
// input ends. The local screen's cursor must stay on the screen.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/pager.h"
#include "door/session.h"
#include "fuzz/fuzz_support.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t keys = std::min<size_t>(in[0] & 0x1f, in.size() - 1);
  FuzzFreshSession();
  door.sysopName = "The Sysop";
  door.bbsName = "The Board";
  door.callerName = "A CALLER";
  door.ansiEnabled = static_cast<int16_t>(in[0] >> 7 & 1);
  const std::string path = FuzzWrite("SHOW.TXT", in.substr(1 + keys));
  for (size_t i = 0; i < keys; ++i) {
    const char k = in[1 + i];
    // A sysop exit key would end the door before the file is read to its end.
    if (k != 0) LocalKeyPush(std::string(1, k));
  }
  // 16,384 indexed lines are at most 713 pages.
  for (int i = 0; i < 720; ++i) LocalKeyPush("3");
  LocalKeyPush("Q");
  FuzzRun([&] {
    DoorShowFile(path);
    FuzzCheck(door.readToEnd == 0, "viewer left before the end was shown");
  });
  int row = 0;
  int col = 0;
  ScreenGetCursor(row, col);
  FuzzCheck(row >= 1 && row <= kScreenRows && col >= 1 && col <= ScreenWidth(), "cursor off the screen");
  return 0;
}
