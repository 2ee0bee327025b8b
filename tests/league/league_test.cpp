// The league: its texts, keys and merge in-process, and whole import and export runs on real
// folders, with packets carried from one board's file box to another's inbound by the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "league/leaguedata.h"
#include "league/leaguefiles.h"
#include "league/leaguemerge.h"
#include "league/leaguerun.h"
#include "league/leaguesign.h"
#include "testkit/test_support.h"

namespace fs = std::filesystem;

namespace {

// [SECTION] Helpers
std::string Hex(std::string_view bytes) {
  // The bytes are read as unsigned, since a signed byte of 0x80 or more would give a negative
  // index. 0x9F becomes "9f".
  static const char* d = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Signs whatever body the packet gives, without judging its fields, so a test can make a packet
// that is wrong in one field and still properly signed.
std::string Signed(const Packet& p, const std::string& secret) { return SignedPacket(PacketBody(p), secret); }

// A score file with these entries (score, name, mm-dd-yyyy).
std::string ScoreFile(const std::vector<std::tuple<int, std::string, std::string>>& entries) {
  std::vector<std::string> lines = {" 1,-1, 0, 0, " + std::to_string(entries.size()) + ", 0, 1,",
                                    "",
                                    "",
                                    "--,nobody yet,0,0,,,1,,0,01-01-1980",
                                    "TITLE",
                                    "HEAD1",
                                    "HEAD2"};
  for (const auto& [score, name, date] : entries)
    lines.push_back(std::to_string(score) + "," + name + ",,,,,0,,1," + date);
  while (lines.size() < 19) lines.push_back("--,nobody yet,0,0,,,1,,0,01-01-1980");
  lines.push_back("FOOT");
  return CrLfLines(lines);
}

// Runs a subcommand in a board's folder; the output and faults are kept.
struct Ran {
  int rc = 0;
  std::string out, err;
};
// Calls LeagueMain in this process with both output streams in memory. The folder goes in front of
// the subcommand, and `now` lets a test fix the time that a packet's date is judged against.
Ran League(const std::string& folder, std::vector<std::string> args, int64_t now = 0) {
  LeagueRun run;
  run.now = now;
  char* outBuf = nullptr;
  char* errBuf = nullptr;
  size_t outLen = 0, errLen = 0;
  run.out = open_memstream(&outBuf, &outLen);
  run.err = open_memstream(&errBuf, &errLen);
  args.insert(args.begin(), {"-d", folder});
  Ran r;
  r.rc = LeagueMain(args, run);
  // The streams are closed before their buffers are read, because open_memstream settles the
  // pointer and the length only on a flush or a close. The buffers then belong to this function,
  // which frees them after copying.
  std::fclose(run.out);
  std::fclose(run.err);
  r.out.assign(outBuf, outLen);
  r.err.assign(errBuf, errLen);
  free(outBuf);
  free(errBuf);
  return r;
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  // The search goes on one character after each match, so overlapping matches count too.
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The names come back sorted, because a directory is read in no fixed order and the tests compare
// whole lists. A folder that cannot be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Three boards of league 7 in one temporary folder, board 1 the coordinator; each sends into a
// file box per link, and Deliver carries what the boxes hold to the links' inbound folders.
struct LeagueBoards {
  TempDir dir;
  // The lines that each board's init printed, in board order, so board 3's line comes last.
  std::string roster;
  std::string Folder(int n) const { return dir / ("b" + std::to_string(n)); }
  // Sets the boards up in two passes: a board's roster line exists only after its init has run,
  // and each board needs the lines of all of them. `outbound` is the name of the init option,
  // "box" for file boxes or "outbound" for flow files.
  explicit LeagueBoards(int boards = 3, std::string_view outbound = "box") {
    for (int n = 1; n <= boards; ++n) {
      const std::string f = Folder(n);
      fs::create_directories(f + "/in");
      fs::create_directories(f + "/out");
      WriteFile(f + "/VOLTARI.SCR", ScoreFile({}));
      const Ran r = League(f, {"init", "--board", std::to_string(n), "--league", "7", "--address",
                               "21:1/" + std::to_string(n), "--name", "Board " + std::to_string(n), "--inbound",
                               f + "/in", std::string("--") + std::string(outbound), f + "/out"});
      EXPECT_EQ(r.rc, 0) << r.err;
      roster += r.out;
    }
    for (int n = 1; n <= boards; ++n) WriteFile(Folder(n) + "/ROSTER.TXT", roster);
  }
  // Moves every packet in each board's boxes into the inbound of the board the box is for.
  void Deliver() {
    // Board numbers without an outbound folder are skipped, so this serves leagues of up to nine
    // boards. It reads file boxes only; the layout with flow files has no such folders.
    for (int from = 1; from <= 9; ++from) {
      const std::string out = Folder(from) + "/out";
      if (!fs::exists(out)) continue;
      for (const auto& box : fs::directory_iterator(out)) {
        const std::string link = box.path().filename().string();  // 21.1.N.0
        const int to = std::stoi(link.substr(5, link.size() - 7));
        for (const auto& f : fs::directory_iterator(box.path())) {
          // The sender's number in front keeps files of the same name from two boards apart in one
          // inbound folder.
          fs::rename(f.path(), Folder(to) + "/in/" + std::to_string(from) + "-" + f.path().filename().string());
        }
      }
    }
  }
  // Replaces the whole score file, so results to be kept must be given again.
  void Scores(int n, const std::vector<std::tuple<int, std::string, std::string>>& e) {
    WriteFile(Folder(n) + "/VOLTARI.SCR", ScoreFile(e));
  }
  std::string Table(int n) const { return ReadFile(Folder(n) + "/LEAGUE.TBL"); }
  // Reads the secret key that init wrote, so that a test can sign packets in this board's name.
  std::string Key(int n) const {
    std::string secret;
    EXPECT_TRUE(ParseSecretKeyText(ReadFile(Folder(n) + "/LEAGUE.KEY"), secret));
    return secret;
  }
  // One exchange: every board exports, the coordinator imports and passes packets on, the
  // members import.
  void Exchange(int boards = 3) {
    for (int n = 1; n <= boards; ++n) EXPECT_EQ(League(Folder(n), {"export"}).rc, 0);
    Deliver();
    EXPECT_EQ(League(Folder(1), {"import"}).rc, 0);
    // The first delivery brought the members' packets to board 1 and its own to them. This one
    // carries what board 1 passed on while importing, without which the members would not see each
    // other's results.
    Deliver();
    for (int n = 2; n <= boards; ++n) EXPECT_EQ(League(Folder(n), {"import"}).rc, 0);
  }
};

// [SECTION] Texts
TEST(LeagueTexts, SettingsFaultsNameTheirLines) {
  // `line` is where the first fault must be reported, counted from 1; 0 stands for a fault of the
  // file as a whole, such as a missing setting or two that exclude each other.
  struct Case {
    const char* text;
    int line;
    const char* what;
  } cases[] = {
      {"board 0\nleague 7\naddress 1:2/3\ninbound /x\noutbound /y\n", 1, "board number"},
      {"board 2\nleague x\naddress 1:2/3\ninbound /x\noutbound /y\n", 2, "league number"},
      {"board 2\nleague 7\naddress 1:2\ninbound /x\noutbound /y\n", 3, "FTN address"},
      {"board 2\nleague 7\naddress 1:2/3\ninbound /x\noutbound /y\nflavour fast\n", 6, "flavour"},
      {"board 2\nleague 7\naddress 1:2/3\ninbound /x\noutbound /y\ncolour red\n", 6, "unknown setting"},
      {"board 2\nboard 3\nleague 7\naddress 1:2/3\ninbound /x\noutbound /y\n", 2, "second time"},
      {"board 2\nleague 7\naddress 1:2/3\noutbound /y\n", 0, "no \"inbound\""},
      {"board 2\nleague 7\naddress 1:2/3\ninbound /x\noutbound /y\nbox /z\n", 0, "cannot both"},
      {"board 2\nleague 7\naddress 1:2/3\ninbound /x\x1b[2J\noutbound /y\n", 4, "control character"},
  };
  for (const Case& c : cases) {
    std::vector<LineFault> faults;
    ParseLeagueConfig(c.text, faults);
    // Stops the test here if nothing was reported, since front() of an empty vector is undefined.
    ASSERT_FALSE(faults.empty()) << c.text;
    EXPECT_EQ(faults.front().line, c.line) << c.text;
    EXPECT_NE(faults.front().what.find(c.what), std::string::npos) << faults.front().what;
  }
  std::vector<LineFault> none;
  const LeagueConfig good = ParseLeagueConfig(
      "# comment\nboard 2\nleague 7\naddress 21:4/101.2@fsxnet\ninbound /a\ninbound /b\noutbound /o\n", none);
  EXPECT_TRUE(none.empty());
  // "inbound" may be given more than once, unlike "board", whose second line is a fault in the
  // table above.
  EXPECT_EQ(good.inbound.size(), 2u);
  EXPECT_EQ(FtnAddressText(good.address), "21:4/101.2@fsxnet");
}

TEST(LeagueTexts, RosterFaultsNameTheirLinesAndKeepNoneOfABadFile) {
  const std::string key(64, 'a');
  const std::string other(64, 'b');
  // The name with the control byte is written as two literals because \x takes all hex digits that
  // follow, and the "e" would otherwise become part of the byte.
  struct Case {
    std::string text;
    int line;
    const char* what;
  } cases[] = {
      {"1 21:1/1 " + key + " One\nx 21:1/2 " + other + " Two\n", 2, "board number"},
      {"1 21:1/1 " + key + " One\n2 21:1 " + other + " Two\n", 2, "FTN address"},
      {"1 21:1/1 " + key.substr(2) + " One\n", 1, "64 hex"},
      {"1 21:1/1 " + key + "\n", 1, "name"},
      {"1 21:1/1 " + key + " One\n1 21:1/2 " + other + " Two\n", 2, "already"},
      {"1 21:1/1 " + key + " One\n2 21:1/2 " + key + " Two\n", 2, "already"},
      {"1 21:1/1 " + key +
           " On\x07"
           "e\n",
       1, "control"},
  };
  // Just the first fault of each text is compared, so a bad line may lead to further ones without
  // failing the test.
  for (const Case& c : cases) {
    std::vector<LineFault> faults;
    ParseRoster(c.text, faults);
    ASSERT_FALSE(faults.empty()) << c.text;
    EXPECT_EQ(faults.front().line, c.line) << c.text;
    EXPECT_NE(faults.front().what.find(c.what), std::string::npos) << faults.front().what;
  }
}

TEST(LeagueTexts, PacketAndTableRoundTrip) {
  Packet p;
  p.league = 7;
  p.board = 42;
  p.sequence = 3;
  p.made = 1800000000;
  p.file = PacketFileName(42, 3);
  p.results = {{1, "2026-12-24", "ANNA"}, {5, "2027-01-02", "Bob the Builder"}};
  // Board 42 is 2A in hex, padded to three digits, and the sequence follows in five, which fills
  // the eight characters of a plain 8.3 name.
  EXPECT_EQ(p.file, "02A00003.VLP");
  EXPECT_TRUE(IsPlain83(p.file));
  Packet back;
  std::string detail;
  EXPECT_EQ(ParsePacketBody(PacketBody(p), back, detail), Refusal::None) << detail;
  EXPECT_EQ(back.results, p.results);
  EXPECT_EQ(back.made, p.made);
  LeagueTable t;
  t.league = 7;
  MergePacket(t, p);
  LeagueTable t2;
  ASSERT_TRUE(ParseLeagueTable(FormatLeagueTable(t), t2, detail)) << detail;
  // The tables are compared through their text, so reading one back and writing it again must give
  // the same bytes.
  EXPECT_EQ(FormatLeagueTable(t2), FormatLeagueTable(t));
  // A table cut anywhere is refused, never half-read.
  const std::string bytes = FormatLeagueTable(t);
  for (size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_FALSE(ParseLeagueTable(bytes.substr(0, cut), t2, detail));
}

TEST(LeagueTexts, ScoreFileEntriesBecomeResults) {
  // The first field is the score, the second the name and the last the date, month first. ANNA has
  // 1 and 3 and keeps the 1; 13-45-2026 has neither a valid month nor a valid day.
  const std::vector<std::string> entries = {"1,ANNA,,,,,0,,3,12-24-2026", "2,BOB,,,,,0,,1,13-45-2026",
                                            "3,ANNA,,,,,0,,1,12-25-2026", "4,,,,,,0,,1,12-25-2026"};
  const std::vector<LeagueResult> r = ResultsFromEntries(entries);
  ASSERT_EQ(r.size(), 2u);  // ANNA's best only, the nameless entry left out
  // The date is turned round to year, month, day, an order in which comparing the text also
  // compares the dates.
  EXPECT_EQ(r[0], (LeagueResult{1, "2026-12-24", "ANNA"}));
  EXPECT_EQ(r[1], (LeagueResult{2, "1980-01-01", "BOB"}));  // a date that is none
}

// [SECTION] Keys
TEST(LeagueKeys, SignaturesHoldOnlyForTheSameBytesAndKey) {
  std::string sk, pk, sk2, pk2;
  ASSERT_TRUE(MakeKeyPair(sk, pk));
  ASSERT_TRUE(MakeKeyPair(sk2, pk2));
  const std::string msg = "league 7 board 2";
  const std::string sig = SignBytes(msg, sk);
  EXPECT_TRUE(VerifyBytes(msg, sig, pk));
  EXPECT_FALSE(VerifyBytes(msg, sig, pk2));
  EXPECT_FALSE(VerifyBytes("league 7 board 3", sig, pk));
  std::string bent = sig;
  // One flipped bit in the signature is enough for it to be refused, as is one missing byte below.
  bent[10] ^= 1;
  EXPECT_FALSE(VerifyBytes(msg, bent, pk));
  EXPECT_FALSE(VerifyBytes(msg, sig.substr(1), pk));
  std::string back;
  ASSERT_TRUE(ParseSecretKeyText(SecretKeyText(sk), back));
  EXPECT_EQ(back, sk);
  std::string text = SecretKeyText(sk);
  // The new character depends on the old one so that the text changes whatever key was made.
  text[40] = text[40] == 'a' ? 'b' : 'a';  // the public half no longer the seed's
  EXPECT_FALSE(ParseSecretKeyText(text, back));
}

// [SECTION] Merge
TEST(LeagueMerge, AnyOrderAnyNumberOfTimesGivesTheSameTable) {
  std::vector<Packet> packets;
  for (uint32_t board = 1; board <= 4; ++board) {
    for (uint64_t seq = 1; seq <= 3; ++seq) {
      Packet p;
      p.league = 7;
      p.board = board;
      p.sequence = seq;
      p.made = 1800000000 + static_cast<int64_t>(seq);
      p.file = PacketFileName(board, seq);
      // A packet holds sequence plus board results, so board 1 sends 2, 3 and then 4. An older
      // packet that wrongly replaced a newer one would therefore change the table. The day stays
      // one digit because of the % 9.
      for (uint32_t i = 0; i < seq + board; ++i)
        p.results.push_back({(i * 7 + board) % 10, "2027-01-0" + std::to_string(1 + i % 9), "P" + std::to_string(i)});
      packets.push_back(p);
    }
  }
  // The reference table is merged in plain order; each shuffled round must arrive at the same
  // text.
  LeagueTable want;
  want.league = 7;
  for (const Packet& p : packets) MergePacket(want, p);
  // The fixed seed gives the same random numbers on each run, so a failing round can be repeated.
  std::mt19937 rng(33);
  for (int round = 0; round < 50; ++round) {
    std::vector<Packet> shuffled = packets;
    // Adds none to four repeated packets, by the round: round 7 adds two, round 10 none.
    for (int d = 0; d < round % 5; ++d) shuffled.push_back(packets[rng() % packets.size()]);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    LeagueTable t;
    t.league = 7;
    for (const Packet& p : shuffled) MergePacket(t, p);
    ASSERT_EQ(FormatLeagueTable(t), FormatLeagueTable(want)) << "round " << round;
  }
  // The newest packet of each board is what the table holds.
  for (const auto& [board, state] : want.boards) EXPECT_EQ(state.sequence, 3u);
}

TEST(LeagueMerge, RankedLikeTheLocalTableWithAPlayerOnTwoBoardsTwice) {
  LeagueTable t;
  t.league = 7;
  // The values are league, board, sequence, time made, file name and results. Both boards have an
  // ANNA with a score of 3 and differ in the date.
  Packet a{7, 2, 1, 0, "00200001.VLP", {{3, "2027-01-02", "ANNA"}, {5, "2027-01-01", "CAROL"}}};
  Packet b{7, 3, 1, 0, "00300001.VLP", {{3, "2027-01-01", "ANNA"}, {1, "2027-01-03", "DAN"}}};
  MergePacket(t, a);
  MergePacket(t, b);
  const std::vector<RankedEntry> r = RankLeague(t);
  // The same name on two boards counts as two players, so four entries remain. A lower score ranks
  // higher, and of two equal scores the earlier date comes first.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].result.name, "DAN");
  EXPECT_EQ(r[1].board, 3u);  // ANNA's older game of 3 first
  EXPECT_EQ(r[2].board, 2u);
  EXPECT_EQ(r[3].result.name, "CAROL");
  // The same packet again, or an older one, changes nothing; a newer one replaces.
  Packet older = a;
  // This packet keeps sequence 1 but has lost its results. It must be dropped for its sequence
  // alone, without a look at what it holds.
  older.results = {};
  EXPECT_EQ(MergePacket(t, a), MergeOutcome::Replay);
  EXPECT_EQ(MergePacket(t, older), MergeOutcome::Replay);
  Packet newer = older;
  newer.sequence = 2;
  EXPECT_EQ(MergePacket(t, newer), MergeOutcome::Applied);
  // The newer packet is empty and replaces all that board 2 had, which leaves the two entries of
  // board 3.
  EXPECT_EQ(RankLeague(t).size(), 2u);
}

// [SECTION] Whole runs
TEST(LeagueRuns, ThreeBoardsExchangeAndAgree) {
  LeagueBoards l;
  l.Scores(1, {{2, "ANNA", "01-02-2027"}});
  l.Scores(2, {{1, "BOB", "01-03-2027"}, {4, "ANNA", "01-01-2027"}});
  l.Scores(3, {{6, "CAROL", "01-01-2027"}});
  l.Exchange();
  ASSERT_EQ(l.Table(1), l.Table(2));
  ASSERT_EQ(l.Table(1), l.Table(3));
  LeagueTable t;
  std::string detail;
  ASSERT_TRUE(ParseLeagueTable(l.Table(1), t, detail));
  // One result from board 1, two from board 2 and one from board 3.
  EXPECT_EQ(RankLeague(t).size(), 4u);
  // The bulletin is read on a member, so BOB and the name of board 2 can have come there only by
  // way of the coordinator.
  const std::string bulletin = ReadFile(l.Folder(3) + "/LEAGUE.BUL");
  EXPECT_NE(bulletin.find("BOB"), std::string::npos);
  EXPECT_NE(bulletin.find("Board 2"), std::string::npos);
  // Nothing new: no packet goes out, and the tables stay as they are.
  for (int n = 1; n <= 3; ++n) League(l.Folder(n), {"export"});
  // The delivery had emptied this box, so a file in it now would be a packet sent without any new
  // result.
  EXPECT_TRUE(FilesIn(l.Folder(2) + "/out/21.1.1.0").empty());
  // A new game on board 3 reaches everyone in one more exchange.
  l.Scores(3, {{1, "ERIK", "01-04-2027"}, {6, "CAROL", "01-01-2027"}});
  l.Exchange();
  EXPECT_EQ(l.Table(1), l.Table(3));
  EXPECT_EQ(l.Table(2), l.Table(3));
  EXPECT_NE(l.Table(2).find("ERIK"), std::string::npos);
  for (int n = 1; n <= 3; ++n) EXPECT_TRUE(FilesIn(l.Folder(n) + "/in").empty()) << n;
  // A board taken off the roster leaves the table at the next import.
  const std::string roster = ReadFile(l.Folder(2) + "/ROSTER.TXT");
  // Cuts the roster at the start of board 3's line, the last one. Only board 2's copy changes and
  // its inbound is empty, so the import must bring the table in line with the roster without any
  // packet.
  WriteFile(l.Folder(2) + "/ROSTER.TXT", roster.substr(0, roster.rfind("3 21:1/3")));
  EXPECT_EQ(League(l.Folder(2), {"import"}).rc, 0);
  EXPECT_EQ(l.Table(2).find("ERIK"), std::string::npos);
  EXPECT_NE(l.Table(2).find("BOB"), std::string::npos);
}

TEST(LeagueRuns, ReplaysAreDroppedAndNotedOnce) {
  LeagueBoards l(2);
  l.Scores(2, {{3, "BOB", "01-03-2027"}});
  League(l.Folder(2), {"export"});
  // Kept now, because the next export puts its own packet in LAST.VLP.
  const std::string first = ReadFile(l.Folder(2) + "/LEAGUE.OUT/LAST.VLP");
  l.Scores(2, {{2, "BOB", "01-04-2027"}});
  League(l.Folder(2), {"export"});
  l.Deliver();
  ASSERT_EQ(League(l.Folder(1), {"import"}).rc, 0);
  const std::string table = l.Table(1);
  // The same packet twice and the old one again.
  WriteFile(l.Folder(1) + "/in/again.vlp", ReadFile(l.Folder(2) + "/LEAGUE.OUT/LAST.VLP"));
  // The old packet has a valid signature but a lower sequence than the one already merged.
  WriteFile(l.Folder(1) + "/in/old.vlp", first);
  const Ran r = League(l.Folder(1), {"import"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(l.Table(1), table);
  EXPECT_TRUE(FilesIn(l.Folder(1) + "/in").empty());
  const std::string log = ReadFile(l.Folder(1) + "/LEAGUE.LOG");
  // One line for each of the two files. A replay is no fault: the run ends with 0, and no
  // quarantine folder is made.
  EXPECT_EQ(CountOf(log, "replay of"), 2);
  EXPECT_FALSE(fs::exists(l.Folder(1) + "/LEAGUE.BAD"));
}

// Every packet that must be refused, made by the test and put in board 1's inbound.
TEST(LeagueRuns, RefusedPacketsGoToQuarantineWithTheirReasonLoggedOnce) {
  LeagueBoards l(2);
  std::string strangerKey, strangerPub;
  ASSERT_TRUE(MakeKeyPair(strangerKey, strangerPub));
  // The same time is given to the import below, so the packet "made in the future" does not depend
  // on the real clock.
  const int64_t now = 1800000000;
  Packet good{7, 2, 5, now, PacketFileName(2, 5), {{3, "2027-01-03", "BOB"}}};
  // Changes a copy of the good packet and signs it afterwards with board 2's real key. The
  // signature then fits the bytes, and the refusal must come from the changed field.
  auto with = [&](auto change) {
    Packet p = good;
    change(p);
    return Signed(p, l.Key(2));
  };
  // `reason` is the start of the text expected in the .why file beside the quarantined packet.
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"stranger.vlp", Signed(good, strangerKey), "bad signature"},
      {"otherleg.vlp", with([](Packet& p) { p.league = 8; }), "another league"},
      {"unknown.vlp", with([](Packet& p) { p.board = 9; }), "board not on the roster"},
      {"cut.vlp", Signed(good, l.Key(2)).substr(0, 120), "truncated"},
      {"cuthead.vlp", "VOLTARI LEAG", "truncated"},
      {"big.vlp", std::string("VOLTARI LEAGUE PACKET 1\n") + std::string(kPacketMaxBytes, 'x'), "oversized"},
      {"future.vlp", with([&](Packet& p) { p.made = now + kFutureAllowanceSecs + 60; }), "made in the future"},
      {"escape.vlp", with([](Packet& p) { p.results[0].name = "BOB\x1b[2J"; }), "control bytes"},
      {"path.vlp", with([](Packet& p) { p.file = "../../etc/passwd"; }), "a path in the file name"},
      {"count.vlp",
       [&] {
         // The end line is changed after signing, to another text of the same length, so the
         // signature no longer fits the body.
         std::string s = Signed(good, l.Key(2));
         return s.replace(s.find("end 1"), 5, "end 2");
       }(),
       "bad signature"},
      {"garbage.vl0", "hello", "not a league packet"},
  };
  const std::string table = l.Table(1);
  for (const Case& c : cases) WriteFile(l.Folder(1) + "/in/" + c.name, c.bytes);
  WriteFile(l.Folder(1) + "/in/mail.pkt", "other mail the league leaves alone");
  const Ran r = League(l.Folder(1), {"import"}, now);
  EXPECT_EQ(r.rc, 1);  // faults not reported before
  EXPECT_EQ(l.Table(1), table);
  EXPECT_EQ(FilesIn(l.Folder(1) + "/in"), std::vector<std::string>{"mail.pkt"});
  const std::string log = ReadFile(l.Folder(1) + "/LEAGUE.LOG");
  const std::vector<std::string> bad = FilesIn(l.Folder(1) + "/LEAGUE.BAD");
  for (const Case& c : cases) {
    // The "/in/" before the name and the ": " after it keep cut.vlp from matching the line of
    // cuthead.vlp, and the count of 1 shows that the reason was logged once.
    EXPECT_EQ(CountOf(log, std::string("/in/") + c.name + ": "), 1) << c.name;
    EXPECT_EQ(CountOf(r.err, std::string("/in/") + c.name + ": "), 1) << c.name;
    // The quarantined file may have something in front of its old name, so the search goes by the
    // ending.
    const auto why = std::find_if(bad.begin(), bad.end(),
                                  [&](const std::string& f) { return f.ends_with(std::string(c.name) + ".why"); });
    ASSERT_NE(why, bad.end()) << c.name;
    EXPECT_TRUE(ReadFile(l.Folder(1) + "/LEAGUE.BAD/" + *why).starts_with(c.reason)) << c.name;
  }
  // Nothing new the next hour: quiet, exit 0.
  const Ran again = League(l.Folder(1), {"import"}, now);
  EXPECT_EQ(again.rc, 0);
  EXPECT_EQ(again.err, "");
  // The eleven cases above; mail.pkt is not among them.
  EXPECT_NE(League(l.Folder(1), {"status"}, now).out.find("11 packet(s) refused"), std::string::npos);
}

TEST(LeagueRuns, APersistentFaultIsReportedOnceUntilItGoesAway) {
  LeagueBoards l(2);
  // The configured inbound folder is gone, a fault that lasts from run to run until the folder is
  // made again.
  fs::remove_all(l.Folder(1) + "/in");
  const Ran first = League(l.Folder(1), {"import"});
  EXPECT_EQ(first.rc, 1);
  EXPECT_NE(first.err.find("/in"), std::string::npos);
  const Ran second = League(l.Folder(1), {"import"});
  EXPECT_EQ(second.rc, 0);
  EXPECT_EQ(second.err, "");
  fs::create_directories(l.Folder(1) + "/in");
  // A run without the fault has to forget it. Otherwise the same fault coming back below would be
  // taken for one already reported and stay quiet.
  EXPECT_EQ(League(l.Folder(1), {"import"}).rc, 0);
  fs::remove_all(l.Folder(1) + "/in");
  EXPECT_EQ(League(l.Folder(1), {"import"}).rc, 1);  // back again: new again
}

TEST(LeagueRuns, CheckNamesBadLinesOfTheLeagueFileAndRoster) {
  LeagueBoards l(2);
  std::string cfg = ReadFile(l.Folder(2) + "/LEAGUE.CFG");
  WriteFile(l.Folder(2) + "/LEAGUE.CFG", cfg + "flavour fast\n");
  std::string roster = ReadFile(l.Folder(2) + "/ROSTER.TXT");
  const Ran bad = League(l.Folder(2), {"check"});
  EXPECT_EQ(bad.rc, 1);
  EXPECT_NE(bad.out.find("LEAGUE.CFG line 9: the flavour"), std::string::npos) << bad.out;
  WriteFile(l.Folder(2) + "/LEAGUE.CFG", cfg);
  WriteFile(l.Folder(2) + "/ROSTER.TXT", roster + "3 21:1/3 zz Three\n");
  const Ran badRoster = League(l.Folder(2), {"check"});
  EXPECT_EQ(badRoster.rc, 1);
  EXPECT_NE(badRoster.out.find("ROSTER.TXT line 3: the public key"), std::string::npos) << badRoster.out;
  // Nothing of a half-good roster is used: export refuses to run on it.
  EXPECT_EQ(League(l.Folder(2), {"export"}).rc, 1);
  // No state file shows that export stopped before it recorded anything.
  EXPECT_FALSE(fs::exists(l.Folder(2) + "/LEAGUE.STA"));
  WriteFile(l.Folder(2) + "/ROSTER.TXT", roster);
  EXPECT_EQ(League(l.Folder(2), {"check"}).rc, 0);
  // Lets others read the key file, which check has to point out by naming the mode it should have.
  chmod((l.Folder(2) + "/LEAGUE.KEY").c_str(), 0644);
  EXPECT_NE(League(l.Folder(2), {"check"}).out.find("mode 0600"), std::string::npos);
}

TEST(LeagueRuns, EveryCommandHasHelp) {
  TempDir d;
  for (const char* c : {"init", "export", "import", "status", "check"}) {
    // The folder is still empty here, so the help must come without any settings file.
    const Ran r = League(d.path, {c, "--help"});
    EXPECT_EQ(r.rc, 0) << c;
    EXPECT_TRUE(r.out.starts_with(std::string("usage: voltari-league ") + c)) << r.out;
  }
  // An unknown command ends with 2, apart from the 1 that stands for faults found by a run.
  EXPECT_EQ(League(d.path, {"frobnicate"}).rc, 2);
  // init never prints the secret key.
  const Ran init = League(d.path, {"init", "--board", "4", "--league", "7", "--address", "21:1/4", "--name", "Four",
                                   "--inbound", d.path, "--outbound", d.path});
  ASSERT_EQ(init.rc, 0);
  std::string secret;
  ASSERT_TRUE(ParseSecretKeyText(ReadFile(d / "LEAGUE.KEY"), secret));
  // Looks for the first 32 bytes of the key, its secret half, written in hex as the keys in the
  // roster are.
  EXPECT_EQ(init.out.find(Hex(secret.substr(0, 32))), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((d / "LEAGUE.KEY").c_str(), &st), 0);
  // The mask leaves just the permission bits, without the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Run again: the same key and roster line.
  EXPECT_EQ(League(d.path, {"init"}).out, init.out);
}

TEST(LeagueRuns, BinkleyOutboundGetsFlowLinesUnderTheBusyFile) {
  LeagueBoards l(2, "outbound");
  l.Scores(2, {{3, "BOB", "01-03-2027"}});
  // A busy link keeps the packet for the next run.
  fs::create_directories(l.Folder(2) + "/out");
  // The name is the link's net and node in hex, four digits each: board 1 at 21:1/1 gives
  // 00010001. An existing .bsy file means that another program is working on this link.
  WriteFile(l.Folder(2) + "/out/00010001.bsy", "");
  const Ran busy = League(l.Folder(2), {"export"});
  EXPECT_EQ(busy.rc, 0);  // no fault: the packet waits
  EXPECT_NE(ReadFile(l.Folder(2) + "/LEAGUE.LOG").find("the link is busy"), std::string::npos);
  EXPECT_FALSE(fs::exists(l.Folder(2) + "/out/00010001.flo"));
  fs::remove(l.Folder(2) + "/out/00010001.bsy");
  EXPECT_EQ(League(l.Folder(2), {"export"}).rc, 0);
  const std::string flo = ReadFile(l.Folder(2) + "/out/00010001.flo");
  const std::string packet = l.Folder(2) + "/LEAGUE.OUT/21.1.1.0/00200001.VLP";
  // In a flow file, "^" before a path tells the mailer to delete the file once it is sent.
  EXPECT_EQ(flo, "^" + packet + "\n");
  EXPECT_TRUE(fs::exists(packet));
  // The export must also take away the busy file it held while writing.
  EXPECT_FALSE(fs::exists(l.Folder(2) + "/out/00010001.bsy"));
  // Run from the door's folder itself, as cron does: the flow file still names the full path.
  l.Scores(2, {{2, "BOB", "01-04-2027"}});
  // The current folder belongs to the whole process, so it is put back before anything else runs.
  const std::string cwd = fs::current_path();
  fs::current_path(l.Folder(2));
  EXPECT_EQ(League(".", {"export"}).rc, 0);
  fs::current_path(cwd);
  // Nothing has been sent yet, so the second packet's line is added below the first, which must
  // stay.
  EXPECT_EQ(ReadFile(l.Folder(2) + "/out/00010001.flo"),
            flo + "^" + l.Folder(2) + "/LEAGUE.OUT/21.1.1.0/00200002.VLP\n");
  // Points and other zones.
  FtnAddress point, zone;
  ASSERT_TRUE(ParseFtnAddress("21:4/101.2", point));
  ASSERT_TRUE(ParseFtnAddress("2:5020/1042", zone));
  // Node 101 is 65 in hex, which gives 00040065. A point gets its own file, named by its number,
  // in a .pnt folder, and the crash flavour makes it .clo.
  EXPECT_EQ(BsoNamesFor("/o", 21, point, Flavour::Crash).flow, "/o/00040065.pnt/00000002.clo");
  // Zone 2 is not the home zone 21, so the folder gets the zone in hex as its ending. 5020 and
  // 1042 are 139c and 0412, and the hold flavour makes it .hlo.
  EXPECT_EQ(BsoNamesFor("/o", 21, zone, Flavour::Hold).flow, "/o.002/139c0412.hlo");
  EXPECT_EQ(BsoNamesFor("/o", 21, zone, Flavour::Hold).busy, "/o.002/139c0412.bsy");
}

// Import stopped at each step and killed there: the next import ends with the same table and
// no packet is lost or left behind.
TEST(LeagueRuns, KilledImportLosesNothing) {
  // Each step is a point where the import can be told to stop itself, and the loop starts with new
  // boards for each.
  for (const char* step : {"merged", "table", "removing"}) {
    LeagueBoards l(3);
    l.Scores(2, {{3, "BOB", "01-03-2027"}});
    l.Scores(3, {{2, "CAROL", "01-03-2027"}});
    for (int n = 2; n <= 3; ++n) League(l.Folder(n), {"export"});
    l.Deliver();
    // The import runs in a child so that it can be killed. The variable is set there as well and
    // does not reach the later imports of the parent.
    const pid_t child = fork();
    if (child == 0) {
      setenv("VOLTARI_LEAGUE_STOP_AT", step, 1);
      // _exit ends the child without running the exit handlers or flushing the output buffers
      // copied from the test program.
      _exit(League(l.Folder(1), {"import"}).rc);
    }
    int status = 0;
    // WUNTRACED makes waitpid return for a child that has merely stopped. The kill then strikes at
    // exactly that step, and the second waitpid collects the dead child.
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << step;
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    const Ran r = League(l.Folder(1), {"import"});
    EXPECT_EQ(r.rc, 0) << step << r.err;
    LeagueTable t;
    std::string detail;
    ASSERT_TRUE(ParseLeagueTable(l.Table(1), t, detail)) << step;
    // Two results mean that no packet was lost, and the empty inbound that none was left behind.
    EXPECT_EQ(RankLeague(t).size(), 2u) << step;
    EXPECT_TRUE(FilesIn(l.Folder(1) + "/in").empty()) << step;
    // What the coordinator passed on reaches the members, once.
    l.Deliver();
    for (int n = 2; n <= 3; ++n) EXPECT_EQ(League(l.Folder(n), {"import"}).rc, 0);
    EXPECT_EQ(l.Table(2), l.Table(1)) << step;
    EXPECT_EQ(l.Table(3), l.Table(1)) << step;
  }
}

// The real voltari-league with the fault shim preloaded and `fault` (NAME=VALUE) set.
Ran LeagueWithFault(const std::string& folder, const std::string& command, const std::string& fault) {
  int err[2];
  if (pipe(err) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    // The address sanitizer by default refuses to start when another library is loaded before its
    // runtime. The option is added after those already set, so they stay in force.
    const std::string asan =
        std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") + ":verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    setenv("LD_PRELOAD", VOLTARI_FAULT_SHIM, 1);
    // putenv keeps the pointer instead of a copy, which holds here because `fault` lives until
    // execl replaces the process.
    putenv(const_cast<char*>(fault.c_str()));
    execl(VOLTARI_LEAGUE_BINARY, "voltari-league", "-d", folder.c_str(), command.c_str(), nullptr);
    // Reached only when execl fails; 127 is also what a shell returns for a command it cannot
    // find.
    _exit(127);
  }
  // The parent's copy of the writing end must be closed, or the read below would never see the end
  // of the stream.
  close(err[1]);
  Ran r;
  char buf[4096];
  // Everything is read before waiting for the child, because a child blocked on a full pipe would
  // never exit.
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which no exit code can equal.
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A table whose folder cannot be flushed is not yet durable: the packets it holds stay in the
// inbound and the run says why; the next run takes them and removes them.
TEST(LeagueRuns, ATableFolderThatCannotBeFlushedKeepsThePacketsInbound) {
  LeagueBoards l(2);
  l.Scores(2, {{3, "BOB", "01-03-2027"}});
  ASSERT_EQ(League(l.Folder(2), {"export"}).rc, 0);
  l.Deliver();
  const std::vector<std::string> inbound = FilesIn(l.Folder(1) + "/in");
  ASSERT_FALSE(inbound.empty());

  // "b1" is the name of board 1's folder, the one that the message must name.
  const Ran failed = LeagueWithFault(l.Folder(1), "import", "VOLTARI_FAULT_FSYNC_EIO=b1");
  EXPECT_EQ(failed.rc, 1) << failed.err;
  EXPECT_NE(failed.err.find("cannot flush the folder " + l.Folder(1)), std::string::npos) << failed.err;
  // The packets must still be there, since removing them before the table is durable could lose
  // their results.
  EXPECT_EQ(FilesIn(l.Folder(1) + "/in"), inbound);

  const Ran r = League(l.Folder(1), {"import"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(FilesIn(l.Folder(1) + "/in").empty());
  LeagueTable t;
  std::string detail;
  ASSERT_TRUE(ParseLeagueTable(l.Table(1), t, detail)) << detail;
  // The packet is read again after the failed run and still counts once.
  EXPECT_EQ(RankLeague(t).size(), 1u);
}

TEST(LeagueRuns, TheTableIsNeverWrittenThroughALink) {
  LeagueBoards l(2);
  l.Scores(2, {{3, "BOB", "01-03-2027"}});
  WriteFile(l.dir / "victim", "keep");
  // The link stands where export would write its table, so writing through it would replace the
  // text of the other file.
  fs::create_symlink(l.dir / "victim", l.Folder(2) + "/LEAGUE.TBL");
  EXPECT_EQ(League(l.Folder(2), {"export"}).rc, 1);
  EXPECT_EQ(ReadFile(l.dir / "victim"), "keep");
}

}  // namespace

namespace {

// The guide's binkd.conf blocks are the shipped examples that the league test runs.
TEST(LeagueDocs, TheGuideShowsTheTestedBinkdConfigurations) {
  const std::string guide = ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/docs/sysop.md");
  for (const char* name : {"binkd-member.conf", "binkd-coordinator.conf"}) {
    const std::string conf = ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/examples/league/" + name);
    ASSERT_FALSE(conf.empty()) << name;
    std::string indented;
    size_t pos = 0;
    while (pos < conf.size()) {
      const size_t end = conf.find('\n', pos);
      const std::string line = conf.substr(pos, end - pos);
      // Indents each line by four blanks, as a code block in the guide is, and leaves empty lines
      // bare. The whole file must then be found as one piece, so a line changed on either side
      // fails the test.
      indented += (line.empty() ? "" : "    " + line) + "\n";
      pos = end + 1;
    }
    EXPECT_NE(guide.find(indented), std::string::npos) << name << " is not in docs/sysop.md as it stands";
  }
}

// Every command and setting is in the manual page.
TEST(LeagueDocs, TheManualPageNamesEveryCommandAndSetting) {
  const std::string page = ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/voltari-league.6.in");
  // The line break after "outbound" keeps the entry for "outbound\-zone" from passing for it. The
  // doubled backslashes stand for the single one that the page's source has before a hyphen.
  for (const char* word : {".B init", ".B export", ".B import", ".B status", ".B check", "board", "league", "address",
                           "inbound", "outbound\n", "outbound\\-zone", "flavour", ".B box", "roster",
                           "color\\-bulletin", "score\\-file", "quarantine", "spool"}) {
    EXPECT_NE(page.find(word), std::string::npos) << word;
  }
}

}  // namespace
