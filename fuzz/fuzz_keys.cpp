// The key decoders: any bytes from the sysop's terminal or the line decode into PC keys, one at
// a time, each using at least one byte once the escape timeout has passed; nothing else comes out.
// The caller's keys as they arrive (CallerKeysNext and CallerKeysTake) are checked against a
// model of the rule, written here apart from them: a sequence is read whole and gives one key or
// none; a control sequence longer than the bytes a key can take, an OSC, DCS, APC, PM or SOS
// string and an 8-bit CSI are dropped whole, up to kLongestSequence bytes; what is unfinished when
// the line goes quiet (for the ESC wait after its last byte) is given up.
//
// The input is records: a control byte, then bytes that come at once. Control bit 7: the line
// goes quiet after them; bit 6: the record is its next byte repeated ((low 6 bits) + 1) * 256
// times (so long sequences and the bound are in reach); else the low 6 bits count its bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/keyboard.h"

namespace {

// The line as it came: the bytes, and after which of them it went quiet.
struct Line {
  std::string bytes;
  std::vector<bool> quietAfter;
};

Line LineOf(const uint8_t* data, size_t size) {
  Line line;
  size_t i = 0;
  while (i < size && line.bytes.size() < 17000) {
    const uint8_t control = data[i++];
    const bool quiet = (control & 0x80) != 0;
    if (control & 0x40) {
      if (i >= size) break;
      line.bytes.append(static_cast<size_t>((control & 0x3F) + 1) * 256, static_cast<char>(data[i++]));
    } else {
      const size_t n = std::min<size_t>(control & 0x3F, size - i);
      line.bytes.append(reinterpret_cast<const char*>(data + i), n);
      i += n;
    }
    line.quietAfter.resize(line.bytes.size(), false);
    if (quiet && !line.bytes.empty()) line.quietAfter.back() = true;
  }
  line.quietAfter.resize(line.bytes.size(), false);
  return line;
}

// [SECTION] The door's reader, driven as the key poll drives it

// Keys one after another, each as its length and its bytes (one string: cheap to grow and compare).
void Append(std::string& keys, std::string_view key) {
  keys += static_cast<char>(key.size());
  keys += key;
}

std::string ReaderKeys(const Line& line) {
  CallerKeys k;
  std::string keys;
  auto drain = [&](bool timedOut) {
    for (std::string key = CallerKeysNext(k, timedOut); !key.empty(); key = CallerKeysNext(k, timedOut)) {
      FuzzCheck(key.size() <= 2, "key longer than NUL and a scan code");
      Append(keys, key);
    }
  };
  for (size_t i = 0; i < line.bytes.size(); ++i) {
    drain(false);
    CallerKeysTake(k, line.bytes[i]);
    if (line.quietAfter[i]) {
      drain(false);
      drain(true);
      FuzzCheck(!CallerKeysUnfinished(k), "something unfinished outlived the time-out");
    }
  }
  drain(false);
  drain(true);
  FuzzCheck(!CallerKeysUnfinished(k), "something unfinished outlived the time-out");
  return keys;
}

// [SECTION] The model

constexpr size_t kHeld = sizeof CallerKeys{}.held;  // the longest sequence that can be a key

struct Model {
  const Line& line;
  std::string keys;
  bool afterCr = false;

  // Whether byte j came in the same burst as the byte before it (the line was not quiet between).
  bool InBurst(size_t j) const { return j < line.bytes.size() && !line.quietAfter[j - 1]; }
  unsigned char At(size_t j) const { return static_cast<unsigned char>(line.bytes[j]); }

  // A control sequence whose parameters start at p (introducer at i): where the next key starts.
  size_t Csi(size_t i, size_t p) {
    for (size_t j = p;; ++j) {
      if (!InBurst(j) || j - i >= kLongestSequence) return j;
      const unsigned char c = At(j);
      if (c >= 0x20 && c <= 0x3F) continue;
      if (c < 0x40 || c > 0x7E) return j;  // broken off: that byte is read afresh
      if (j + 1 - i <= kHeld) {
        const std::string_view whole(line.bytes.data() + i, j + 1 - i);
        const DecodedKey d = DecodeCallerKey(whole, false);
        FuzzCheck(d.consumed == whole.size(), "a whole sequence decoded in part");
        if (!d.key.empty()) Append(keys, d.key);
      }
      return j + 1;
    }
  }

  // A string whose body starts at p (introducer at i): where the next key starts.
  size_t String(size_t i, size_t p) {
    for (size_t j = p;; ++j) {
      if (!InBurst(j) || j - i >= kLongestSequence) return j;
      const unsigned char c = At(j);
      if (c == 0x07 || c == 0x9C) return j + 1;
      if (c != 0x1B) continue;
      if (!InBurst(j + 1) || j + 1 - i >= kLongestSequence) return j + 1;  // the ESC goes with it
      return line.bytes[j + 1] == '\\' ? j + 2 : j;                        // ST, or ESC anew
    }
  }

  void Run() {
    size_t i = 0;
    while (i < line.bytes.size()) {
      const unsigned char c = At(i);
      if (afterCr) {
        afterCr = false;
        if (c == '\n' || c == '\0') {
          ++i;
          continue;
        }
      }
      if (c == 0x1B) {
        if (!InBurst(i + 1)) {
          Append(keys, "\x1b");
          ++i;
          continue;
        }
        const char n = line.bytes[i + 1];
        if (n == ']' || n == 'P' || n == '_' || n == '^' || n == 'X') {
          i = String(i, i + 2);
        } else if (n == '[' && InBurst(i + 2) && line.bytes[i + 2] == '[') {
          if (InBurst(i + 3)) {
            const DecodedKey d = DecodeCallerKey(std::string_view(line.bytes.data() + i, 4), false);
            if (!d.key.empty()) Append(keys, d.key);
            i += 4;
          } else {
            i += 3;
          }
        } else if (n == '[') {
          i = Csi(i, i + 2);
        } else if (n == 'O' && InBurst(i + 2)) {
          const DecodedKey d = DecodeCallerKey(std::string_view(line.bytes.data() + i, 3), false);
          if (!d.key.empty()) Append(keys, d.key);
          i += 3;
        } else {
          Append(keys, "\x1b");
          ++i;
        }
      } else if (c == 0x9B) {
        i = Csi(i, i + 1);
      } else if (c == 0x90 || c == 0x98 || c == 0x9D || c == 0x9E || c == 0x9F) {
        i = String(i, i + 1);
      } else if (c >= 0xC2 && c <= 0xF4) {
        const size_t length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        size_t j = i + 1;
        while (j - i < length && InBurst(j) && (At(j) & 0xC0) == 0x80) ++j;
        Append(keys, std::string_view(line.bytes.data() + i, 1));
        i = j;
      } else {
        if (c == '\n') Append(keys, "\r");
        if (c == 0x7F) Append(keys, "\b");
        if (c != '\n' && c != 0x7F && c != '\0') Append(keys, std::string_view(line.bytes.data() + i, 1));
        afterCr = c == '\r';
        ++i;
      }
    }
  }
};

}  // namespace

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
  const Line line = LineOf(data, size);
  Model model{line, {}, false};
  model.Run();
  FuzzCheck(ReaderKeys(line) == model.keys, "the caller's keys differ from the model's");
  return 0;
}
