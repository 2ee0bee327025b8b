// The drop-file reader on every format: the first byte picks the file name (one of the ten
// formats, a pattern with fuzzed characters, or a name of fuzzed bytes) and how the path is
// written (plain, with "\" separators, with a drive letter); the rest is the file's content.
#include <cstdint>
#include <string>

#include "door/dropfile.h"
#include "door/session.h"
#include "fuzz/fuzz_support.h"

namespace {

const char* const kNames[] = {"PCBOARD.SYS", "AUNTIE.SYS",   "DOOR.SYS",   "CALLINFO.BBS",
                              "SFDOORS.DAT", "USERINFO.DAT", "TRIBBS.SYS", "CHAIN.TXT"};

// A byte usable inside a file name of the scratch folder.
char NameChar(uint8_t b) {
  if (b == '/' || b == '\\' || b == 0 || b == ':') return '_';
  return static_cast<char>(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 16384) return 0;
  const uint8_t pick = data[0];
  std::string name;
  size_t used = 1;
  switch (pick % 12) {
    case 8:
      name = std::string("DORINFO") + NameChar(data[1]) + ".DEF";
      used = 2;
      break;
    case 9:
      name = std::string("JUMPER") + NameChar(data[1]) + NameChar(data[2]) + ".DAT";
      used = 3;
      break;
    case 10: {
      const size_t len = 1 + data[1] % 12;
      for (size_t i = 0; i < len && 2 + i < size; ++i) name += NameChar(data[2 + i]);
      used = 2 + len;
      break;
    }
    case 11: name = "NOTES.TXT"; break;
    default: name = kNames[pick % 12];
  }
  if (used > size) return 0;
  const std::string content(reinterpret_cast<const char*>(data) + used, size - used);

  FuzzFreshSession();
  const std::string path = FuzzWrite(name, content);
  switch ((pick >> 4) % 3) {
    case 0: door.dropFilePath = path; break;
    case 1: door.dropFilePath = "C:" + FuzzDir() + "\\" + name; break;
    default:
      door.dropFilePath = path;
      for (char& c : door.dropFilePath)
        if (c == '/') c = '\\';
  }
  door.callerName = "SYSOP";
  FuzzRun([] {
    ReadDropFile();
    // A field is taken from the file or kept; none is made up beyond what the file holds.
    FuzzCheck(door.callerName.size() <= 2 * 16384 + 1, "caller name longer than the file");
  });
  return 0;
}
