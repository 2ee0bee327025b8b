// Byte-string helpers: fields, replace-all, last occurrence, numbers, case, hex digits.
#include "util/strutil.h"

#include "util/rounding.h"
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "util/rt_error.h"

// [SECTION] Searching

int32_t FindText(std::string_view text, std::string_view pattern, int32_t start) {
  if (start < 1) start = 1;
  // A start just past the end also gives 0, even for an empty pattern; EXTRACT counts on this when
  // the text ends with a delimiter.
  if (static_cast<size_t>(start) > text.size()) return 0;
  size_t p = text.find(pattern, static_cast<size_t>(start - 1));
  return p == std::string_view::npos ? 0 : static_cast<int32_t>(p + 1);
}

// Walks from delimiter to delimiter, `from` standing at the first byte of the current field and k
// counting the fields still to pass. For field 2 of "A;BC;D" the first search finds 2 and moves
// `from` to 3, the second finds 5, so start is 3 and length 5 - 3 = 2.
void EXTRACT(std::string_view text, std::string_view delimiter, int16_t n, int16_t& start, int16_t& length) {
  if (delimiter.empty() || n < 1) {
    // A bad request sets the length alone; `start` keeps whatever the caller had in it.
    length = -1;
    return;
  }
  int32_t from = 1;
  int32_t k = n;
  int32_t p = 0;
  do {
    p = FindText(text, delimiter, from);
    --k;
    if (k == 0) {
      // The last field has no delimiter after it and runs to the end of the text: field 3 of
      // "A;BC;D" has from 6 and length 6 - 6 + 1 = 1.
      length = static_cast<int16_t>(p != 0 ? p - from : static_cast<int32_t>(text.size()) - from + 1);
    } else if (p == 0) {
      // The text has fewer than n fields: the length is 0, as for an empty field, and start is
      // left at the last field there is.
      length = 0;
    } else {
      from = p + static_cast<int32_t>(delimiter.size());
    }
  } while (p != 0 && k != 0);
  start = static_cast<int16_t>(from);
}

// `find` must not be empty, as each round moves on by its size and would otherwise stay in place
// for good; REPLACST tests this first. `scratch` must be another string than `text`, and after a
// replacement it holds the old text.
bool ReplaceAllUsing(std::string& text, std::string_view find, std::string_view replacement, std::string& scratch) {
  size_t p = text.find(find);
  if (p == std::string::npos) return false;
  // The search resumes right after each inserted replacement, which is the same as scanning
  // the original text once past each occurrence; building a new text keeps this linear.
  scratch.clear();
  scratch.reserve(text.size());
  size_t from = 0;
  while (p != std::string::npos) {
    scratch.append(text, from, p - from);
    scratch.append(replacement);
    from = p + find.size();
    p = text.find(find, from);
  }
  scratch.append(text, from, std::string::npos);
  text.swap(scratch);
  return true;
}

void REPLACST(std::string& text, std::string_view find, std::string_view replacement, int16_t& replaced,
              int16_t& failed) {
  replaced = 0;
  if (find.empty()) {
    failed = -1;
    return;
  }
  failed = 0;
  // Replacing a text by itself changes nothing, so `replaced` stays 0 even when `find` occurs.
  if (find == replacement) return;
  std::string out;
  if (!ReplaceAllUsing(text, find, replacement, out)) return;
  replaced = -1;
}

int16_t RINSTR(std::string_view text, std::string_view pattern) {
  // An empty pattern has no last occurrence worth reporting; callers always pass one.
  if (pattern.empty() || pattern.size() > text.size()) return 0;
  // Occurrences may overlap: the last "AA" in "AAA" is at position 2.
  size_t p = text.rfind(pattern);
  return p == std::string_view::npos ? 0 : static_cast<int16_t>(p + 1);
}

void ReplaceAll(std::string& text, std::string_view find, std::string_view replacement) {
  int16_t replaced = 0;
  int16_t failed = 0;
  REPLACST(text, find, replacement, replaced, failed);
}

// [SECTION] Numbers

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal point must be "." whatever locale the process runs under.
// Made once and never changed, so UtilReset has nothing to put back.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace

// The end is the index just past the number. It can't be 0 for a real number, which has at least
// one digit, so 0 is free to mean none. In "  -12.5E+X" begin is 2 and the end is 7: the E has no
// digit after its sign and stays outside.
size_t LeadingNumberEnd(std::string_view text, size_t& begin) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  begin = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  // Digits on either side of the point count, so "5." and ".5" are numbers while "-" and "." are
  // not.
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

double NumberFromText(std::string_view text) {
  size_t begin = 0;
  const size_t end = LeadingNumberEnd(text, begin);
  if (end == 0) return 0.0;
  // The copy ends where the scan ended, so strtod_l can't take forms the scan doesn't know: "0x10"
  // reads as 0, not 16.
  std::string number(text.substr(begin, end - begin));
  return strtod_l(number.c_str(), nullptr, CLocale());
}

namespace {

// The cause of a number too large for its field: the number as read, and the field's width.
std::string OutOfRange(double value, const char* bits) {
  // 17 significant digits tell any two doubles apart, so the log shows the value as it was before
  // rounding.
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return std::string("the number ") + text + " does not fit a " + bits + "-bit field";
}

}  // namespace

int16_t ToInt16(double value, int32_t where) {
  double r = RoundHalfEven(value);
  // The range is tested after rounding and before the cast: 32767.5 goes to 32768 and overflows,
  // while -32768.5 goes to -32768 and fits. Written as a negated test, it refuses NaN as well.
  if (!(r >= -32768.0 && r <= 32767.0)) RaiseErrorFor(kErrOverflow, where, OutOfRange(value, "16"));
  return static_cast<int16_t>(r);
}

int32_t ToInt32(double value, int32_t where) {
  double r = RoundHalfEven(value);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) RaiseErrorFor(kErrOverflow, where, OutOfRange(value, "32"));
  return static_cast<int32_t>(r);
}

int16_t TextToInt16(std::string_view text, int32_t where) { return ToInt16(NumberFromText(text), where); }

int32_t TextToInt32(std::string_view text, int32_t where) { return ToInt32(NumberFromText(text), where); }

std::string NumberText(int64_t n) {
  std::string digits = std::to_string(n);
  return n < 0 ? digits : " " + digits;
}

// [SECTION] Case

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerChar(c);
  return out;
}

// [SECTION] Hex digits

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // The result is the same as for the digit 0, so a caller who must tell them apart has to test
  // the byte itself.
  return 0;
}

// [SECTION] Log text

std::string EscapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 128 up would compare as negative and be escaped as
    // controls; unsigned, they pass through unchanged.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b != 127) {
      out += c;
      continue;
    }
    // A line feed (10) becomes \x0a, its high four bits giving 0 and its low four a. A backslash
    // already in the text isn't escaped, so the result can't always be turned back.
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}
