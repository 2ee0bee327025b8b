// The ANSI leader bulletin. Its colours come from library text lines 3 to 12, as the coded
// bulletin's do, each @X code written as the sequence the door sends a caller for it; the
// texts are the score file's and the callers' names, so no byte of them may reach a reader's
// terminal as a control: those become blanks.
#include "scores/ansibulletin.h"

#include <algorithm>

#include "door/colorcode.h"
#include "door/libtext.h"
#include "door/output.h"
#include "door/session.h"
#include "door/textlines.h"
#include "scores/scoretable.h"

namespace {

constexpr int16_t kTableLines = 12;
// Back to the terminal's own colours at the end, so the BBS's next text is not tinted.
constexpr std::string_view kReset = "\x1b[0m";

void AddLine(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

// A text as shown: control bytes (below 32, and 127) as blanks.
std::string Shown(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = ' ';
  }
  return out;
}

std::string Colored(int16_t line, std::string_view text) { return AnsiColorText(ConfigLine(line)) + Shown(text); }

}  // namespace

std::string AnsiColorText(std::string_view codes) {
  std::string out;
  size_t from = 0;
  for (size_t at = codes.find("@X"); at != std::string_view::npos; at = codes.find("@X", from)) {
    out.append(codes.substr(from, at - from));
    int16_t fg = 0;
    int16_t bg = 0;
    DoorParseColorCode(std::string(codes.substr(at + 2, 2)), fg, bg);
    out += ColorSequence(static_cast<int16_t>(fg % 8), bg, (fg % 16) > 7, fg > 15);
    from = std::min(codes.size(), at + 4);
  }
  out.append(codes.substr(from));
  return out;
}

std::string AnsiBulletin() {
  std::string out;
  AddLine(out, AnsiColorText(ConfigLine(kTextBulletinFirst)));
  AddLine(out, "");
  AddLine(out, Colored(kTextColorTitle, scores.scoreTitleText));
  AddLine(out, Colored(kTextColorHeading1, scores.scoreHeading1));
  AddLine(out, "");
  AddLine(out, Colored(kTextColorHeadings23, scores.scoreHeading2));
  AddLine(out, Colored(kTextColorHeadings23, scores.scoreHeading3));
  AddLine(out, "");
  AddLine(out, Colored(kTextColorHeadText1, scores.scoreHeadText1));
  AddLine(out, Colored(kTextColorHeadText2, scores.scoreHeadText2));
  std::string position, name, score;
  for (int16_t p = 1; p <= kTableLines; ++p) {
    ScoreTableLine(p, position, name, score);
    AddLine(out,
            Colored(kTextColorPosition, position) + Colored(kTextColorName, name) + Colored(kTextColorScore, score));
  }
  AddLine(out, "");
  AddLine(out, Colored(kTextColorFoot, scores.scoreFootText) + std::string(kReset));
  return out;
}
