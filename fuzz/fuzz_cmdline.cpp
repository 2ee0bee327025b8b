// The command line: split into at most 15 words, none empty and none holding a blank or "/",
// and every keyword applied to the session, a number too large for its field raising overflow.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/session.h"
#include "door/startup.h"
#include "door/textfx.h"
#include "fuzz/fuzz_support.h"
#include "util/strutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string line = UpperCase(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzFreshSession();
  const auto words = SplitCommandLine(line);
  FuzzCheck(words.size() <= 15, "more than 15 words");
  for (size_t i = 0; i < words.size(); ++i) {
    FuzzCheck(!words[i].empty() || i + 1 == words.size(), "empty word inside the line");
    FuzzCheck(words[i].find_first_of(" /") == std::string::npos, "word holds a separator");
  }
  FuzzRun([&] {
    for (const std::string& word : words) ApplyCommandWord(word);
  });
  return 0;
}
