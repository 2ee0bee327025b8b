// The score screen and the two leader bulletins (plain and @X-coded). Both show the same
// lines; their colours come from library text lines 3 to 12 so a sysop can restyle them.
#include "scores/bulletins.h"

#include <string_view>

#include "door/colorcode.h"
#include "door/libtext.h"
#include "door/output.h"
#include "door/prompts.h"
#include "door/session.h"
#include "door/textfx.h"
#include "door/textlines.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/pccolor.h"
#include "scores/ansibulletin.h"
#include "scores/scorefile.h"
#include "scores/scoretable.h"
#include "util/rt_error.h"
#include "util/strutil.h"

namespace {

// [SECTION] Location numbers (scores: 1000-1999; this file 1500-1599)
constexpr int32_t kLocPlainBulletin = 1501;
constexpr int32_t kLocColorBulletin = 1502;
constexpr int32_t kLocAnsiBulletin = 1503;

// Rows of the table in both bulletins here and on the screen. The ANSI bulletin has its own
// constant of the same value, so a change here must be made there too.
constexpr int16_t kTableLines = 12;

void AddLine(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

std::string PlainBulletin() {
  std::string out;
  // An empty view gives a blank line. The other views point into the strings of `scores`, which
  // outlive the loop, so no text is copied before it is added.
  for (std::string_view line :
       {std::string_view(), std::string_view(scores.scoreTitleText), std::string_view(scores.scoreHeading1),
        std::string_view(), std::string_view(scores.scoreHeading2), std::string_view(scores.scoreHeading3),
        std::string_view(), std::string_view(scores.scoreHeadText1), std::string_view(scores.scoreHeadText2)}) {
    AddLine(out, line);
  }
  std::string position, name, score;
  // Only here is the whole returned row used; the coloured versions take the three parts the same
  // call fills in, to put a colour before each.
  for (int16_t p = 1; p <= kTableLines; ++p) AddLine(out, ScoreTableLine(p, position, name, score));
  AddLine(out, "");
  AddLine(out, scores.scoreFootText);
  return out;
}

// The colour lines go in front of each text just as the library file gives them, codes
// untranslated; whatever displays the bulletin must interpret them.
std::string ColorBulletin() {
  std::string out;
  AddLine(out, ConfigLine(kTextBulletinFirst));
  AddLine(out, "");
  AddLine(out, ConfigLine(kTextColorTitle) + scores.scoreTitleText);
  AddLine(out, ConfigLine(kTextColorHeading1) + scores.scoreHeading1);
  AddLine(out, "");
  const std::string headings = ConfigLine(kTextColorHeadings23);
  AddLine(out, headings + scores.scoreHeading2);
  AddLine(out, headings + scores.scoreHeading3);
  AddLine(out, "");
  AddLine(out, ConfigLine(kTextColorHeadText1) + scores.scoreHeadText1);
  AddLine(out, ConfigLine(kTextColorHeadText2) + scores.scoreHeadText2);
  // Looked up once, as the three colours are the same for all twelve rows.
  const std::string positionColor = ConfigLine(kTextColorPosition);
  const std::string nameColor = ConfigLine(kTextColorName);
  const std::string scoreColor = ConfigLine(kTextColorScore);
  std::string position, name, score;
  for (int16_t p = 1; p <= kTableLines; ++p) {
    ScoreTableLine(p, position, name, score);
    AddLine(out, positionColor + position + nameColor + name + scoreColor + score);
  }
  AddLine(out, "");
  AddLine(out, ConfigLine(kTextColorFoot) + scores.scoreFootText);
  return out;
}

// Prints a text as a DoorPrint of its own with a trailing ";" (no line break).
void PrintPart(const std::string& text) { DoorPrint(text + ";"); }

}  // namespace

// [SECTION] Headings
void BuildScoreHeadings() {
  // Works on the leader line and number the last load left in `scores`, so the score file must be
  // loaded first. In each heading the markers are replaced before centring, because the values
  // differ in length from the markers.
  std::string h1 = ConfigLine(kTextHeading1);
  ReplaceAll(h1, "@DATE@", DateText());
  // Five characters drop the seconds: 14:05:33 becomes 14:05.
  ReplaceAll(h1, "@TIME@", TimeText().substr(0, 5));
  DoorCenter(h1);
  std::string h2 = ConfigLine(kTextHeading2);
  ReplaceAll(h2, "@OPTEXT@", std::to_string(scores.headerNumber7));
  DoorCenter(h2);
  std::string h3 = ConfigLine(kTextHeading3);
  // The leader line is comma-separated with the score in field 1 and the name in field 2.
  ReplaceAll(h3, "@PREVIOUSLEADERNAME@", ScoreEntryName(ExtractFieldText(scores.leaderLine, ",", 2)));
  ReplaceAll(h3, "@PREVIOUSLEADERSCORE@", ExtractFieldText(scores.leaderLine, ",", 1));
  DoorCenter(h3);
  scores.scoreHeading1 = h1;
  scores.scoreHeading2 = h2;
  scores.scoreHeading3 = h3;
}

// [SECTION] The score screen
void ScreenColorLine(int16_t n, int16_t f) {
  const std::string t = ConfigLine(n);
  // Three kinds of colour line are accepted: an @X code, a raw ESC sequence, and anything else, an
  // empty line included, which falls back to `f` on black.
  if (t.starts_with("@X")) {
    int16_t fg = 0;
    int16_t bg = 0;
    // The code is the last two characters, so "@X0E" gives "0E". The prefix test guarantees at
    // least two characters, so the subtraction cannot wrap.
    DoorParseColorCode(t.substr(t.size() - 2), fg, bg);
    DoorColor(fg, bg);
  } else if (t.starts_with("\x1b[")) {
    // Not parsed into colours but left in the session as the pending sequence.
    door.pendingColorSeq = t;
  } else {
    DoorColor(f, kBlack);
  }
}

void ShowScores() {
  const bool widened = door.screenWidth == 40;
  if (widened) DoorWidth(80);
  // Read for every screen: other nodes may have recorded results since this node last looked.
  LoadScores(scores.scoreFileName);
  // Must follow the load, since the headings name the leader just read.
  BuildScoreHeadings();
  // Saved before the first colour line changes them, and put back after the pause.
  const int16_t fg = door.currentFg;
  const int16_t bg = door.currentBg;
  DoorCls();
  DoorLocate(1, 1);
  DoorPrint("");
  ScreenColorLine(kTextColorTitle, kLightMagenta);
  DoorPrint(scores.scoreTitleText);
  ScreenColorLine(kTextColorHeading1, kWhite);
  DoorPrint(scores.scoreHeading1);
  DoorPrint("");
  ScreenColorLine(kTextColorHeadings23, kYellow);
  DoorPrint(scores.scoreHeading2);
  DoorPrint(scores.scoreHeading3);
  DoorPrint("");
  ScreenColorLine(kTextColorHeadText1, kLightRed);
  DoorPrint(scores.scoreHeadText1);
  ScreenColorLine(kTextColorHeadText2, kLightCyan);
  DoorPrint(scores.scoreHeadText2);
  std::string position, name, score;
  for (int16_t p = 1; p <= kTableLines; ++p) {
    ScoreTableLine(p, position, name, score);
    ScreenColorLine(kTextColorPosition, kWhite);
    // Each part stays on the same row so the next can follow in its own colour; the empty print
    // after the score ends the row.
    PrintPart(position);
    ScreenColorLine(kTextColorName, kLightGreen);
    PrintPart(name);
    ScreenColorLine(kTextColorScore, kWhite);
    PrintPart(score);
    DoorPrint("");
  }
  DoorPrint("");
  ScreenColorLine(kTextColorFoot, kLightMagenta);
  DoorPrint(scores.scoreFootText);
  DoorPause();
  if (widened) DoorWidth(40);
  DoorColor(fg, bg);
}

// [SECTION] Bulletins
std::vector<std::string> WriteBulletins(std::vector<SavedGameFault>& faults) {
  // Run once, ahead of all three texts, so they share one date and time and the same headings.
  BuildScoreHeadings();
  std::vector<std::string> written;
  const auto write = [&](const std::string& path, std::string (*text)(), int32_t where) {
    // An empty path means this bulletin is not wanted, which is no fault.
    if (path.empty()) return;
    try {
      PendingReplacement r;
      // The text is built inside the try as well, so a door error raised while building it counts
      // against this bulletin alone.
      PrepareReplacement(r, path, text(), where);
      CommitReplacement(r, where);
      // Reached only once the rename has succeeded, so a failed bulletin is never listed.
      written.push_back(r.path);
    } catch (const DoorRuntimeError& e) {
      faults.push_back({e.code, e.location, path + " not written"});
    }
  };
  write(scores.plainBulletinPath, PlainBulletin, kLocPlainBulletin);
  write(scores.colorBulletinPath, ColorBulletin, kLocColorBulletin);
  write(scores.ansiBulletinPath, AnsiBulletin, kLocAnsiBulletin);
  return written;
}
