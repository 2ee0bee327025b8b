// Text helpers: centring, spreading, the descrambler of built-in texts, field extraction and
// the command line's words.
#include "door/textfx.h"

#include "door/session.h"
#include "util/strutil.h"

namespace {

// The offset added to every character code of a stored built-in text.
constexpr int kScrambleOffset = 7;
// Room for 15 command-line words, as the door always had; words beyond them are ignored.
constexpr size_t kMaxWords = 15;

}  // namespace

void DoorCenter(std::string& text) {
  int len = static_cast<int>(text.size());
  // Highlighting will hide the two brackets, so they do not count.
  if (door.bracketColor == "FF") len -= 2;
  int width = door.screenWidth;
  if (width < len) return;
  int pad = (width - len + 1) / 2;
  if (pad < 2 || pad + len > width) return;
  text.insert(0, static_cast<size_t>(pad), ' ');
  door.centerFlag = 0;
}

void DoorSpread(std::string& text) {
  std::string upper = UpperCase(text);
  std::string spread;
  spread.reserve(upper.size() * 2);
  for (size_t i = 0; i < upper.size(); ++i) {
    if (i > 0) spread += ' ';
    spread += upper[i];
  }
  text.swap(spread);
  door.spreadFlag = 0;
}

void Descramble(std::string& text) {
  for (char& c : text) c = static_cast<char>((static_cast<unsigned char>(c) - kScrambleOffset) & 0xFF);
}

std::string Descrambled(std::string_view scrambled) {
  std::string text(scrambled);
  Descramble(text);
  return text;
}

std::string Scramble(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>((static_cast<unsigned char>(c) + kScrambleOffset) & 0xFF);
  return out;
}

std::string ExtractFieldText(std::string_view text, std::string_view delimiter, int16_t n) {
  int16_t start = 1;
  int16_t length = 0;
  EXTRACT(text, delimiter, n, start, length);
  if (length <= 0 || start < 1 || static_cast<size_t>(start) > text.size()) return std::string();
  return std::string(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length)));
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c != ' ' && c != '/') {
      word += c;
    } else if (!word.empty()) {
      if (words.size() < kMaxWords) words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty() && words.size() < kMaxWords) words.push_back(word);
  return words;
}
