// Merging packets into the league table, and the table's ranking. Pure rules: the same packets
// in any order, any number of times, give the same table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "league/leaguedata.h"

// What became of a checked packet offered to the table.
enum class MergeOutcome { Applied, Replay };
// Puts a checked packet into the table: a sequence above the board's last one replaces what
// the board said before; one at or below it is a replay and changes nothing.
MergeOutcome MergePacket(LeagueTable& table, const Packet& p);
// One line of the ranked league table.
struct RankedEntry {
  uint32_t board = 0;
  LeagueResult result;
};
// Every result of every board, best first: lower scores first; at equal scores the older game
// first (as the local table keeps an older entry above a newer one), then the lower board number.
std::vector<RankedEntry> RankLeague(const LeagueTable& table);
// A board's results from its score file's entries (field 1 score, 2 name, 10 date), the best
// game per player: the packet's results in the table's order.
std::vector<LeagueResult> ResultsFromEntries(const std::vector<std::string>& entries);
