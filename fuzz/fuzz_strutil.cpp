// EXTRACT, REPLACST and RINSTR on any texts: the results stay inside the text, every
// occurrence is replaced as one left-to-right scan does, and the last occurrence is the last.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "util/strutil.h"

// Three header bytes set two lengths and a field number; the rest is cut into delimiter,
// replacement and text in that order, so a short input leaves the later pieces empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 8192) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The delimiter length is 1 to 8 (byte 10 gives 1 + 2 = 3), so `find` is empty only for a
  // three-byte input.
  const size_t a = 1 + static_cast<unsigned char>(in[0]) % 8;
  const size_t b = static_cast<unsigned char>(in[1]) % 8;
  const int16_t n = static_cast<int16_t>(static_cast<signed char>(in[2]));
  in.remove_prefix(3);
  const std::string_view find = in.substr(0, std::min(a, in.size()));
  in.remove_prefix(find.size());
  const std::string_view repl = in.substr(0, std::min(b, in.size()));
  in.remove_prefix(repl.size());
  const std::string text(in);

  // -7 fails the range check below if EXTRACT leaves `start` unset.
  int16_t start = -7;
  int16_t length = 0;
  EXTRACT(text, find, n, start, length);
  if (n < 1 || find.empty()) {
    FuzzCheck(length == -1, "bad request not reported");
  } else {
    FuzzCheck(start >= 1 && length >= 0 && start - 1 + length <= static_cast<int32_t>(text.size()) + 1,
              "field outside the text");
    // The check above lets `start - 1` reach one past the text's size, where substr would throw;
    // hence the min.
    FuzzCheck(std::string_view(text).substr(std::min<size_t>(start - 1, text.size()), length).find(find) ==
                  std::string_view::npos,
              "field holds the delimiter");
  }

  std::string replaced = text;
  int16_t did = 0;
  int16_t failed = 0;
  REPLACST(replaced, find, repl, did, failed);
  if (find.empty()) {
    FuzzCheck(failed == -1 && did == 0 && replaced == text, "empty find not refused");
    // The scan below would never advance on an empty `find`.
    return 0;
  }
  FuzzCheck(failed == 0, "non-empty find reported as failed");
  // Left to right, the search resuming after each insertion: the plain non-overlapping scan.
  std::string expect;
  for (size_t at = 0;;) {
    const size_t hit = text.find(find, at);
    expect += text.substr(at, hit == std::string::npos ? std::string::npos : hit - at);
    if (hit == std::string::npos) break;
    expect += repl;
    // Inserted text is never searched: "aaa" with "aa" replaced by "b" gives "ba".
    at = hit + find.size();
  }
  FuzzCheck(replaced == expect, "replacement differs from a left-to-right scan");
  // Replacing a text by itself must leave the flag unset.
  FuzzCheck((did == -1) == (text.find(find) != std::string::npos && find != repl), "replaced flag wrong");

  const int16_t last = RINSTR(text, find);
  const size_t lastAt = text.rfind(find);
  // Positions count from 1, with 0 for none; the input size limit keeps them within int16_t.
  FuzzCheck(last == (lastAt == std::string::npos ? 0 : static_cast<int16_t>(lastAt + 1)), "last occurrence wrong");
  return 0;
}
