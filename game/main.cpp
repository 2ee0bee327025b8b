// The program's entry: --help and --version answered at once, else the game runs under the
// door's error trap.
#include <malloc.h>

#include <cstdio>
#include <string_view>

#include "door/errortrap.h"
#include "door/startup.h"
#include "game/flow.h"
#include "platform/dos.h"

namespace {

// glibc's defaults: the heap grows by this much beyond a request, and a block this large or
// larger is mapped on its own.
constexpr int kDefaultTopPad = 128 * 1024;
constexpr int kDefaultMapThreshold = 128 * 1024;

// The C++ runtime linked into the program reserves about 72 kB as it starts, for exceptions
// thrown when memory has run out. Taken from the heap, it would sit between the allocator's
// first page and everything the door allocates, and its two ends would keep two pages of every
// node's heap resident; in a mapping of its own only its first page is ever written. This runs
// before the runtime's initialisers (a numbered constructor comes before all others): the heap
// grows by no more than each request, and blocks of 64 kB and up are mapped. main sets glibc's
// starting values again; the threshold then stays where it is set, so a large block always
// goes back to the system when freed. A runtime loaded as a shared library (the sanitizer
// builds) has made its reserve before this runs.
[[gnu::constructor(101)]] void MapTheRuntimesReserve() {
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  mallopt(M_TOP_PAD, 0);
}

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TOP_PAD, kDefaultTopPad);
  mallopt(M_MMAP_THRESHOLD, kDefaultMapThreshold);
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
  EndProcessAtOnce();
  return DoorRunTrapped(GameMain);
}
