// The league's benchmark (`make bench-league`): voltari-league's import of packets from many
// boards, per packet, against reading the same bytes, at 10, 100 and 1,000 boards of 12 results
// each (the time per packet should stay flat as the boards grow); and an export against
// writing the same bytes as durably. Prints a table; exits 1 when import is not flat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "league/leaguedata.h"
#include "league/leaguefiles.h"
#include "league/leaguerun.h"
#include "league/leaguesign.h"
#include "testkit/test_support.h"

namespace fs = std::filesystem;

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

int Quiet(const std::string& folder, const char* command) {
  LeagueRun run;
  run.folder = folder;
  run.out = std::fopen("/dev/null", "w");
  run.err = run.out;
  const int rc = LeagueMain({command}, run);
  std::fclose(run.out);
  return rc;
}

// A member board (the last on the roster) with packets from `boards` others in its inbound.
struct ImportBench {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> packets;  // name, bytes
  size_t bytes = 0;
  explicit ImportBench(uint32_t boards) {
    std::string roster;
    std::vector<std::string> keys;
    for (uint32_t b = 1; b <= boards + 1; ++b) {
      std::string sk, pk;
      MakeKeyPair(sk, pk);
      keys.push_back(sk);
      RosterBoard r{b, {}, pk, "Board number " + std::to_string(b)};
      ParseFtnAddress("21:" + std::to_string(1 + b / 1000) + "/" + std::to_string(b), r.address);
      roster += RosterLine(r) + "\n";
    }
    const uint32_t me = boards + 1;
    WriteFile(dir / "ROSTER.TXT", roster);
    WriteFile(dir / "LEAGUE.CFG",
              "board " + std::to_string(me) + "\nleague 7\naddress 21:" + std::to_string(1 + me / 1000) + "/" +
                  std::to_string(me) + "\ninbound " + (dir / "in") + "\noutbound " + (dir / "out") + "\n");
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    for (uint32_t b = 1; b <= boards; ++b) {
      Packet p{7, b, 1, static_cast<int64_t>(time(nullptr)) - 60, PacketFileName(b, 1), {}};
      for (int i = 0; i < 12; ++i)
        p.results.push_back({static_cast<uint32_t>(1 + (b + i) % 20), "2027-01-0" + std::to_string(1 + i % 9),
                             "Player " + std::to_string(i) + " of board " + std::to_string(b)});
      const std::string body = PacketBody(p);
      packets.push_back({p.file, SignedPacket(body, keys[b - 1])});
      bytes += packets.back().second.size();
    }
  }
  void Fill() {
    for (const auto& [name, b] : packets) WriteFile(dir / "in/" + name, b);
  }
  // Seconds to import them all, with a fresh table each time.
  double Import() {
    fs::remove(dir / "LEAGUE.TBL");
    fs::remove(dir / "LEAGUE.LOG");
    Fill();
    const double t0 = Now();
    Quiet(dir.path, "import");
    const double t = Now() - t0;
    // Every packet must have been taken, or the figure would time refusals.
    LeagueTable table;
    std::string detail;
    if (!ParseLeagueTable(ReadFile(dir / "LEAGUE.TBL"), table, detail) || table.boards.size() != packets.size()) {
      std::fprintf(stderr, "voltari_league_bench: the import did not take every packet (see %s)\n",
                   (dir / "LEAGUE.LOG").c_str());
      std::exit(1);
    }
    return t;
  }
  // Seconds to read the same files as plainly as the import does.
  double Read() {
    Fill();
    const double t0 = Now();
    std::string out, error;
    bool tooLong = false;
    std::vector<std::string> names;
    ListFiles(dir / "in", names, error);
    for (const std::string& n : names) ReadLimited(dir / "in/" + n, kPacketMaxBytes, out, tooLong, error);
    return Now() - t0;
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  std::printf("| Figure | Value | Reference | Ratio |\n|---|---|---|---|\n");
  double per100 = 0, per1000 = 0;
  for (const uint32_t boards : {10u, 100u, 1000u}) {
    ImportBench b(boards);
    std::vector<double> imports, reads;
    for (int i = 0; i < (quick ? 3 : 7); ++i) {
      imports.push_back(b.Import());
      reads.push_back(b.Read());
    }
    const double per = Median(imports) / boards;
    const double read = Median(reads) / boards;
    if (boards == 100) per100 = per;
    if (boards == 1000) per1000 = per;
    std::printf("| import, %u boards x 12 results, per packet | %.1f us | reading its %zu bytes %.1f us | %.1fx |\n",
                boards, per * 1e6, b.bytes / boards, read * 1e6, per / read);
  }
  const bool flat = per1000 <= per100 * 1.5;
  std::printf("| import per packet, 1,000 boards against 100 | %.1f us | %.1f us | %.2fx (target at most 1.5x: %s) |\n",
              per1000 * 1e6, per100 * 1e6, per1000 / per100, flat ? "met" : "MISSED");

  // Export: a full score table, one link in binkd's outbound; the scores change every time.
  TempDir d;
  std::string sk, pk;
  MakeKeyPair(sk, pk);
  WriteFile(d / "LEAGUE.KEY", SecretKeyText(sk));
  chmod((d / "LEAGUE.KEY").c_str(), 0600);
  std::string sk1, pk1;
  MakeKeyPair(sk1, pk1);
  RosterBoard one{1, {}, pk1, "Coordinator"}, two{2, {}, pk, "Member"};
  ParseFtnAddress("21:1/1", one.address);
  ParseFtnAddress("21:1/2", two.address);
  WriteFile(d / "ROSTER.TXT", RosterLine(one) + "\n" + RosterLine(two) + "\n");
  WriteFile(d / "LEAGUE.CFG",
            "board 2\nleague 7\naddress 21:1/2\ninbound " + (d / "in") + "\noutbound " + (d / "out") + "\n");
  fs::create_directories(d / "in");
  std::vector<double> exports, writes;
  size_t packetBytes = 0;
  for (int i = 0; i < (quick ? 20 : 100); ++i) {
    std::vector<std::string> lines = {
        " 1,-1, 0, 0, 12, 0, 1,", "", "", "--,nobody yet,0,0,,,1,,0,01-01-1980", "T", "A", "B"};
    for (int e = 0; e < 12; ++e)
      lines.push_back(std::to_string(1 + e + i % 2) + ",Player number " + std::to_string(e) + ",,,,,0,,3,01-0" +
                      std::to_string(1 + e % 9) + "-2027");
    lines.push_back("F");
    WriteFile(d / "VOLTARI.SCR", CrLfLines(lines));
    const double t0 = Now();
    Quiet(d.path, "export");
    exports.push_back(Now() - t0);
    const std::string packet = ReadFile(d / "LEAGUE.OUT/LAST.VLP");
    packetBytes = packet.size();
    // The same bytes, as durably: a new file, flushed, renamed into place, the folder flushed.
    const double t1 = Now();
    std::string error;
    ReplaceFileDurably(d / "plain.copy", packet, error);
    writes.push_back(Now() - t1);
  }
  std::printf("| export, 12 results, one link | %.1f us | writing its %zu bytes durably %.1f us | %.1fx |\n",
              Median(exports) * 1e6, packetBytes, Median(writes) * 1e6, Median(exports) / Median(writes));
  return flat ? 0 : 1;
}
