// League packets, tables, rosters and league files from anywhere: each parser takes them whole
// or refuses them, and whatever it takes formats back to what it read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "league/leaguedata.h"
#include "league/leaguemerge.h"

// Hands the same bytes to the packet, table, roster and league-file parsers in turn, so a refusal
// by one does not keep the input from the others. A packet goes furthest: it is split, its body
// parsed and formatted back, then merged twice into a new table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2 * kPacketMaxBytes) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  PacketParts parts;
  if (SplitPacket(in, parts) == Refusal::None) {
    FuzzCheck(parts.signature.size() == 64, "a signature not 64 bytes");
    FuzzCheck(parts.body.size() < in.size(), "the body runs past the packet");
    Packet p;
    std::string detail;
    if (ParsePacketBody(parts.body, p, detail) == Refusal::None) {
      FuzzCheck(PacketBody(p) == parts.body, "a packet taken does not format back as it was");
      for (const LeagueResult& r : p.results) FuzzCheck(NameIsClean(r.name), "a name with control bytes taken");
      FuzzCheck(IsPlain83(p.file), "a file name with a path taken");
      LeagueTable t;
      t.league = p.league;
      // The outcome of this first merge is not checked; it only puts the packet into the table so
      // that the second must answer Replay.
      MergePacket(t, p);
      FuzzCheck(MergePacket(t, p) == MergeOutcome::Replay, "the same packet applied twice");
    }
  }
  LeagueTable t;
  std::string detail;
  if (ParseLeagueTable(in, t, detail)) {
    LeagueTable again;
    FuzzCheck(ParseLeagueTable(FormatLeagueTable(t), again, detail), "a formatted table does not parse");
    // Compares two formatted texts, not the input, so a table spelled differently from the
    // formatter's output may still be accepted.
    FuzzCheck(FormatLeagueTable(again) == FormatLeagueTable(t), "a table changes when read again");
  }
  std::vector<LineFault> faults;
  for (const RosterBoard& b : ParseRoster(in, faults)) FuzzCheck(NameIsClean(b.name), "a roster name taken dirty");
  faults.clear();
  // The result is dropped: here the parser only has to return.
  ParseLeagueConfig(in, faults);
  return 0;
}
