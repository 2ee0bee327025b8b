// The league's texts: the board's settings, the roster, the signed packet and the league table,
// each parsed whole (a bad line named by its number, nothing half-read kept) and formatted back.
// Rules only: no file access here.
#pragma once
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// [SECTION] Limits
constexpr size_t kPacketMaxBytes = 16384;      // a packet longer than this is refused unread
constexpr size_t kPacketMaxResults = 100;      // results in one packet
constexpr size_t kNameMaxBytes = 60;           // a player's handle or a board's name
constexpr int64_t kFutureAllowanceSecs = 900;  // how far a packet's time may run ahead of ours
constexpr uint32_t kBoardMax = 4095;           // board numbers fit three hex digits of a file name
constexpr uint32_t kScoreMax = 999999;

// [SECTION] FTN addresses
struct FtnAddress {
  uint32_t zone = 0, net = 0, node = 0, point = 0;
  std::string domain;  // "" when none was given
};
// Parses zone:net/node[.point][@domain]; false when it is not one.
bool ParseFtnAddress(std::string_view text, FtnAddress& out);
// The address as zone:net/node, with .point when not 0 and @domain when given.
std::string FtnAddressText(const FtnAddress& a);

// [SECTION] The board's settings (the league file, LEAGUE.CFG)
enum class Flavour { Normal, Crash, Direct, Hold, Immediate };
struct LeagueConfig {
  uint32_t board = 0;
  uint32_t league = 0;
  FtnAddress address;
  std::string name;  // the board's name as init put it in the roster line
  std::string roster = "ROSTER.TXT";
  std::vector<std::string> inbound;
  std::string outbound;       // binkd's Binkley-style outbound (the default zone's folder)
  uint32_t outboundZone = 0;  // the zone whose outbound that folder is (0: this board's zone)
  Flavour flavour = Flavour::Normal;
  std::string box;  // instead of `outbound`: a folder with one file box per link
  std::string table = "LEAGUE.TBL";
  std::string bulletin = "LEAGUE.BUL";
  std::string colorBulletin = "LEAGUEC.BUL";
  std::string scoreFile = "VOLTARI.SCR";
  std::string log = "LEAGUE.LOG";
  std::string quarantine = "LEAGUE.BAD";
  std::string spool = "LEAGUE.OUT";
  std::string key = "LEAGUE.KEY";
};
// One complaint about a text: its line number (0: the file as a whole) and what is wrong.
struct LineFault {
  int line = 0;
  std::string what;
};
// Parses the league file; every bad line gives a fault, and the settings are good only when
// `faults` stays empty.
LeagueConfig ParseLeagueConfig(std::string_view text, std::vector<LineFault>& faults);

// [SECTION] The roster
struct RosterBoard {
  uint32_t number = 0;
  FtnAddress address;
  std::string publicKey;  // 32 bytes
  std::string name;
};
// Parses the roster (number, address, public key in hex, the board's name to the end of the
// line; # starts a comment line); bad or repeated lines are faults.
std::vector<RosterBoard> ParseRoster(std::string_view text, std::vector<LineFault>& faults);
// The roster line of one board.
std::string RosterLine(const RosterBoard& b);
// The board of that number, or nullptr.
const RosterBoard* FindBoard(const std::vector<RosterBoard>& roster, uint32_t number);

// [SECTION] Results and packets
struct LeagueResult {
  uint32_t score = 0;
  std::string date;  // yyyy-mm-dd
  std::string name;
  bool operator==(const LeagueResult&) const = default;
};
struct Packet {
  uint32_t league = 0;
  uint32_t board = 0;
  uint64_t sequence = 0;
  int64_t made = 0;  // seconds since 1970, UTC
  std::string file;  // the packet's own 8.3 file name
  std::vector<LeagueResult> results;
};
// The packet's file name: board in three hex digits, sequence in five, extension VLP.
std::string PacketFileName(uint32_t board, uint64_t sequence);
// The bytes that are signed (everything up to and including the "end" line).
std::string PacketBody(const Packet& p);
// Why a packet was refused; None for a good one.
enum class Refusal {
  None,
  Oversized,
  NotAPacket,
  Truncated,
  Malformed,
  OtherLeague,
  UnknownBoard,
  BadSignature,
  FromTheFuture,
  ControlBytes,
  PathInName,
};
// A short text for the reason, as the log and the reason file give it.
std::string_view RefusalText(Refusal r);
// The parts of a packet's bytes: the signed body and its signature, split without judging them.
struct PacketParts {
  std::string_view body;
  std::string signature;  // 64 bytes
};
// Checks the frame (size, first line, the end and signature lines) and splits the bytes.
Refusal SplitPacket(std::string_view bytes, PacketParts& parts);
// Parses a signed body (run only on a body whose signature held, or to read its header);
// `detail` says which line was at fault.
Refusal ParsePacketBody(std::string_view body, Packet& out, std::string& detail);
// The league and board a body names in its first lines, read to find the key to check it with;
// false when they are not there.
bool ParsePacketHeader(std::string_view body, uint32_t& league, uint32_t& board);
// Whether a name may be carried: 1 to kNameMaxBytes bytes, none below 32 nor 127.
bool NameIsClean(std::string_view name);
// Whether a file name is a plain 8.3 name (letters, digits, _ and -; no path, no second dot).
bool IsPlain83(std::string_view name);

// [SECTION] Times
// yyyy-mm-ddThh:mm:ssZ for a time in UTC.
std::string IsoTime(int64_t t);
// Parses that form; false when it is not one.
bool ParseIsoTime(std::string_view text, int64_t& t);
// Whether text is a real date in the form yyyy-mm-dd.
bool IsIsoDate(std::string_view text);
// A score file's mm-dd-yyyy date as yyyy-mm-dd; 1980-01-01 when it is not one.
std::string IsoDateFromScoreDate(std::string_view mmddyyyy);

// [SECTION] The league table (LEAGUE.TBL)
struct BoardState {
  uint64_t sequence = 0;  // the last packet applied from the board
  int64_t made = 0;
  std::vector<LeagueResult> results;
};
struct LeagueTable {
  uint32_t league = 0;
  std::map<uint32_t, BoardState> boards;
};
// The table's bytes (boards in number order, LF lines).
std::string FormatLeagueTable(const LeagueTable& t);
// Parses the table; false with `detail` naming the line when it is not one.
bool ParseLeagueTable(std::string_view text, LeagueTable& out, std::string& detail);
