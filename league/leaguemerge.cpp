// The merge keeps, per board, exactly what that board's newest packet said: so the outcome is
// the same whatever order the packets arrive in and however often each one comes.
#include "league/leaguemerge.h"

#include <algorithm>

#include "door/textfx.h"
#include "util/rounding.h"
#include "util/strutil.h"

MergeOutcome MergePacket(LeagueTable& table, const Packet& p) {
  const auto it = table.boards.find(p.board);
  if (it != table.boards.end() && p.sequence <= it->second.sequence) return MergeOutcome::Replay;
  BoardState& b = table.boards[p.board];
  b.sequence = p.sequence;
  b.made = p.made;
  // Best result per player: a board's table with one entry per caller already is so, and a
  // table that keeps every game gives the best one of each name.
  std::vector<LeagueResult> best;
  for (const LeagueResult& r : p.results) {
    const auto same = std::find_if(best.begin(), best.end(), [&](const LeagueResult& o) { return o.name == r.name; });
    if (same == best.end()) {
      best.push_back(r);
    } else if (r.score < same->score || (r.score == same->score && r.date < same->date)) {
      *same = r;
    }
  }
  b.results = std::move(best);
  return MergeOutcome::Applied;
}

std::vector<RankedEntry> RankLeague(const LeagueTable& table) {
  std::vector<RankedEntry> out;
  for (const auto& [number, b] : table.boards) {
    for (const LeagueResult& r : b.results) out.push_back({number, r});
  }
  // Stable on top of the board order and each board's own order, so ties beyond these keys
  // keep an order every board computes alike.
  std::stable_sort(out.begin(), out.end(), [](const RankedEntry& a, const RankedEntry& b) {
    if (a.result.score != b.result.score) return a.result.score < b.result.score;
    if (a.result.date != b.result.date) return a.result.date < b.result.date;
    return a.board < b.board;
  });
  return out;
}

std::vector<LeagueResult> ResultsFromEntries(const std::vector<std::string>& entries) {
  std::vector<LeagueResult> out;
  for (const std::string& e : entries) {
    LeagueResult r;
    const double score = NumberFromText(ExtractFieldText(e, ",", 1));
    if (!(score >= 0) || score > kScoreMax) continue;
    r.score = static_cast<uint32_t>(RoundHalfAway(score));
    r.name = ExtractFieldText(e, ",", 2);
    // The name as the local table shows it: no commas or control bytes travel.
    for (char& c : r.name) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    }
    while (!r.name.empty() && r.name.back() == ' ') r.name.pop_back();
    if (r.name.size() > kNameMaxBytes) r.name.resize(kNameMaxBytes);
    if (r.name.empty()) continue;
    r.date = IsoDateFromScoreDate(ExtractFieldText(e, ",", 10));
    const auto same = std::find_if(out.begin(), out.end(), [&](const LeagueResult& o) { return o.name == r.name; });
    if (same == out.end()) out.push_back(std::move(r));
  }
  return out;
}
