// The key decoders: any bytes from the sysop's terminal or the caller's line decode into PC
// keys, one at a time, each using at least one byte once the escape timeout has passed; nothing
// else comes out.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  for (auto* decode : {DecodeKey, DecodeCallerKey}) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    while (!in.empty()) {
      DecodedKey k = decode(in, false);
      if (k.consumed == 0) {
        k = decode(in, true);
        FuzzCheck(k.consumed > 0, "timed-out decode used no byte");
      }
      FuzzCheck(k.consumed <= in.size(), "decode used more bytes than given");
      FuzzCheck(k.key.size() <= 2, "key longer than NUL and a scan code");
      FuzzCheck(k.key.size() < 2 || k.key[0] == '\0', "two-character key is not extended");
      in.remove_prefix(k.consumed);
    }
  }
  return 0;
}
