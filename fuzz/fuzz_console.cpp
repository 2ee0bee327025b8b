// The local screen's ANSI interpreter: any byte stream written to the console leaves the
// cursor on the screen and the window inside it; the input is fed in pieces so that a
// sequence split between two writes is exercised too.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/ansi.h"
#include "platform/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  ConsoleReset((data[0] & 1) ? 40 : 80);
  if (data[0] & 2) ScreenSetWindow(1, 24);
  const size_t piece = 1 + (data[0] >> 2);
  while (!in.empty()) {
    const std::string_view part = in.substr(0, piece);
    ConsoleWrite(part);
    in.remove_prefix(part.size());
    int row = 0;
    int col = 0;
    ScreenGetCursor(row, col);
    FuzzCheck(row >= 1 && row <= kScreenRows && col >= 1 && col <= ScreenWidth(), "cursor off the screen");
  }
  for (int r = 1; r <= kScreenRows; ++r)
    FuzzCheck(ScreenRowText(r).size() == static_cast<size_t>(ScreenWidth()), "row of the wrong width");
  return 0;
}
