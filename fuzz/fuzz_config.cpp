// The start-up's readers: the command line, the door configuration file and the library text
// file (ConfigLine and its cache). The input holds the three, separated by NUL bytes; the last
// bytes after a third NUL pick library lines to ask for afterwards.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/libtext.h"
#include "door/session.h"
#include "door/startup.h"
#include "fuzz/fuzz_support.h"
#include "game/flow.h"
#include "platform/dos.h"
#include "testkit/test_support.h"

namespace {

std::vector<std::string_view> SplitNul(std::string_view in, size_t parts) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    const size_t nul = in.find('\0');
    if (nul == std::string_view::npos) break;
    out.push_back(in.substr(0, nul));
    in.remove_prefix(nul + 1);
  }
  out.push_back(in);
  out.resize(parts);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const auto parts = SplitNul(std::string_view(reinterpret_cast<const char*>(data), size), 4);
  FuzzFreshSession();
  door.gameTitle = "Voltari";
  door.gameVersion = VOLTARI_SHOWN_VERSION;  // the release, as the title shows it
  door.gameBaseName = "VOLTARI";
  door.askAnsiQuestion = 0;
  if (FileExists("VOLTARI.SCR") == 0) {
    FuzzWrite("VOLTARI.SCR", CrLfLines({" 1,-1, 0, 0, 0, 0, 0,",
                                        "",
                                        "",
                                        "",
                                        "T",
                                        "H1",
                                        "H2",
                                        "",
                                        "",
                                        "",
                                        "",
                                        "",
                                        "",
                                        "",
                                        "",
                                        "",
                                        "",
                                        "",
                                        "",
                                        "F"}));
  }
  FuzzWrite("DOOR.CFG", parts[1]);
  // An empty library text file stands for one that is there but holds nothing.
  FuzzWrite("BRISTOK.TXT", parts[2].empty() ? std::string_view() : parts[2]);
  std::string word(parts[0]);
  char program[] = "voltari";
  char* argv[] = {program, word.data(), nullptr};
  SetCommandLine(2, argv);
  FuzzRun([&] {
    GameStart();
    DoorCloseConfig();
    for (unsigned char n : parts[3]) {
      const std::string line = ConfigLine(static_cast<int16_t>(n % 110));
      FuzzCheck(line.find('\n') == std::string::npos, "library line holds a line end");
    }
  });
  WriteTestLibraryText(FuzzDir());
  return 0;
}
