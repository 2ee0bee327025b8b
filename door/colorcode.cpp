// Colour codes: @X codes and their short form, and bracket highlighting.
#include "door/colorcode.h"

#include <string_view>

#include "door/session.h"
#include "platform/pccolor.h"
#include "util/strutil.h"

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kOpening = "([<{";
constexpr std::string_view kClosing = "}>])";

// The smallest 1-based position below n of any of `set` in r; n when there is none. A bracket
// in the last position is never counted, so a prompt ending in "(" is not a segment.
size_t FirstBelowEnd(std::string_view r, std::string_view set) {
  size_t n = r.size();
  size_t best = n;
  for (char c : set) {
    size_t p = r.find(c);
    if (p != std::string_view::npos && p + 1 < n && p + 1 < best) best = p + 1;
  }
  return best;
}

bool IsBracket(char c) {
  return kOpening.find(c) != std::string_view::npos || kClosing.find(c) != std::string_view::npos;
}

// The coloured form of one bracketed segment, with cur the colour in force before the text.
std::string ColourSegment(std::string_view segment, const std::string& cur) {
  std::string s;
  std::string last;
  std::string t;
  for (char ch : segment) {
    t.clear();
    if (!door.overrideColor.empty()) {
      t = "@X" + door.overrideColor;
    } else if (ch >= 'A' && ch <= 'Z') {
      t = door.upperColor == cur ? "@X0E" : "@X" + door.upperColor;
    } else if (ch >= 'a' && ch <= 'z') {
      t = door.lowerColor == cur ? "@X0D" : "@X" + door.lowerColor;
    } else if (ch >= '0' && ch <= '9') {
      t = door.digitColor == cur ? "@X09" : "@X" + door.digitColor;
    }
    if (IsBracket(ch)) t = "@X" + door.bracketColor;
    if (t.empty() && ch != ' ') t = "@X0F";
    if (t == last) t.clear();
    if (!t.empty()) last = t;
    // The hidden colour drops its characters, and everything after it until another code.
    if (last != "@XFF") {
      s += t;
      s += ch;
    }
  }
  return s;
}

}  // namespace

void DoorHighlight(std::string& text) {
  const std::string cur = DoorColorCode().substr(2, 2);
  std::string out;
  std::string_view r = text;
  bool first = true;
  for (;;) {
    size_t n = r.size();
    size_t open = FirstBelowEnd(r, kOpening);
    size_t close = FirstBelowEnd(r, kClosing);
    if (first) {
      if (open == n && close == n) return;
    } else if (open == n || close == n) {
      break;
    }
    first = false;
    if (close < open) {
      // A stray closing bracket: the text up to it passes through unchanged.
      out.append(r.substr(0, close));
      r.remove_prefix(close);
      continue;
    }
    std::string_view segment = r.substr(open - 1, close - open + 1);
    out.append(r.substr(0, open - 1));
    out += ColourSegment(segment, cur);
    out += "@X";
    out += cur;
    r.remove_prefix(close);
  }
  out.append(r);
  text.swap(out);
  DoorResetHighlightSlots();
  door.atCodeFlag = 0;
}

std::string DoorColorCode() {
  int b = door.currentFg >= kBlink ? door.currentBg + 8 : door.currentBg;
  int f = door.currentFg % 16;
  std::string code = "@X";
  code += kHexDigits[static_cast<size_t>(b & 15)];
  code += kHexDigits[static_cast<size_t>(f & 15)];
  return code;
}

void DoorParseColorCode(const std::string& code, int16_t& fg, int16_t& bg) {
  int b = code.empty() ? 0 : HexDigitValue(code.front());
  int f = code.empty() ? 0 : HexDigitValue(code.back());
  bg = static_cast<int16_t>(b % 8);
  fg = static_cast<int16_t>(b >= 8 ? f + kBlink : f);
}

void DoorExpandShortCodes(std::string& text) {
  size_t start = 0;
  for (;;) {
    size_t first = text.find('@', start);
    if (first == std::string::npos) return;
    size_t second = text.find('@', first + 1);
    if (second == std::string::npos) return;
    if (second == first + 3) {
      text[first + 3] = text[first + 2];
      text[first + 2] = text[first + 1];
      text[first + 1] = 'X';
      start = second + 1;
    } else {
      start = second;
    }
  }
}
