// The subcommands. Order of writes in import: quarantine as each bad packet is met; relayed
// copies, then the table, then the bulletins; the inbound packets that the table now holds are
// removed last. A kill at any point leaves the old table or the new one and every packet either
// still in the inbound or in a table on disk.
#include "league/leaguerun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "door/textlines.h"
#include "league/leaguebulletin.h"
#include "league/leaguedata.h"
#include "league/leaguefiles.h"
#include "league/leaguemerge.h"
#include "league/leaguesign.h"
#include "scores/scoreformat.h"
#include "scores/scoretable.h"
#include "util/rt_error.h"

namespace {

// [SECTION] The run's state
struct Fault {
  std::string key;      // what makes it the same fault next time
  std::string message;  // one line for the sysop
};

// Everything one run of a subcommand carries from step to step. Pass it by reference: the
// destructor closes lockFd, so a copy would close the same descriptor and let the lock go early.
// The subcommands return Finish(b), so the fault list is written before the lock is released.
struct Board {
  LeagueRun* run = nullptr;
  LeagueConfig config;
  std::vector<RosterBoard> roster;
  std::string secretKey;
  std::string command;
  std::vector<Fault> faults;
  int lockFd = -1;
  ~Board() {
    if (lockFd >= 0) close(lockFd);
  }
};

// An absolute name is used as it stands, anything else is taken inside the run's folder: with
// folder /door, "LEAGUE.FLT" gives "/door/LEAGUE.FLT" and "/var/x" stays "/var/x".
std::string PathIn(const LeagueRun& run, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return run.folder + "/" + name;
}

// A non-zero run.now stands in for the clock, which gives a run a fixed time; 0 means the real
// time.
int64_t Now(const LeagueRun& run) { return run.now != 0 ? run.now : static_cast<int64_t>(time(nullptr)); }

// The log's path comes from b.config, so the league file must have been parsed before this is
// called.
void Log(Board& b, const std::string& line) { AppendLog(PathIn(*b.run, b.config.log), b.command + ": " + line); }

// For news that is not a fault: it goes to the log, and to the run's output when verbose, and has
// no effect on the exit code.
void Say(Board& b, const std::string& line) {
  Log(b, line);
  if (b.run->verbose) std::fprintf(b.run->out, "%s\n", line.c_str());
}

// The key decides whether the sysop hears of this again, since Finish compares keys and not
// messages. Keep it the same from run to run for the same trouble, and put changing details in the
// message. Finish reads a key back only as far as the next tab.
void AddFault(Board& b, const std::string& key, const std::string& message) {
  Log(b, "FAULT: " + message);
  b.faults.push_back({key, message});
}

// A test may stop a run at a named step, as a kill -9 at that moment would.
void StopPoint(const char* step) {
  // Without the variable this does nothing. SIGSTOP cannot be caught, so the process freezes here
  // with its lock held and its files as they are at that step.
  const char* at = std::getenv("VOLTARI_LEAGUE_STOP_AT");
  if (at && std::strcmp(at, step) == 0) raise(SIGSTOP);
}

// The faults reported before, one "command<TAB>key<TAB>message" line each, in LEAGUE.FLT: a
// run reports on standard error, and exits 1, only for a fault that its command's last run
// did not have; its own lines are replaced, so a fault that went away and came back is new.
int Finish(Board& b) {
  const std::string path = PathIn(*b.run, "LEAGUE.FLT");
  std::string old;
  bool tooLong = false;
  std::string error;
  // The result is not looked at: when nothing is read, `known` stays empty and each fault of this
  // run counts as new.
  ReadLimited(path, 1 << 20, old, tooLong, error);
  std::set<std::string> known;
  std::string kept;
  size_t pos = 0;
  while (pos < old.size()) {
    size_t end = old.find('\n', pos);
    if (end == std::string::npos) end = old.size();
    const std::string line = old.substr(pos, end - pos);
    pos = end + 1;
    const size_t tab = line.find('\t');
    // A line without a tab has no command to belong to, so it is left out of the rewritten file.
    if (tab == std::string::npos) continue;
    // For an import run the line "import<TAB>read:/in/a.vlp<TAB>text" puts "read:/in/a.vlp" in
    // `known` and is not kept; a line of export's goes to `kept` unchanged.
    if (line.substr(0, tab) == b.command) {
      known.insert(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
    } else {
      kept += line + "\n";
    }
  }
  bool fresh = false;
  for (const Fault& f : b.faults) {
    // This run's faults are written whether new or known, so that a lasting fault is still known
    // at the next run. Once a run passes without it, its line is gone and its return is reported
    // again.
    kept += b.command + "\t" + f.key + "\t" + f.message + "\n";
    if (!known.count(f.key)) {
      std::fprintf(b.run->err, "voltari-league %s: %s\n", b.command.c_str(), f.message.c_str());
      fresh = true;
    }
  }
  // Nothing is written when the faults are the same as last time, so a run without news leaves the
  // file alone.
  if (kept != old) ReplaceFileDurably(path, kept, error);
  return fresh ? 1 : 0;
}

// [SECTION] Loading the settings, the roster and the key
bool ReadText(Board& b, const std::string& path, std::string& text, const std::string& what) {
  // `what` is the first part of the fault's key, so a file that stays unreadable is one fault from
  // run to run even if the system's error text changes.
  bool tooLong = false;
  std::string error;
  if (!ReadLimited(path, 1 << 20, text, tooLong, error)) {
    AddFault(b, what + ":unreadable", error);
    return false;
  }
  if (tooLong) {
    AddFault(b, what + ":long", path + " is longer than 1 MB");
    return false;
  }
  return true;
}

// Reads the league file and the roster; every bad line is a fault of its own, and nothing is
// used unless both were whole.
bool LoadSettings(Board& b, bool needKey) {
  const std::string cfgPath = PathIn(*b.run, kLeagueFileName);
  std::string text;
  bool tooLong = false;
  std::string error;
  if (!ReadLimited(cfgPath, 1 << 20, text, tooLong, error)) {
    // The log is named by the league file; without it the message goes to standard error only.
    b.faults.push_back({"config:unreadable", error + " (run voltari-league init first)"});
    return false;
  }
  std::vector<LineFault> lf;
  // The parsed settings are stored before the bad lines are reported, because AddFault takes the
  // log's name from b.config.
  b.config = ParseLeagueConfig(text, lf);
  for (const LineFault& f : lf) {
    const std::string where = f.line ? cfgPath + " line " + std::to_string(f.line) : cfgPath;
    AddFault(b, "config:" + std::to_string(f.line) + ":" + f.what, where + ": " + f.what);
  }
  if (!lf.empty()) return false;
  // Zone 0 means the setting was not given; the outbound folder is then taken to serve this
  // board's own zone.
  if (b.config.outboundZone == 0) b.config.outboundZone = b.config.address.zone;
  const std::string rosterPath = PathIn(*b.run, b.config.roster);
  if (!ReadText(b, rosterPath, text, "roster")) return false;
  lf.clear();
  b.roster = ParseRoster(text, lf);
  for (const LineFault& f : lf) {
    AddFault(b, "roster:" + std::to_string(f.line) + ":" + f.what,
             rosterPath + " line " + std::to_string(f.line) + ": " + f.what);
  }
  if (!lf.empty()) return false;
  // Points into b.roster, so the roster must not change while `me` is in use; the address and key
  // checks below both read it.
  const RosterBoard* me = FindBoard(b.roster, b.config.board);
  if (!me) {
    AddFault(b, "roster:self",
             rosterPath + ": this board (" + std::to_string(b.config.board) +
                 ") is not on the roster; send the coordinator its roster line");
    return false;
  }
  // Compared in text form, so the two addresses agree exactly when they would be shown alike.
  if (FtnAddressText(me->address) != FtnAddressText(b.config.address)) {
    AddFault(b, "roster:address",
             rosterPath + ": the roster gives this board the address " + FtnAddressText(me->address) +
                 ", the league file " + FtnAddressText(b.config.address));
    return false;
  }
  // A member sends its packets to board 1 alone (see Links), so a roster without it would leave a
  // member no link at all.
  if (!FindBoard(b.roster, 1)) {
    AddFault(b, "roster:coordinator", rosterPath + ": no board 1 (the coordinator)");
    return false;
  }
  // Import and status work with the public keys on the roster, so they go on without the secret
  // key being there; export and check ask for it.
  if (!needKey) return true;
  const std::string keyPath = PathIn(*b.run, b.config.key);
  struct stat st {};
  // The mask 077 picks the group's and the others' permission bits: 0600 gives 0 and passes, 0640
  // gives 040 and is refused. A missing file passes here and is reported by ReadText below.
  if (lstat(keyPath.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    AddFault(b, "key:mode", keyPath + " can be read by others; make it mode 0600 (chmod 600)");
    return false;
  }
  if (!ReadText(b, keyPath, text, "key")) return false;
  if (!ParseSecretKeyText(text, b.secretKey)) {
    AddFault(b, "key:bad", keyPath + " holds no secret key");
    return false;
  }
  // Other boards verify packets with the roster's public key, so signing with a key that does not
  // match it would get each export refused there as badly signed.
  if (PublicKeyOf(b.secretKey) != me->publicKey) {
    AddFault(b, "key:roster", keyPath + ": this board's key is not the one the roster names for it");
    return false;
  }
  return true;
}

// One run at a time: import and export change the same table and spool.
bool TakeLock(Board& b) {
  // The lock is on the open file, not on the file being there: LEAGUE.LCK stays on disk after a
  // run, and one left by a killed run holds nobody up, since the system drops a flock when its
  // process ends.
  const std::string path = PathIn(*b.run, "LEAGUE.LCK");
  b.lockFd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660);
  if (b.lockFd < 0) {
    AddFault(b, "lock:open", "cannot open the lock file " + path + ": " + std::strerror(errno));
    return false;
  }
  // A run holds the lock for well under a second; one minute covers a slow disk.
  for (int tries = 0; tries < 1200; ++tries) {
    // Asked for without blocking, so that the wait has an end: 1200 tries with 50 ms between them
    // make 60 seconds.
    if (flock(b.lockFd, LOCK_EX | LOCK_NB) == 0) return true;
    // Only a lock held elsewhere or an interrupted call is worth another try; on other errors
    // waiting would not help.
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    usleep(50000);
  }
  AddFault(b, "lock:busy", "another voltari-league run holds " + path + " for more than a minute");
  return false;
}

// [SECTION] The table and the bulletins
bool LoadTable(Board& b, LeagueTable& t) {
  const std::string path = PathIn(*b.run, b.config.table);
  struct stat st {};
  // Starts from an empty table of this league, so nothing the caller had in `t` survives, and a
  // board without a table file gets a usable one.
  t = LeagueTable{};
  t.league = b.config.league;
  // No table yet is the normal state before the first packet and counts as success. Other lstat
  // errors fall through to ReadText, which reports them.
  if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
  std::string text;
  if (!ReadText(b, path, text, "table")) return false;
  std::string detail;
  // A false return makes import and export stop before SaveTable, and that is what keeps a damaged
  // table from being overwritten by an empty one.
  if (!ParseLeagueTable(text, t, detail)) {
    AddFault(b, "table:bad", path + " is not a league table (" + detail + "); it is left as it is");
    return false;
  }
  // Catches a league number changed in the settings while the old table is still there; merging
  // into it would mix two leagues' results.
  if (t.league != b.config.league) {
    AddFault(b, "table:league",
             path + " is league " + std::to_string(t.league) + "'s table, not league " +
                 std::to_string(b.config.league) + "'s");
    return false;
  }
  return true;
}

// A board the coordinator took off the roster leaves the table with its results.
void DropUnlisted(Board& b, LeagueTable& t, bool& changed) {
  // The iterator moves on by hand, because erase gives back the next element; a step in the loop's
  // head as well would skip one. `changed` is only ever set here, so what earlier steps found is
  // kept.
  for (auto it = t.boards.begin(); it != t.boards.end();) {
    if (FindBoard(b.roster, it->first)) {
      ++it;
      continue;
    }
    Say(b, "board " + std::to_string(it->first) + " is no longer on the roster: its results leave the table");
    it = t.boards.erase(it);
    changed = true;
  }
}

// Library text lines 0..35 of the door's BRISTOK.TXT (the colours and heading 1), empty when
// it is not there.
std::vector<std::string> LibraryLines(const LeagueRun& run) {
  // Index 0 is an empty filler, so the file's first line lands at index 1 and text numbers can be
  // used as indexes directly.
  std::vector<std::string> lines(1);
  std::string text;
  bool tooLong = false;
  std::string error;
  // The file is optional: when it cannot be read, `text` gives no lines and the defaults below are
  // used.
  ReadLimited(run.folder + "/BRISTOK.TXT", 1 << 16, text, tooLong, error);
  size_t pos = 0;
  while (pos < text.size() && lines.size() <= kTextHeading1) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }
  // A short or missing file is filled up with empty lines, so that index kTextHeading1 and those
  // below it can be read without a check.
  lines.resize(kTextHeading1 + 1);
  if (lines[kTextHeading1].empty()) lines[kTextHeading1] = "@DATE@ @TIME@";
  return lines;
}

// Callers go on to the bulletins only when this returns true, so a bulletin is not written from a
// table that failed to reach the disk.
bool SaveTable(Board& b, const LeagueTable& t) {
  std::string error;
  if (!ReplaceFileDurably(PathIn(*b.run, b.config.table), FormatLeagueTable(t), error)) {
    AddFault(b, "table:write", error);
    return false;
  }
  return true;
}

// The bulletins are made wholly from the table, so a failed write is a fault but does not stop the
// run. An empty setting turns that bulletin off. The heading's time is filled in once, so both
// bulletins show the same moment.
void WriteLeagueBulletins(Board& b, const LeagueTable& t) {
  const std::vector<std::string> lib = LibraryLines(*b.run);
  const LeagueLines lines = BuildLeagueLines(t, b.roster, FillHeadingTime(lib[kTextHeading1], Now(*b.run)));
  std::string error;
  if (!b.config.bulletin.empty() &&
      !ReplaceFileDurably(PathIn(*b.run, b.config.bulletin), PlainLeagueBulletin(lines), error))
    AddFault(b, "bulletin:write", error);
  if (!b.config.colorBulletin.empty() &&
      !ReplaceFileDurably(PathIn(*b.run, b.config.colorBulletin), ColorLeagueBulletin(lines, lib), error))
    AddFault(b, "bulletin:write", error);
}

// [SECTION] Links and the spool
// The boards this one sends to: a member to the coordinator, the coordinator to every member.
std::vector<const RosterBoard*> Links(const Board& b) {
  // The pointers lead into b.roster and last only as long as it stays unchanged. With boards 1, 2
  // and 3 on the roster, board 1 gets links to 2 and 3, while board 2 gets a link to 1 alone.
  std::vector<const RosterBoard*> out;
  for (const RosterBoard& r : b.roster) {
    if (r.number == b.config.board) continue;
    if (b.config.board == 1 || r.number == 1) out.push_back(&r);
  }
  return out;
}

// The packets that wait for the mailer are in "new" below this folder; with a Binkley-style
// outbound the folder itself takes those already handed over.
std::string SpoolOf(const Board& b, const RosterBoard& link) {
  return PathIn(*b.run, b.config.spool) + "/" + LinkFolderName(link.address);
}

// Puts one packet's bytes in the link's waiting folder (replacing a copy a killed run left).
bool Queue(Board& b, const RosterBoard& link, const std::string& file, const std::string& bytes) {
  // Queueing touches only our own spool; FlushLinks does the handing over at the end of the run.
  // So a busy mailer cannot stop a merge. The modes give the group write access to the folder and
  // the file.
  const std::string pending = SpoolOf(b, link) + "/new";
  std::string error;
  if (!MakeFolders(pending, error, 0770) || !ReplaceFileDurably(pending + "/" + file, bytes, error, 0664)) {
    AddFault(b, "spool:" + std::to_string(link.number), error);
    return false;
  }
  return true;
}

// Hands every waiting packet to the mailer; a busy link keeps its packets for the next run.
void FlushLinks(Board& b) {
  for (const RosterBoard* link : Links(b)) {
    const std::string spool = SpoolOf(b, *link);
    struct stat st {};
    // There is no "new" folder until something was queued for this link, so there is nothing to
    // hand over.
    if (lstat((spool + "/new").c_str(), &st) != 0) continue;
    std::string error;
    bool ok = true;
    // When a file box is set it is used for the links, and the outbound setting is passed over.
    if (!b.config.box.empty()) {
      ok = FlushToBox(spool + "/new", PathIn(*b.run, b.config.box) + "/" + LinkFolderName(link->address), error);
    } else {
      ok = FlushToBso(
          spool + "/new", spool,
          BsoNamesFor(PathIn(*b.run, b.config.outbound), b.config.outboundZone, link->address, b.config.flavour),
          error);
    }
    // A link the mailer is busy with is no fault: its packets go at the next run.
    if (!ok && error.starts_with("the link is busy")) {
      // A busy link is told apart by the opening words of the error text, so that wording must
      // stay the same in the code that sets it.
      Say(b, "to " + FtnAddressText(link->address) + ": " + error);
    } else if (!ok) {
      AddFault(b, "flush:" + std::to_string(link->number), "to " + FtnAddressText(link->address) + ": " + error);
    }
  }
}

// [SECTION] Checking one packet
struct Checked {
  // Callers use `packet` only when this is None; after an early refusal the packet is still empty.
  Refusal refusal = Refusal::None;
  std::string detail;
  Packet packet;
};

// Runs the checks in an order where each one needs those before it, and stops at the first
// refusal. `now` is given by the caller, so that all packets of one run are measured against the
// same moment, and the board's own last packet can be checked without a time limit.
Checked CheckPacket(const Board& b, std::string_view bytes, bool tooLong, int64_t now) {
  Checked c;
  if (tooLong) {
    c.refusal = Refusal::Oversized;
    c.detail = "more than " + std::to_string(kPacketMaxBytes) + " bytes";
    return c;
  }
  PacketParts parts;
  c.refusal = SplitPacket(bytes, parts);
  if (c.refusal != Refusal::None) return c;
  // The signature first: a packet its board did not sign is refused as such, whatever it holds.
  uint32_t league = 0, board = 0;
  // The two header lines are read before the signature is checked because the board number tells
  // which key to check it with. Until VerifyBytes has passed they are just a claim.
  if (!ParsePacketHeader(parts.body, league, board)) {
    c.refusal = Refusal::Malformed;
    c.detail = "no league and board lines";
    return c;
  }
  // Comes before the roster lookup, as board numbers have a meaning only within one league: board
  // 3 of another league is not our board 3.
  if (league != b.config.league) {
    c.refusal = Refusal::OtherLeague;
    c.detail = "league " + std::to_string(league);
    return c;
  }
  const RosterBoard* from = FindBoard(b.roster, board);
  if (!from) {
    c.refusal = Refusal::UnknownBoard;
    c.detail = "board " + std::to_string(board);
    return c;
  }
  // The signature covers the whole body, header lines included, so a packet that names another
  // board than its signer fails here.
  if (!VerifyBytes(parts.body, parts.signature, from->publicKey)) {
    c.refusal = Refusal::BadSignature;
    c.detail = "not signed by board " + std::to_string(board) + "'s key";
    return c;
  }
  // The results are parsed only after the signature held, so a parse error from here on is about
  // bytes the named board did sign.
  c.refusal = ParsePacketBody(parts.body, c.packet, c.detail);
  if (c.refusal != Refusal::None) return c;
  const Packet& p = c.packet;
  // Allows for clocks that differ: a packet made exactly kFutureAllowanceSecs ahead still passes,
  // one second more is refused.
  if (p.made > now + kFutureAllowanceSecs) {
    c.refusal = Refusal::FromTheFuture;
    c.detail = "made " + IsoTime(p.made);
  }
  return c;
}

// The 64-bit FNV-1a hash: each byte is xored in, then the product wraps modulo 2^64. The cast
// keeps bytes above 127 from being sign-extended. It serves to notice changes and to make fault
// keys, not to prove where bytes came from.
uint64_t Fnv(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

// Zero-padded to 16 digits, so equal values give equal text; with the closing zero byte that takes
// 17 of the 20 bytes.
std::string HexOf(uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Whether a file in an inbound folder may be a league packet: its extension begins with VL
// (binkd renames a second file of the same name by its last characters), or it starts as one.
bool LooksLikePacket(const std::string& folder, const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  const size_t dot = name.rfind('.');
  // Needs two characters after the last dot: in "0001.vlp" the dot is at 4 and the size 8 is at
  // least 7, while "a.v" has size 3 where 4 is needed. Upper and lower case count the same.
  if (dot != std::string::npos && name.size() >= dot + 3 &&
      std::toupper(static_cast<unsigned char>(name[dot + 1])) == 'V' &&
      std::toupper(static_cast<unsigned char>(name[dot + 2])) == 'L')
    return true;
  // O_NONBLOCK keeps the open from hanging on a named pipe that nobody writes to, and O_NOFOLLOW
  // makes a symlink fail, so that it is passed over.
  const int fd = open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char head[14] = {};
  const ssize_t n = read(fd, head, sizeof head);
  close(fd);
  // Fourteen bytes must be there, though only the first 13 are compared; a shorter file is left in
  // the inbound as not ours.
  return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, "VOLTARI LEAGU", 13) == 0;
}

// The board's own last packet, kept in the spool: applied to the table if a run was killed
// before it got there.
bool ApplyOwnLast(Board& b, LeagueTable& t, bool& changed) {
  const std::string path = PathIn(*b.run, b.config.spool) + "/LAST.VLP";
  std::string bytes, error;
  bool tooLong = false;
  struct stat st {};
  // Without a LAST.VLP this board has not finished an export, so there is nothing to apply, and
  // that is no fault.
  if (lstat(path.c_str(), &st) != 0) return true;
  if (!ReadLimited(path, kPacketMaxBytes, bytes, tooLong, error)) {
    AddFault(b, "last:read", error);
    return false;
  }
  // The board's own packet must not be refused because the clock was set back since. Half of
  // INT64_MAX is later than real times, and still leaves room to add the allowance without
  // overflow.
  const Checked c = CheckPacket(b, bytes, tooLong, INT64_MAX / 2);
  if (c.refusal != Refusal::None || c.packet.board != b.config.board) {
    AddFault(b, "last:bad", path + " is not this board's packet (" + std::string(RefusalText(c.refusal)) + ")");
    return false;
  }
  // Replay is the usual answer, as the table normally holds this packet already. Only when a run
  // ended before saving the table does this change something and cause a save.
  if (MergePacket(t, c.packet) == MergeOutcome::Applied) changed = true;
  return true;
}

// [SECTION] Export
struct ExportState {
  // 0 means that no export has been recorded; real packets start at 1.
  uint64_t sequence = 0;
  std::string results;  // the hash of the results last exported
};

ExportState ReadExportState(Board& b) {
  ExportState s;
  std::string text, error;
  bool tooLong = false;
  // A missing or unreadable state file gives the empty state: the export then counts the results
  // as not yet sent, and takes its number from the table.
  if (!ReadLimited(PathIn(*b.run, "LEAGUE.STA"), 4096, text, tooLong, error)) return s;
  unsigned long long seq = 0;
  char hash[40] = {};
  // Both fields must be read, or the state counts as empty. The width 32 keeps the text inside
  // `hash`, which has room for 40; HexOf writes 16 digits.
  if (std::sscanf(text.c_str(), "sequence %llu\nresults %32s", &seq, hash) == 2) {
    s.sequence = seq;
    s.results = hash;
  }
  return s;
}

// Pairs of a command's name and its help. LeagueMain accepts a command only if it is found here,
// so a new one needs an entry as well as a branch there.
const char* kHelp[][2] = {
    {"init",
     "usage: voltari-league init --board N --league L --address Z:N/F[.P] --name \"BOARD NAME\"\n"
     "                           [--outbound FOLDER | --box FOLDER] [--inbound FOLDER]...\n"
     "Sets this board's number, league and FTN address in LEAGUE.CFG (in the door's folder) and\n"
     "makes the board's signing key pair in LEAGUE.KEY (mode 0600; the secret key is never\n"
     "printed). Prints the roster line to send to the league's coordinator. A key that exists is\n"
     "kept; so is a league file that exists.\n"},
    {"export",
     "usage: voltari-league export [-v]\n"
     "Writes this board's results, when they changed since the last export, as one signed packet\n"
     "for each link into the mailer's outbound (with a flow-file line asking the mailer to delete\n"
     "it once sent) or file box, and puts them in this board's league table. Silent unless -v or a\n"
     "new fault; exits 1 only on a fault not reported before.\n"},
    {"import",
     "usage: voltari-league import [-v]\n"
     "Reads the packets in the inbound folders, checks each against the roster, merges the good\n"
     "ones into the league table, rewrites the league bulletins and removes the packets the table\n"
     "now holds. A refused packet goes to the quarantine folder with its reason. The coordinator\n"
     "also passes each new packet on to the other boards. Silent unless -v or a new fault; exits\n"
     "1 only on a fault not reported before.\n"},
    {"status",
     "usage: voltari-league status\n"
     "Shows the last packet from each board and how old it is, and the faults so far.\n"},
    {"check",
     "usage: voltari-league check\n"
     "Reads the league file, the roster and the key and says what is wrong, line by line; exits 1\n"
     "when anything is.\n"},
};

// Null for a name that is not a command, which is how LeagueMain recognises one.
const char* HelpOf(const std::string& command) {
  for (const auto& h : kHelp) {
    if (command == h[0]) return h[1];
  }
  return nullptr;
}

const char* kUsage =
    "usage: voltari-league [-d FOLDER] COMMAND [--help]\n"
    "Commands: init, export, import, status, check. FOLDER is the door's folder (default: the\n"
    "current one), where LEAGUE.CFG and VOLTARI.SCR are. See voltari-league(6).\n";

}  // namespace

// [SECTION] The subcommands
int LeagueInit(const std::vector<std::string>& args, LeagueRun& run) {
  // Each of the two files is made only when it is missing, so init can be run again to print the
  // roster line once more. It returns 2 for wrong arguments and 1 when a file or the key fails,
  // and reports directly instead of through the fault list.
  std::map<std::string, std::string> opt;
  std::vector<std::string> inbound;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Each option takes a value, so an option as the last argument is refused, as is a word in an
    // option's place without the two dashes.
    if (i + 1 >= args.size() || !a.starts_with("--")) {
      std::fprintf(run.err, "voltari-league init: %s needs a value\n%s", a.c_str(), HelpOf("init"));
      return 2;
    }
    // The inbound option may be given several times and each folder is kept; for the other options
    // the last value given counts.
    if (a == "--inbound") {
      inbound.push_back(args[++i]);
    } else {
      opt[a.substr(2)] = args[++i];
    }
  }
  for (const auto& [k, v] : opt) {
    if (k != "board" && k != "league" && k != "address" && k != "name" && k != "outbound" && k != "box") {
      std::fprintf(run.err, "voltari-league init: unknown option --%s\n%s", k.c_str(), HelpOf("init"));
      return 2;
    }
  }
  const std::string cfgPath = run.folder + "/" + kLeagueFileName;
  std::string text, error;
  bool tooLong = false;
  // A league file that is there but cannot be read also lands in the branch below. It is still not
  // overwritten, since CreateFileDurably refuses a file that exists.
  const bool haveConfig = ReadLimited(cfgPath, 1 << 20, text, tooLong, error);
  if (!haveConfig) {
    for (const char* k : {"board", "league", "address", "name"}) {
      if (!opt.count(k)) {
        std::fprintf(run.err, "voltari-league init: --%s is needed\n%s", k, HelpOf("init"));
        return 2;
      }
    }
    std::string cfg =
        "# The league settings of this board (voltari-league(6)). Lines: a setting and its value.\n"
        "board " +
        opt["board"] + "\nleague " + opt["league"] + "\naddress " + opt["address"] + "\n";
    cfg += "name " + opt["name"] + "\nroster ROSTER.TXT\n";
    if (inbound.empty()) inbound = {"/var/lib/binkd/inbound", "/var/lib/binkd/inbound-nonsecure"};
    for (const std::string& in : inbound) cfg += "inbound " + in + "\n";
    if (opt.count("box"))
      cfg += "box " + opt["box"] + "\n";
    else
      cfg += "outbound " + (opt.count("outbound") ? opt["outbound"] : std::string("/var/lib/binkd/outbound")) + "\n";
    // The new text goes through the same parser that later runs use before it is written, so a
    // wrong board number or address is turned down with nothing left on disk.
    std::vector<LineFault> lf;
    ParseLeagueConfig(cfg, lf);
    if (!lf.empty()) {
      std::fprintf(run.err, "voltari-league init: %s\n", lf.front().what.c_str());
      return 2;
    }
    if (!CreateFileDurably(cfgPath, cfg, 0644, error)) {
      std::fprintf(run.err, "voltari-league init: %s\n", error.c_str());
      return 1;
    }
    // From here on a new league file and an old one take the same path: parsed from `text`.
    text = cfg;
  }
  std::vector<LineFault> lf;
  const LeagueConfig c = ParseLeagueConfig(text, lf);
  if (!lf.empty()) {
    std::fprintf(run.err, "voltari-league init: %s line %d: %s\n", cfgPath.c_str(), lf.front().line,
                 lf.front().what.c_str());
    return 1;
  }
  const std::string keyPath = PathIn(run, c.key);
  std::string secret, pub;
  // Any failure to read leads to making a new pair, but an existing key is not lost by that:
  // CreateFileDurably makes a file only where there is none.
  if (ReadLimited(keyPath, 4096, text, tooLong, error)) {
    if (!ParseSecretKeyText(text, secret)) {
      std::fprintf(run.err, "voltari-league init: %s holds no secret key; move it away first\n", keyPath.c_str());
      return 1;
    }
    pub = PublicKeyOf(secret);
  } else {
    if (!MakeKeyPair(secret, pub)) {
      std::fprintf(run.err, "voltari-league init: libsodium cannot start\n");
      return 1;
    }
    // The secret key must be on disk before the roster line is printed; otherwise the coordinator
    // could be sent a public key whose secret half was lost.
    if (!CreateFileDurably(keyPath, SecretKeyText(secret), 0600, error)) {
      std::fprintf(run.err, "voltari-league init: %s\n", error.c_str());
      return 1;
    }
  }
  RosterBoard me;
  me.number = c.board;
  me.address = c.address;
  me.publicKey = pub;
  // A name given on the command line goes into the printed line even when the league file already
  // existed; that file is not changed by it.
  me.name = opt.count("name") ? opt["name"] : c.name;
  if (me.name.empty()) me.name = "BOARD NAME";
  if (!NameIsClean(me.name)) {
    std::fprintf(run.err, "voltari-league init: the name must be 1 to 60 characters, no control characters\n");
    return 2;
  }
  std::fprintf(run.out, "%s\n", RosterLine(me).c_str());
  return 0;
}

int LeagueExport(LeagueRun& run) {
  Board b;
  b.run = &run;
  b.command = "export";
  // The lock is taken only once the settings are whole, and each way out goes through Finish, so
  // that the faults are compared with the last run's and recorded.
  if (!LoadSettings(b, true) || !TakeLock(b)) return Finish(b);
  // The board's own table, as the door last saved it.
  const std::string scorePath = PathIn(run, b.config.scoreFile);
  std::string text;
  if (!ReadText(b, scorePath, text, "scores")) return Finish(b);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  ScoreTable table;
  try {
    // The parser throws on a damaged score file. Stopping the export here keeps a partly read
    // table from replacing this board's good results at the other boards.
    ParseScoreFile(lines, table);
  } catch (const DoorRuntimeError& e) {
    AddFault(b, "scores:bad", scorePath + " is not a whole score file (error " + std::to_string(e.code) + ")");
    return Finish(b);
  }
  std::vector<std::string> entries;
  // The count comes from the file, so it is held between 0 and the table's own size before it is
  // used as an index: -1 gives 0, and with room for 20 entries a count of 25 gives 20. Entries are
  // numbered from 1.
  const int count = std::clamp<int>(table.scoreCount, 0, ScoreTableEntries(table));
  for (int i = 1; i <= count; ++i) entries.push_back(table.scoreList[i]);
  Packet p;
  p.league = b.config.league;
  p.board = b.config.board;
  p.results = ResultsFromEntries(entries);
  std::string resultsText;
  // Sequence and time are left out on purpose: the hash then depends on the results alone, and
  // stays the same as long as no score, date, name or their order changes.
  for (const LeagueResult& r : p.results) resultsText += std::to_string(r.score) + " " + r.date + " " + r.name + "\n";
  const std::string resultsHash = HexOf(Fnv(resultsText));
  LeagueTable league;
  bool changed = false;
  // The own last packet goes into the table before a new number is chosen, so a sequence used by a
  // run that was killed is taken into account below.
  if (!LoadTable(b, league) || !ApplyOwnLast(b, league, changed)) return Finish(b);
  DropUnlisted(b, league, changed);
  ExportState state = ReadExportState(b);
  if (state.sequence != 0 && state.results == resultsHash) {
    Say(b, "no new results since packet " + std::to_string(state.sequence));
  } else {
    const auto own = league.boards.find(b.config.board);
    // One above the higher of the two records. If a run was killed after writing LAST.VLP with
    // sequence 8 but before LEAGUE.STA, the state still says 7 and the table now says 8, so the
    // new packet gets 9. Other boards would drop a reused number as a replay.
    p.sequence = std::max(state.sequence, own == league.boards.end() ? 0 : own->second.sequence) + 1;
    p.made = Now(run);
    p.file = PacketFileName(p.board, p.sequence);
    const std::string body = PacketBody(p);
    const std::string bytes = SignedPacket(body, b.secretKey);
    // The copies first, then the state that says they exist: a kill between them makes the
    // same results again under the same number, which the other boards take once.
    for (const RosterBoard* link : Links(b)) {
      // Stopping here leaves LEAGUE.STA as it was, so the next run makes the packet again and
      // writes over the copies already queued.
      if (!Queue(b, *link, p.file, bytes)) return Finish(b);
    }
    std::string error;
    const std::string spool = PathIn(run, b.config.spool);
    // LAST.VLP goes before LEAGUE.STA: if the state were first and the run died, the results would
    // count as sent, while this board's own table had no packet to take them from.
    if (!MakeFolders(spool, error) || !ReplaceFileDurably(spool + "/LAST.VLP", bytes, error) ||
        !ReplaceFileDurably(PathIn(run, "LEAGUE.STA"),
                            "sequence " + std::to_string(p.sequence) + "\nresults " + resultsHash + "\n", error)) {
      AddFault(b, "state:write", error);
      return Finish(b);
    }
    // Applied without a check, as the number chosen above is higher than the one the table holds
    // for this board.
    MergePacket(league, p);
    changed = true;
    Say(b, "packet " + p.file + " (sequence " + std::to_string(p.sequence) + ", " + std::to_string(p.results.size()) +
               " results) for " + std::to_string(Links(b).size()) + " link(s)");
  }
  // The table may have changed without a new packet, through ApplyOwnLast or DropUnlisted, and is
  // then saved and shown all the same.
  if (changed && SaveTable(b, league)) WriteLeagueBulletins(b, league);
  // Called even when there is nothing new, since packets from an earlier run may still wait for a
  // link that was busy.
  FlushLinks(b);
  return Finish(b);
}

int LeagueImport(LeagueRun& run) {
  Board b;
  b.run = &run;
  b.command = "import";
  if (!LoadSettings(b, false) || !TakeLock(b)) return Finish(b);
  LeagueTable league;
  bool changed = false;
  if (!LoadTable(b, league) || !ApplyOwnLast(b, league, changed)) return Finish(b);
  DropUnlisted(b, league, changed);
  const int64_t now = Now(run);
  // Paths are collected and not removed at once, because until SaveTable succeeds the inbound file
  // is the only lasting record of what was merged.
  std::vector<std::string> done;  // inbound packets the table holds once it is written
  for (const std::string& in : b.config.inbound) {
    const std::string folder = PathIn(run, in);
    std::vector<std::string> names;
    std::string error;
    // One unreadable inbound folder is a fault, but the other folders are still worked through.
    if (!ListFiles(folder, names, error)) {
      AddFault(b, "inbound:" + folder, error);
      continue;
    }
    for (const std::string& name : names) {
      if (!LooksLikePacket(folder, name)) continue;
      const std::string path = folder + "/" + name;
      std::string bytes;
      bool tooLong = false;
      if (!ReadLimited(path, kPacketMaxBytes, bytes, tooLong, error)) {
        // The file stays in the inbound and is tried again at the next run.
        AddFault(b, "read:" + path, error);
        continue;
      }
      const Checked c = CheckPacket(b, bytes, tooLong, now);
      if (c.refusal != Refusal::None) {
        const std::string reason =
            std::string(RefusalText(c.refusal)) + (c.detail.empty() ? "" : " (" + c.detail + ")");
        std::string placed;
        if (!Quarantine(path, bytes, PathIn(run, b.config.quarantine), reason, placed, error)) {
          // The key is made from the packet's bytes and not its path, so the same refused packet
          // still waiting at the next run, even under another name, is not reported as new.
          AddFault(b, "quarantine:" + HexOf(Fnv(bytes)), "refused " + path + ": " + reason + "; " + error);
        } else {
          AddFault(b, "refused:" + HexOf(Fnv(bytes)), "refused " + path + ": " + reason + "; moved to " + placed);
        }
        // A refused packet does not go into `done`: removing it from the inbound is Quarantine's
        // work, once its copy is on disk.
        continue;
      }
      const Packet& p = c.packet;
      const std::string what = p.file + " from board " + std::to_string(p.board) + " sequence " +
                               std::to_string(p.sequence) + " (" + path + ")";
      // This board's results come into its table through export and LAST.VLP, so its own packet
      // coming back is not merged; it is still removed from the inbound.
      if (p.board == b.config.board) {
        Say(b, "this board's own packet " + what + " dropped");
      } else if (MergePacket(league, p) == MergeOutcome::Replay) {
        Say(b, "replay of " + what + " dropped: board " + std::to_string(p.board) + " is at sequence " +
                   std::to_string(league.boards[p.board].sequence));
      } else {
        changed = true;
        Say(b, "applied " + what + ", " + std::to_string(p.results.size()) + " results");
        // The coordinator passes the packet on, unchanged and still signed by its board.
        if (b.config.board == 1) {
          for (const RosterBoard* link : Links(b)) {
            // The board that made the packet does not get it back. If queueing fails, the run ends
            // before the table is saved: the packet is still in the inbound, will count as new at
            // the next run, and so is passed on then.
            if (link->number != p.board && !Queue(b, *link, p.file, bytes)) return Finish(b);
          }
        }
      }
      // Applied packets, replays and our own all end up here: the table will hold the same
      // sequence or a later one, so none of them is needed any more.
      done.push_back(path);
    }
  }
  StopPoint("merged");
  if (changed) {
    // When the table cannot be written the inbound is left untouched, and the next run merges the
    // same packets again from the old table.
    if (!SaveTable(b, league)) return Finish(b);
    StopPoint("table");
    WriteLeagueBulletins(b, league);
  }
  // Only now that the table holding them is on disk do the packets leave the inbound.
  std::set<std::string> folders;
  for (const std::string& path : done) {
    // A file that is already gone is what was wanted, so ENOENT is no fault.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      AddFault(b, "remove:" + path, "cannot remove " + path + ": " + std::strerror(errno));
    // A set, so that each folder is flushed once however many packets were removed from it.
    folders.insert(path.substr(0, path.rfind('/')));
    StopPoint("removing");
  }
  // Packets whose removal a crash undid would come back and be dropped as replays.
  for (const std::string& f : folders) {
    std::string error;
    if (!SyncFolder(f, error)) AddFault(b, "flush:" + f, error + " (removed packets may come back after a crash)");
  }
  FlushLinks(b);
  return Finish(b);
}

// Shows the state without taking the lock; the table is replaced by a rename, so what is read is a
// whole table, old or new. It does not call Finish, so its own faults are printed each time and do
// not enter LEAGUE.FLT.
int LeagueStatus(LeagueRun& run) {
  Board b;
  b.run = &run;
  b.command = "status";
  if (!LoadSettings(b, false)) {
    for (const Fault& f : b.faults) std::fprintf(run.err, "voltari-league status: %s\n", f.message.c_str());
    return 1;
  }
  LeagueTable league;
  if (!LoadTable(b, league)) {
    for (const Fault& f : b.faults) std::fprintf(run.err, "voltari-league status: %s\n", f.message.c_str());
    return 1;
  }
  const int64_t now = Now(run);
  std::fprintf(run.out, "League %u, this board %u (%s)\n", b.config.league, b.config.board,
               FtnAddressText(b.config.address).c_str());
  std::fprintf(run.out, "%-5s %-26s %-16s %9s  %-20s %s\n", "board", "name", "address", "sequence", "made",
               "age, results");
  for (const RosterBoard& r : b.roster) {
    const auto it = league.boards.find(r.number);
    const std::string name = ShownName(r.name, 26);
    if (it == league.boards.end()) {
      std::fprintf(run.out, "%-5u %-26s %-16s %9s  %-20s %s\n", r.number, name.c_str(),
                   FtnAddressText(r.address).c_str(), "-", "-", "nothing yet");
      continue;
    }
    // A packet's time may lie a little ahead of this board's clock (CheckPacket allows that), so
    // an age below zero is shown as zero.
    const int64_t age = std::max<int64_t>(0, now - it->second.made);
    char ageText[48];
    // For an age of 93784 seconds: 93784 / 3600 is 26 hours, 93784 / 60 is 1563 minutes and 1563 %
    // 60 is 3, shown as "26h 03m ago".
    std::snprintf(ageText, sizeof ageText, "%lldh %02lldm ago, %zu", static_cast<long long>(age / 3600),
                  static_cast<long long>(age / 60 % 60), it->second.results.size());
    std::fprintf(run.out, "%-5u %-26s %-16s %9llu  %-20s %s\n", r.number, name.c_str(),
                 FtnAddressText(r.address).c_str(), static_cast<unsigned long long>(it->second.sequence),
                 IsoTime(it->second.made).c_str(), ageText);
  }
  std::vector<std::string> quarantined;
  std::string error;
  // The result is not looked at: with no quarantine folder the list is empty and the count below
  // is 0.
  ListFiles(PathIn(run, b.config.quarantine), quarantined, error);
  size_t refused = 0;
  for (const std::string& q : quarantined) {
    // Only the reason files are counted, one for each refused packet; cutting the four characters
    // of ".why" gives the packet's name.
    if (!q.ends_with(".why")) continue;
    ++refused;
    std::string why;
    bool tooLong = false;
    ReadLimited(PathIn(run, b.config.quarantine) + "/" + q, 4096, why, tooLong, error);
    std::fprintf(run.out, "refused: %s: %s\n", q.substr(0, q.size() - 4).c_str(),
                 ShownName(why.substr(0, why.find('\n')), 200).c_str());
  }
  std::fprintf(run.out, "%zu packet(s) refused so far, in %s\n", refused, PathIn(run, b.config.quarantine).c_str());
  std::string faults;
  bool tooLong = false;
  ReadLimited(PathIn(run, "LEAGUE.FLT"), 1 << 20, faults, tooLong, error);
  size_t open = 0;
  for (size_t p = 0; p < faults.size();) {
    size_t end = faults.find('\n', p);
    if (end == std::string::npos) end = faults.size();
    const std::string line = faults.substr(p, end - p);
    p = end + 1;
    const size_t t1 = line.find('\t');
    // A line without a first tab has no second one either, so t2 is npos and the line is passed
    // over.
    const size_t t2 = line.find('\t', t1 == std::string::npos ? 0 : t1 + 1);
    // Refused packets were listed from the quarantine above, so their faults, known by the
    // message's first word, are not shown a second time.
    if (t2 == std::string::npos || line.substr(t2 + 1).starts_with("refused ")) continue;
    std::fprintf(run.out, "fault at the last %s: %s\n", line.substr(0, t1).c_str(), line.substr(t2 + 1).c_str());
    ++open;
  }
  if (open == 0) std::fprintf(run.out, "no fault at the last import or export\n");
  return 0;
}

int LeagueCheck(LeagueRun& run) {
  Board b;
  b.run = &run;
  b.command = "check";
  const bool ok = LoadSettings(b, true);
  // Faults go to the normal output here, as they are the answer asked for; Finish is not called,
  // so each check shows the whole list and not just what is new.
  for (const Fault& f : b.faults) std::fprintf(run.out, "%s\n", f.message.c_str());
  if (!ok) return 1;
  bool good = true;
  // stat follows a symlink, so a link to a folder is accepted. Trouble with one folder sets `good`
  // to false and the rest are still looked at, so that one run names them all.
  auto folder = [&](const std::string& what, const std::string& path) {
    struct stat st {};
    if (stat(PathIn(run, path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(run.out, "%s: %s is not a folder\n", what.c_str(), PathIn(run, path).c_str());
      good = false;
    } else if (access(PathIn(run, path).c_str(), W_OK) != 0) {
      std::fprintf(run.out, "%s: %s cannot be written by this user\n", what.c_str(), PathIn(run, path).c_str());
      good = false;
    }
  };
  for (const std::string& in : b.config.inbound) folder("inbound", in);
  if (!b.config.outbound.empty()) folder("outbound", b.config.outbound);
  if (!b.config.box.empty()) folder("box", b.config.box);
  for (const RosterBoard* link : Links(b)) {
    std::fprintf(run.out, "link: board %u, %s (%s)\n", link->number, FtnAddressText(link->address).c_str(),
                 ShownName(link->name, 60).c_str());
  }
  LeagueTable t;
  if (!LoadTable(b, t)) {
    // LoadSettings returned true, which it does only without adding a fault, so this list holds
    // just what LoadTable found.
    for (const Fault& f : b.faults) std::fprintf(run.out, "%s\n", f.message.c_str());
    good = false;
  }
  std::fprintf(run.out, good ? "the league settings are good\n" : "the league settings need the changes above\n");
  return good ? 0 : 1;
}

int LeagueMain(const std::vector<std::string>& argsIn, LeagueRun run) {
  std::vector<std::string> args = argsIn;
  // Options in front of the command. A "-d" without a folder ends the loop and stays as args[0],
  // where it is taken for an unknown command and gives the usage text.
  while (!args.empty() && (args[0] == "-d" || args[0] == "-v")) {
    if (args[0] == "-v") {
      run.verbose = true;
      args.erase(args.begin());
    } else if (args.size() >= 2) {
      run.folder = args[1];
      args.erase(args.begin(), args.begin() + 2);
    } else {
      break;
    }
  }
  // The paths the flow files and the log name must hold wherever binkd or a later run reads
  // them: the folder is made absolute.
  if (char* real = realpath(run.folder.c_str(), nullptr)) {
    // realpath allocates the text it returns, so it is freed once copied. When the folder cannot
    // be resolved the name stays as it was given.
    run.folder = real;
    free(real);
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || !HelpOf(args[0])) {
    // Help that was asked for goes to the normal output with exit code 0; a missing or unknown
    // command gets the same text on the error output with 2.
    std::fputs(kUsage, args.empty() || (args[0] != "--help" && args[0] != "-h") ? run.err : run.out);
    return args.empty() || (args[0] != "--help" && args[0] != "-h") ? 2 : 0;
  }
  const std::string command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const std::string& a : rest) {
    // Looked for before anything runs, so a help request anywhere after the command has no other
    // effect, even among init's options.
    if (a == "--help" || a == "-h") {
      std::fputs(HelpOf(command), run.out);
      return 0;
    }
  }
  // Init parses its own arguments, as its options take values; the commands below accept nothing
  // but -v.
  if (command == "init") return LeagueInit(rest, run);
  for (const std::string& a : rest) {
    if (a == "-v") {
      run.verbose = true;
    } else {
      std::fprintf(run.err, "voltari-league %s: unknown argument %s\n%s", command.c_str(), a.c_str(), HelpOf(command));
      return 2;
    }
  }
  if (command == "export") return LeagueExport(run);
  if (command == "import") return LeagueImport(run);
  if (command == "status") return LeagueStatus(run);
  // Check is the one name left, since HelpOf let only the five known commands through. A command
  // added to kHelp without its own branch above would run this one.
  return LeagueCheck(run);
}
