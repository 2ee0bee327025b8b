// The league screen. It reads the league file, the roster and the table that voltari-league
// keeps, each whole or not at all; every name in them is shown as text.
#include "league/leaguescreen.h"

#include <string>
#include <vector>

#include "door/input.h"
#include "door/libtext.h"
#include "door/output.h"
#include "door/prompts.h"
#include "door/session.h"
#include "door/textlines.h"
#include "league/leaguebulletin.h"
#include "league/leaguedata.h"
#include "league/leaguefiles.h"
#include "league/leaguerun.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/pccolor.h"
#include "scores/bulletins.h"
#include "util/strutil.h"

namespace {

constexpr const char* kLeagueQuestion = "Would you like to see the league table (Y/n) ";

// Reads a league text from the door's folder; "" when it cannot be read whole.
std::string ReadWhole(const std::string& name) {
  std::string text, error;
  bool tooLong = false;
  if (!ReadLimited(ResolvePath(name), 1 << 20, text, tooLong, error) || tooLong) return "";
  return text;
}

void PrintPart(const std::string& text) { DoorPrint(text + ";"); }

}  // namespace

bool LeagueConfigured() { return FileSizeAt(kLeagueFileName) >= 0; }

void OfferLeagueTable() {
  if (!LeagueConfigured()) return;
  const int16_t fg = door.currentFg;
  const int16_t bg = door.currentBg;
  DoorLocate(24, 1);
  DoorColor(kLightGreen, kBlack);
  if (DoorAskKey(kLeagueQuestion, {.centre = true, .highlight = true}) != "N") ShowLeagueTable();
  DoorColor(fg, bg);
}

void ShowLeagueTable() {
  const bool widened = door.screenWidth == 40;
  if (widened) DoorWidth(80);
  std::vector<LineFault> faults;
  const LeagueConfig config = ParseLeagueConfig(ReadWhole(kLeagueFileName), faults);
  LeagueTable table;
  table.league = config.league;
  std::vector<RosterBoard> roster;
  std::string detail;
  if (faults.empty()) {
    std::vector<LineFault> rosterFaults;
    roster = ParseRoster(ReadWhole(config.roster), rosterFaults);
    if (!rosterFaults.empty()) roster.clear();
    const std::string text = ReadWhole(config.table);
    // No table yet, or one that cannot be read: the screen shows an empty league.
    if (text.empty() || !ParseLeagueTable(text, table, detail)) {
      table = LeagueTable{};
      table.league = config.league;
    }
  }
  // The date and time as the local score screen's heading gives them.
  std::string heading1 = ConfigLine(kTextHeading1);
  ReplaceAll(heading1, "@DATE@", DateText());
  ReplaceAll(heading1, "@TIME@", TimeText().substr(0, 5));
  const LeagueLines l = BuildLeagueLines(table, roster, heading1);
  const int16_t fg = door.currentFg;
  const int16_t bg = door.currentBg;
  DoorCls();
  DoorLocate(1, 1);
  DoorPrint("");
  ScreenColorLine(kTextColorTitle, kLightMagenta);
  DoorPrint(l.title);
  ScreenColorLine(kTextColorHeading1, kWhite);
  DoorPrint(l.heading1);
  DoorPrint("");
  ScreenColorLine(kTextColorHeadings23, kYellow);
  DoorPrint(l.heading2);
  DoorPrint(l.heading3);
  DoorPrint("");
  ScreenColorLine(kTextColorHeadText1, kLightRed);
  DoorPrint(l.headText1);
  ScreenColorLine(kTextColorHeadText2, kLightCyan);
  DoorPrint(l.headText2);
  for (const auto& row : l.rows) {
    ScreenColorLine(kTextColorPosition, kWhite);
    PrintPart(row[0]);
    ScreenColorLine(kTextColorName, kLightGreen);
    PrintPart(row[1]);
    ScreenColorLine(kTextColorScore, kWhite);
    PrintPart(row[2]);
    ScreenColorLine(kTextColorHeadText2, kLightCyan);
    PrintPart(row[3]);
    DoorPrint("");
  }
  DoorPrint("");
  ScreenColorLine(kTextColorFoot, kLightMagenta);
  DoorPrint(l.foot);
  DoorPause();
  if (widened) DoorWidth(40);
  DoorColor(fg, bg);
}
