// League screen and bulletin lines. The layout follows the local table (position, name and
// score 40 columns wide), moved left so the board's name fits within 80 columns.
#include "league/leaguebulletin.h"

#include <ctime>

#include "league/leaguemerge.h"
#include "scores/scoretable.h"
#include "util/strutil.h"

namespace {

constexpr size_t kWidth = 80;
constexpr size_t kNameScoreWidth = 40;
// A full row takes 10 columns for the position, 40 for name and score, 2 blanks and 26 for the
// board's name, 78 in all. A 34-byte name leaves 6 columns for the gap and the score.
constexpr size_t kNameWidth = 34;
constexpr size_t kBoardWidth = 26;

std::string Centred(std::string text) {
  if (text.size() >= kWidth) return text;
  // An odd column goes to the left: the 35-character title gets (80 - 35 + 1) / 2 = 23 blanks. At
  // 78 or 79 characters the pad works out as 1 and is dropped.
  const size_t pad = (kWidth - text.size() + 1) / 2;
  return pad >= 2 ? std::string(pad, ' ') + text : text;
}

void AddLine(std::string& out, std::string_view line) {
  out += line;
  out += "\r\n";
}

}  // namespace

std::string ShownName(std::string_view name, size_t width) { return ScoreEntryName(name.substr(0, width)); }

std::string FillHeadingTime(std::string heading, int64_t now) {
  const time_t t = static_cast<time_t>(now);
  struct tm tm {};
  localtime_r(&t, &tm);
  // With the closing zero the texts take 11 of 16 and 6 of 8 bytes. strftime leaves the buffer
  // undefined when its text does not fit, so a longer format needs a larger buffer.
  char date[16], clock[8];
  std::strftime(date, sizeof date, "%m-%d-%Y", &tm);
  std::strftime(clock, sizeof clock, "%H:%M", &tm);
  ReplaceAll(heading, "@DATE@", date);
  ReplaceAll(heading, "@TIME@", clock);
  return heading;
}

LeagueLines BuildLeagueLines(const LeagueTable& table, const std::vector<RosterBoard>& roster, const std::string& h1) {
  LeagueLines l;
  const std::vector<RankedEntry> ranked = RankLeague(table);
  l.title = Centred("T H E   V O L T A R I   L E A G U E");
  l.heading1 = Centred(ShownName(h1, kWidth));
  l.heading2 = Centred("League " + std::to_string(table.league) + ": " + std::to_string(table.boards.size()) +
                       (table.boards.size() == 1 ? " board, " : " boards, ") + std::to_string(ranked.size()) +
                       (ranked.size() == 1 ? " player's best game" : " players' best games"));
  l.heading3 = Centred("The best game of each player on each board");
  // "Player" and "Score" take 11 of the 40 columns; the 29 blanks between them end "Score" above
  // the last digit of the scores.
  l.headText1 = "       #  Player" + std::string(kNameScoreWidth - 11, ' ') + "Score  Board";
  l.headText2 = "      " + std::string(4 + kNameScoreWidth, '-') + "  " + std::string(kBoardWidth, '-');
  for (size_t p = 1; p <= kLeagueRows; ++p) {
    std::array<std::string, 4> row;
    row[0] = std::string(6, ' ') + (p < 10 ? " " : "") + std::to_string(p) + ". ";
    if (p <= ranked.size()) {
      const RankedEntry& e = ranked[p - 1];
      row[1] = ShownName(e.result.name, kNameWidth);
      const std::string score = std::to_string(e.result.score);
      // Measured on the name as shown, after the cut, so that the scores end in one column: a
      // 10-byte name and a 3-digit score get 27 blanks. When the two fill the 40 columns, one
      // blank still parts them and the row grows wider.
      const size_t used = row[1].size() + score.size();
      row[2] = std::string(used < kNameScoreWidth ? kNameScoreWidth - used : 1, ' ') + score;
      // The table can hold a board that the roster does not list; its number then stands in for
      // the name, as in "board 17".
      const RosterBoard* b = FindBoard(roster, e.board);
      row[3] = "  " + ShownName(b ? b->name : "board " + std::to_string(e.board), kBoardWidth);
    } else {
      // A place without a player still gets its row, so the table has kLeagueRows rows however few
      // have played. The dash and 39 blanks fill the 40 columns; the board part stays empty.
      row[1] = "-";
      row[2] = std::string(kNameScoreWidth - 1, ' ');
    }
    l.rows.push_back(std::move(row));
  }
  l.foot = Centred("Results travel by FTN mail, each one signed by its board");
  return l;
}

std::string PlainLeagueBulletin(const LeagueLines& l) {
  std::string out;
  for (std::string_view line : {std::string_view(), std::string_view(l.title), std::string_view(l.heading1),
                                std::string_view(), std::string_view(l.heading2), std::string_view(l.heading3),
                                std::string_view(), std::string_view(l.headText1), std::string_view(l.headText2)})
    AddLine(out, line);
  for (const auto& r : l.rows) AddLine(out, r[0] + r[1] + r[2] + r[3]);
  AddLine(out, "");
  AddLine(out, l.foot);
  return out;
}

std::string ColorLeagueBulletin(const LeagueLines& l, const std::vector<std::string>& lib) {
  // A library with too few lines gives an empty prefix, and the bulletin then merely lacks that
  // colour.
  auto line = [&](size_t n) { return n < lib.size() ? lib[n] : std::string(); };
  std::string out;
  AddLine(out, line(3));
  AddLine(out, "");
  AddLine(out, line(4) + l.title);
  AddLine(out, line(5) + l.heading1);
  AddLine(out, "");
  AddLine(out, line(6) + l.heading2);
  AddLine(out, line(6) + l.heading3);
  AddLine(out, "");
  AddLine(out, line(7) + l.headText1);
  AddLine(out, line(8) + l.headText2);
  for (const auto& r : l.rows) AddLine(out, line(9) + r[0] + line(10) + r[1] + line(11) + r[2] + line(8) + r[3]);
  AddLine(out, "");
  AddLine(out, line(12) + l.foot);
  return out;
}
