// The program's entry: --help and --version answered at once, else the game runs under the
// door's error trap.
#include <cstdio>
#include <string_view>

#include "door/errortrap.h"
#include "door/startup.h"
#include "game/flow.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
  // Answered before LIB or any file is looked at; a sysop trying the program out must not
  // wait through a failing start-up.
  if (argc == 2) {
    const std::string_view arg = argv[1];
    if (arg == "-h" || arg == "--help") {
      std::fputs(DoorUsage().c_str(), stdout);
      return 0;
    }
    if (arg == "-V" || arg == "--version") {
      std::puts("voltari " VOLTARI_VERSION);
      return 0;
    }
  }
  SetCommandLine(argc, argv);
  return DoorRunTrapped(GameMain);
}
