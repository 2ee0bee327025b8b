// The league table as callers see it: the lines of the league screen and of the two league
// bulletins, laid out like the local score table's, with each entry's board beside it.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "league/leaguedata.h"

// The texts of the league screen and bulletins; every name in them is shown as text.
struct LeagueLines {
  std::string title, heading1, heading2, heading3, headText1, headText2, foot;
  // Position part, name part, score part and board part of the first twelve places.
  std::vector<std::array<std::string, 4>> rows;
};
// The lines for the table: `heading1` is the local heading's text with its date and time filled
// in, boards named from the roster.
LeagueLines BuildLeagueLines(const LeagueTable& table, const std::vector<RosterBoard>& roster,
                             const std::string& heading1);
// Library text line 32's "@DATE@" and "@TIME@" filled in as mm-dd-yyyy and hh:mm of `now`
// (seconds since 1970, local time).
std::string FillHeadingTime(std::string heading, int64_t now);
// The plain bulletin's bytes (CR LF lines).
std::string PlainLeagueBulletin(const LeagueLines& l);
// The colour-coded bulletin's bytes: `libraryLine(n)` gives library text line n (3 to 12), the
// same colour prefixes as the local coded bulletin.
std::string ColorLeagueBulletin(const LeagueLines& l, const std::vector<std::string>& libraryLines);
// A name from another board in the form it is shown: control bytes as blanks, @X as @x, cut to
// `width` bytes.
std::string ShownName(std::string_view name, size_t width);
// Places shown on the screen and in the bulletins.
constexpr size_t kLeagueRows = 12;
