// The league's texts, parsed strictly: every packet comes from a peer nobody here controls, and
// the settings and the roster are edited by hand.
#include "league/leaguedata.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

namespace {

// [SECTION] Small parsers
// A decimal number of digits only (no sign, no leading zero but "0"), at most `max`.
bool ParseNumber(std::string_view s, uint64_t max, uint64_t& out) {
  // Each number has just one accepted spelling: "7" passes, "07" and "+7" do not. Twenty digits
  // are the longest a 64-bit value can have; from_chars reports the ones that still overflow.
  if (s.empty() || s.size() > 20 || (s.size() > 1 && s[0] == '0')) return false;
  uint64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end pointer must reach the end of the text, since from_chars stops without an error at the
  // first character that is no digit ("12x" would give 12). `out` keeps its old value on failure.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > max) return false;
  out = v;
  return true;
}

bool ParseU32(std::string_view s, uint32_t max, uint32_t& out) {
  uint64_t v = 0;
  if (!ParseNumber(s, max, v)) return false;
  // The cast loses nothing: `max` is itself a 32-bit value and v is not above it.
  out = static_cast<uint32_t>(v);
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The next word of `s` (blank-separated), taken off its front.
std::string_view NextWord(std::string_view& s) {
  // Works on the caller's view: "name  North Star" returns "name" and leaves "North Star", inner
  // blanks kept. With nothing left it returns an empty word, which the callers' number, address
  // and key parsers refuse.
  s = Trim(s);
  size_t end = 0;
  while (end < s.size() && s[end] != ' ' && s[end] != '\t') ++end;
  const std::string_view w = s.substr(0, end);
  s = Trim(s.substr(end));
  return w;
}

// The lines of a text (LF or CR LF ends); a last line without its end counts.
std::vector<std::string_view> Lines(std::string_view text) {
  // The lines are views into `text`, so its bytes must outlive them. An empty text gives no line,
  // and the end of the last line does not start another one.
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    pos = end + 1;
  }
  return out;
}

std::string Hex(std::string_view bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  // The bytes are taken as unsigned because a negative char would index in front of the digit
  // table.
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool Unhex(std::string_view hex, size_t bytes, std::string& out) {
  if (hex.size() != bytes * 2) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    const auto r = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
    // Both characters of a pair must be used up: in "1g" from_chars reads the 1 and reports
    // success. Capital and small digits are both taken. On a failure `out` may hold the pairs read
    // so far.
    if (r.ec != std::errc() || r.ptr != hex.data() + i + 2) return false;
    out += static_cast<char>(v);
  }
  return true;
}

bool HasControl(std::string_view s) {
  // The cast makes bytes from 128 up count as text even where char is signed, so accented letters
  // pass. A tab is a control byte here.
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

// These first lines are compared whole, version number included, so changing one makes the files
// and packets already written unreadable.
const char* kPacketMagic = "VOLTARI LEAGUE PACKET 1";
const char* kTableMagic = "VOLTARI LEAGUE TABLE 1";

// A result line's words after its keyword: score, date, and the name to the end of the line.
bool ParseResultWords(std::string_view rest, LeagueResult& r) {
  // The first two blanks end the score and the date; what follows is the name with its own blanks:
  // "7 1995-03-02 Ann Lee" gives 7, the date and "Ann Lee". A doubled blank after the score makes
  // the date empty and the line is refused. On failure `r` may be half filled, so callers drop it.
  const size_t a = rest.find(' ');
  if (a == std::string_view::npos) return false;
  const size_t b = rest.find(' ', a + 1);
  if (b == std::string_view::npos) return false;
  if (!ParseU32(rest.substr(0, a), kScoreMax, r.score)) return false;
  r.date = std::string(rest.substr(a + 1, b - a - 1));
  r.name = std::string(rest.substr(b + 1));
  return IsIsoDate(r.date) && NameIsClean(r.name);
}

std::string ResultLine(const LeagueResult& r) {
  // The name comes last because it is the one field that may hold blanks. It is not checked here:
  // a line end in it would split the line, so it must already satisfy NameIsClean.
  return "result " + std::to_string(r.score) + " " + r.date + " " + r.name + "\n";
}

}  // namespace

// [SECTION] Addresses
bool ParseFtnAddress(std::string_view text, FtnAddress& out) {
  // Filled aside and copied at the end, so `out` is unchanged when the text is refused.
  // "2:5/10.3@net" gives zone 2, net 5, node 10, point 3 and domain "net".
  FtnAddress a;
  const size_t at = text.find('@');
  // The domain is cut off first, so the searches below see the numbers only.
  if (at != std::string_view::npos) {
    a.domain = std::string(text.substr(at + 1));
    if (a.domain.empty() || a.domain.size() > 8 || !std::all_of(a.domain.begin(), a.domain.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c));
        }))
      return false;
    text = text.substr(0, at);
  }
  const size_t colon = text.find(':');
  const size_t slash = text.find('/');
  // The slash must follow the colon, or the length slash - colon - 1 below would wrap round to a
  // huge value. A second colon or slash ends up inside a number, which ParseU32 refuses.
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) return false;
  std::string_view nodePart = text.substr(slash + 1);
  const size_t dot = nodePart.find('.');
  if (dot != std::string_view::npos) {
    if (!ParseU32(nodePart.substr(dot + 1), 65535, a.point)) return false;
    nodePart = nodePart.substr(0, dot);
  }
  if (!ParseU32(text.substr(0, colon), 4095, a.zone) || a.zone == 0) return false;
  if (!ParseU32(text.substr(colon + 1, slash - colon - 1), 65535, a.net)) return false;
  if (!ParseU32(nodePart, 65535, a.node)) return false;
  out = a;
  return true;
}

std::string FtnAddressText(const FtnAddress& a) {
  std::string s = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  // A point of 0 is the same as no point and is left out, so "2:5/10.0" and "2:5/10" give one
  // text. ParseRoster relies on this when it compares addresses.
  if (a.point != 0) s += "." + std::to_string(a.point);
  if (!a.domain.empty()) s += "@" + a.domain;
  return s;
}

// [SECTION] The league file
LeagueConfig ParseLeagueConfig(std::string_view text, std::vector<LineFault>& faults) {
  // Reading goes on after a fault, so one run reports the faults of the whole file. The settings
  // are returned in either case; an empty `faults` is what tells that they can be used.
  LeagueConfig c;
  std::set<std::string> seen;
  const std::vector<std::string_view> lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Lines count from 1; number 0 is kept for the faults below that concern the file as a whole.
    const int n = static_cast<int>(i + 1);
    std::string_view rest = Trim(lines[i]);
    if (rest.empty() || rest[0] == '#') continue;
    // The ends are already trimmed, so this finds control bytes inside the line, a tab between the
    // setting and its value included.
    if (HasControl(rest)) {
      faults.push_back({n, "a control character in the line"});
      continue;
    }
    // The order matters: NextWord takes the key off `rest`, and what it leaves is the value.
    const std::string key(NextWord(rest));
    const std::string value(rest);
    // "inbound" may be repeated, each line adding a folder. Other keys are noted before their
    // value is looked at, so a second line is refused even when the first was faulty.
    if (key != "inbound" && !seen.insert(key).second) {
      faults.push_back({n, "\"" + key + "\" is given a second time"});
      continue;
    }
    // For settings that are plain text: an empty value is reported and leaves the field as it was.
    // The name hides the parameter `text`, which has been split into lines by now.
    auto text = [&](std::string& field) {
      if (value.empty())
        faults.push_back({n, "\"" + key + "\" needs a value"});
      else
        field = value;
    };
    if (key == "board") {
      // The zero test is needed besides the parser, which accepts "0".
      if (!ParseU32(value, kBoardMax, c.board) || c.board == 0)
        faults.push_back({n, "the board number must be 1 to 4095"});
    } else if (key == "league") {
      if (!ParseU32(value, 999999, c.league) || c.league == 0)
        faults.push_back({n, "the league number must be 1 to 999999"});
    } else if (key == "address") {
      if (!ParseFtnAddress(value, c.address)) faults.push_back({n, "not an FTN address (zone:net/node[.point])"});
    } else if (key == "inbound") {
      if (value.empty())
        faults.push_back({n, "\"inbound\" needs a folder"});
      else
        c.inbound.push_back(value);
    } else if (key == "outbound") {
      text(c.outbound);
    } else if (key == "outbound-zone") {
      if (!ParseU32(value, 4095, c.outboundZone) || c.outboundZone == 0)
        faults.push_back({n, "the outbound's zone must be 1 to 4095"});
    } else if (key == "flavour") {
      // Names match in small letters only; another word is reported and leaves the flavour
      // unchanged.
      static const std::pair<const char*, Flavour> kFlavours[] = {{"normal", Flavour::Normal},
                                                                  {"crash", Flavour::Crash},
                                                                  {"direct", Flavour::Direct},
                                                                  {"hold", Flavour::Hold},
                                                                  {"immediate", Flavour::Immediate}};
      bool found = false;
      for (const auto& [name, f] : kFlavours) {
        if (value == name) {
          c.flavour = f;
          found = true;
        }
      }
      if (!found) faults.push_back({n, "the flavour is one of normal, crash, direct, hold, immediate"});
    } else if (key == "box") {
      text(c.box);
    } else if (key == "name") {
      if (!NameIsClean(value))
        faults.push_back({n, "the name must be 1 to 60 characters"});
      else
        c.name = value;
    } else if (key == "roster") {
      text(c.roster);
    } else if (key == "table") {
      text(c.table);
    } else if (key == "bulletin") {
      text(c.bulletin);
    } else if (key == "color-bulletin") {
      text(c.colorBulletin);
    } else if (key == "score-file") {
      text(c.scoreFile);
    } else if (key == "log") {
      text(c.log);
    } else if (key == "quarantine") {
      text(c.quarantine);
    } else if (key == "spool") {
      text(c.spool);
    } else if (key == "key") {
      text(c.key);
    } else {
      faults.push_back({n, "unknown setting \"" + key + "\""});
    }
  }
  // A "board" line with a bad value was reported at its own line and is in `seen`, so it is not
  // reported as absent too. The same holds for the league and the address.
  if (c.board == 0 && !seen.count("board")) faults.push_back({0, "no \"board\" line"});
  if (c.league == 0 && !seen.count("league")) faults.push_back({0, "no \"league\" line"});
  if (!seen.count("address")) faults.push_back({0, "no \"address\" line"});
  // These tests look at the fields, not at `seen`: exactly one of "outbound" and "box" must hold a
  // value by now, whatever order the lines came in.
  if (!c.outbound.empty() && !c.box.empty()) faults.push_back({0, "\"outbound\" and \"box\" cannot both be given"});
  if (c.outbound.empty() && c.box.empty()) faults.push_back({0, "no \"outbound\" or \"box\" line"});
  if (c.inbound.empty()) faults.push_back({0, "no \"inbound\" line"});
  return c;
}

// [SECTION] The roster
std::vector<RosterBoard> ParseRoster(std::string_view text, std::vector<LineFault>& faults) {
  std::vector<RosterBoard> out;
  const std::vector<std::string_view> lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int n = static_cast<int>(i + 1);
    std::string_view rest = Trim(lines[i]);
    if (rest.empty() || rest[0] == '#') continue;
    RosterBoard b;
    // The three calls must stay in this order, as each takes the next word off `rest`; the
    // remainder is the name, blanks included. An absent word comes out empty and fails its check
    // below.
    const std::string_view number = NextWord(rest);
    const std::string_view address = NextWord(rest);
    const std::string_view key = NextWord(rest);
    b.name = std::string(rest);
    // A line reports its first fault only and is left out, while the other lines still count.
    if (!ParseU32(number, kBoardMax, b.number) || b.number == 0) {
      faults.push_back({n, "the board number must be 1 to 4095"});
    } else if (!ParseFtnAddress(address, b.address)) {
      faults.push_back({n, "not an FTN address (zone:net/node[.point])"});
    } else if (!Unhex(key, 32, b.publicKey)) {
      faults.push_back({n, "the public key must be 64 hex digits"});
    } else if (!NameIsClean(b.name)) {
      faults.push_back({n, "the board's name must be 1 to 60 characters, no control characters"});
    } else {
      // Number, address and key must each belong to one board. The first line keeps them and the
      // later one is dropped. Keys are compared as their 32 bytes, so the case of the hex digits
      // makes no difference. Lines refused above are not in `out` and block nothing.
      bool repeated = false;
      for (const RosterBoard& o : out) {
        if (o.number == b.number || FtnAddressText(o.address) == FtnAddressText(b.address) ||
            o.publicKey == b.publicKey) {
          faults.push_back({n, "board " + std::to_string(o.number) + " has this number, address or key already"});
          repeated = true;
          break;
        }
      }
      if (!repeated) out.push_back(std::move(b));
    }
  }
  return out;
}

std::string RosterLine(const RosterBoard& b) {
  // The fields in the order ParseRoster takes them off, without a line end, which the caller has
  // to add.
  return std::to_string(b.number) + " " + FtnAddressText(b.address) + " " + Hex(b.publicKey) + " " + b.name;
}

const RosterBoard* FindBoard(const std::vector<RosterBoard>& roster, uint32_t number) {
  for (const RosterBoard& b : roster) {
    // The pointer leads into the caller's vector and holds only until that vector changes or goes
    // away. Null means the number is not listed.
    if (b.number == number) return &b;
  }
  return nullptr;
}

// [SECTION] Packets
std::string PacketFileName(uint32_t board, uint64_t sequence) {
  char buf[16];
  // Three hex digits of board and five of sequence fill the eight characters of the name: board
  // 10, sequence 300 gives "00A0012C.VLP". Only the low 20 bits of the sequence fit, so sequence
  // 1048577 gets the name of sequence 1 again; the full number is in the body.
  std::snprintf(buf, sizeof buf, "%03X%05X.VLP", board & 0xfff, static_cast<unsigned>(sequence & 0xfffff));
  return buf;
}

std::string PacketBody(const Packet& p) {
  // ParsePacketBody finds the first six lines by position, so their order here is part of the
  // format.
  std::string s = std::string(kPacketMagic) + "\n";
  s += "league " + std::to_string(p.league) + "\n";
  s += "board " + std::to_string(p.board) + "\n";
  s += "sequence " + std::to_string(p.sequence) + "\n";
  s += "made " + IsoTime(p.made) + "\n";
  s += "file " + p.file + "\n";
  // The number of results is not limited here, but ParsePacketBody refuses a packet with more than
  // kPacketMaxResults.
  for (const LeagueResult& r : p.results) s += ResultLine(r);
  // The count lets the reader notice result lines that were lost on the way.
  s += "end " + std::to_string(p.results.size()) + "\n";
  return s;
}

std::string_view RefusalText(Refusal r) {
  // Without a default, a compiler that checks switches over enums can point out a reason that has
  // no text. The "?" answers a value outside the enum.
  switch (r) {
    case Refusal::None: return "good";
    case Refusal::Oversized: return "oversized";
    case Refusal::NotAPacket: return "not a league packet";
    case Refusal::Truncated: return "truncated";
    case Refusal::Malformed: return "malformed";
    case Refusal::OtherLeague: return "another league";
    case Refusal::UnknownBoard: return "board not on the roster";
    case Refusal::BadSignature: return "bad signature";
    case Refusal::FromTheFuture: return "made in the future";
    case Refusal::ControlBytes: return "control bytes in a field";
    case Refusal::PathInName: return "a path in the file name";
  }
  return "?";
}

Refusal SplitPacket(std::string_view bytes, PacketParts& parts) {
  // The size is tested first, so the searches and copies below work on a bounded text.
  // Refusal::None from this method means that the parts are in place; the signature is only
  // decoded here, not checked against the body.
  if (bytes.size() > kPacketMaxBytes) return Refusal::Oversized;
  const std::string magic = std::string(kPacketMagic) + "\n";
  if (!bytes.starts_with(magic)) {
    // A cut inside the first line is still our packet, cut short.
    return magic.starts_with(bytes) && !bytes.empty() ? Refusal::Truncated : Refusal::NotAPacket;
  }
  // The last line: "signature " and 128 hex digits, with its line end.
  constexpr std::string_view kSig = "\nsignature ";
  // The last match counts, so everything in front of it is body. `at` is the line end before the
  // word, and that line end belongs to the body, hence at + 1 below.
  const size_t at = bytes.rfind(kSig);
  if (at == std::string_view::npos || bytes.back() != '\n') return Refusal::Truncated;
  // The final line end is left off. kSig ends in a blank, so that line end must lie behind it and
  // the length cannot drop below zero.
  const std::string_view hex = bytes.substr(at + kSig.size(), bytes.size() - 1 - (at + kSig.size()));
  // Too few digits mean a cut; too many, or a character that is no hex digit, make Unhex fail and
  // the packet malformed.
  if (hex.size() < 128) return Refusal::Truncated;
  if (!Unhex(hex, 64, parts.signature)) return Refusal::Malformed;
  parts.body = bytes.substr(0, at + 1);
  // The body's last line is "end N".
  const size_t lastStart = parts.body.rfind('\n', parts.body.size() - 2);
  // The search started in front of the body's own last line end and so found the start of its last
  // line. When the first line is all there is, nothing is found and the packet counts as
  // truncated.
  if (lastStart == std::string_view::npos || !parts.body.substr(lastStart + 1).starts_with("end "))
    return Refusal::Truncated;
  return Refusal::None;
}

Refusal ParsePacketBody(std::string_view body, Packet& out, std::string& detail) {
  // `out` is written only after the last check has passed. On a refusal `detail` names the line,
  // except for a body whose last line has no end.
  Packet p;
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < body.size()) {
    const size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) return Refusal::Truncated;
    // Split here and not with Lines, which would drop a CR: this way a body with CR LF ends is
    // refused for its control bytes.
    lines.push_back(body.substr(pos, end - pos));
    pos = end + 1;
  }
  // Line i must be the word, one blank and the value. The value can be empty and is left to its
  // parser. An index past the last line simply fails, so the checks below need no count of lines.
  auto at = [&](size_t i, std::string_view word, std::string_view& value) {
    if (i >= lines.size() || !lines[i].starts_with(word) || lines[i].size() <= word.size() ||
        lines[i][word.size()] != ' ')
      return false;
    value = lines[i].substr(word.size() + 1);
    return true;
  };
  // The whole body is searched before any field is read, so a control byte is reported as such and
  // not as a malformed field.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (HasControl(lines[i])) {
      detail = "line " + std::to_string(i + 1);
      return Refusal::ControlBytes;
    }
  }
  std::string_view v;
  auto bad = [&](size_t i) {
    detail = "line " + std::to_string(i + 1);
    return Refusal::Malformed;
  };
  if (lines.empty() || lines[0] != kPacketMagic) return bad(0);
  if (!at(1, "league", v) || !ParseU32(v, 999999, p.league)) return bad(1);
  if (!at(2, "board", v) || !ParseU32(v, kBoardMax, p.board) || p.board == 0) return bad(2);
  // The upper bound is the largest signed 64-bit number, so a sequence also fits in an int64_t.
  if (!at(3, "sequence", v) || !ParseNumber(v, UINT64_MAX / 2, p.sequence) || p.sequence == 0) return bad(3);
  if (!at(4, "made", v) || !ParseIsoTime(v, p.made)) return bad(4);
  if (!at(5, "file", v)) return bad(5);
  p.file = std::string(v);
  // The 8.3 form has no room for a slash, a drive colon or "..", so the name cannot lead to
  // another folder.
  if (!IsPlain83(p.file)) {
    detail = "line 6";
    return Refusal::PathInName;
  }
  size_t i = 6;
  for (; i < lines.size() && lines[i].starts_with("result "); ++i) {
    // Tested before the line is read, so the list cannot grow beyond kPacketMaxResults.
    if (p.results.size() >= kPacketMaxResults) return bad(i);
    LeagueResult r;
    if (!ParseResultWords(lines[i].substr(7), r)) return bad(i);
    p.results.push_back(std::move(r));
  }
  uint64_t count = 0;
  // "end" must also be the last line. When the lines ran out before it, `at` fails on the index.
  if (!at(i, "end", v) || !ParseNumber(v, kPacketMaxResults, count) || i + 1 != lines.size()) return bad(i);
  if (count != p.results.size()) {
    detail = "line " + std::to_string(i + 1) + ": " + std::to_string(count) + " results announced";
    return Refusal::Truncated;
  }
  out = std::move(p);
  return Refusal::None;
}

bool ParsePacketHeader(std::string_view body, uint32_t& league, uint32_t& board) {
  // The first three lines take at most 24 + 14 + 11 = 49 bytes, so 200 are plenty and a long body
  // is not split for nothing. The first line is not compared, and `league` may already be set when
  // the answer is false.
  const std::vector<std::string_view> lines = Lines(body.substr(0, 200));
  return lines.size() >= 3 && lines[1].starts_with("league ") && ParseU32(lines[1].substr(7), 999999, league) &&
         lines[2].starts_with("board ") && ParseU32(lines[2].substr(6), kBoardMax, board) && board != 0;
}

// The limit counts bytes. As line ends are control bytes, an accepted name stays on its own line
// in packets, tables and rosters.
bool NameIsClean(std::string_view name) { return !name.empty() && name.size() <= kNameMaxBytes && !HasControl(name); }

bool IsPlain83(std::string_view name) {
  const size_t dot = name.find('.');
  // One to eight characters, a dot and one to three more are required: "SCORES.DAT" passes,
  // "SCORES" and "SCORES." do not.
  if (dot == std::string_view::npos || dot == 0 || dot > 8 || name.size() - dot - 1 > 3 || name.size() == dot + 1)
    return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // Only the first dot is passed over; a second one, as in "A.B.C", fails the next test.
    if (i == dot) continue;
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

// [SECTION] Times
std::string IsoTime(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  // UTC, as the closing Z says, so boards in different time zones write the same text for one
  // moment.
  gmtime_r(&tt, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool ParseIsoTime(std::string_view text, int64_t& t) {
  // The length is tested first because the fixed positions read below depend on it. IsIsoDate also
  // proves that the date's digits are digits, so the stoi calls further down cannot throw.
  if (text.size() != 20 || text[10] != 'T' || text[19] != 'Z' || !IsIsoDate(text.substr(0, 10))) return false;
  uint32_t h = 0, m = 0, s = 0;
  if (text[13] != ':' || text[16] != ':') return false;
  auto two = [&](size_t at, uint32_t max, uint32_t& v) {
    return std::isdigit(static_cast<unsigned char>(text[at])) &&
           std::isdigit(static_cast<unsigned char>(text[at + 1])) &&
           (v = static_cast<uint32_t>((text[at] - '0') * 10 + (text[at + 1] - '0'))) <= max;
  };
  // Seconds end at 59, so a leap second written as 60 is refused.
  if (!two(11, 23, h) || !two(14, 59, m) || !two(17, 59, s)) return false;
  struct tm tm {};
  tm.tm_year = std::stoi(std::string(text.substr(0, 4))) - 1900;
  tm.tm_mon = std::stoi(std::string(text.substr(5, 2))) - 1;
  tm.tm_mday = std::stoi(std::string(text.substr(8, 2)));
  tm.tm_hour = static_cast<int>(h);
  tm.tm_min = static_cast<int>(m);
  tm.tm_sec = static_cast<int>(s);
  // timegm reads the fields as UTC and so undoes the gmtime_r of IsoTime; mktime would shift the
  // result by the local time zone.
  t = static_cast<int64_t>(timegm(&tm));
  return true;
}

bool IsIsoDate(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(d[i]))) return false;
  }
  const int y = std::stoi(std::string(d.substr(0, 4)));
  const int m = std::stoi(std::string(d.substr(5, 2)));
  const int day = std::stoi(std::string(d.substr(8, 2)));
  // February has 29 days here; the leap year test at the end takes the 29th away in other years.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it serves as an index into kDays.
  if (y < 1980 || m < 1 || m > 12 || day < 1 || day > kDays[m - 1]) return false;
  // 2000 is a leap year and 2100 is not, so February 29 of 2100 is refused.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return !(m == 2 && day == 29 && !leap);
}

std::string IsoDateFromScoreDate(std::string_view d) {
  // Turns mm-dd-yyyy round: "03-02-1995" becomes "1995-03-02".
  if (d.size() == 10 && d[2] == '-' && d[5] == '-') {
    const std::string iso =
        std::string(d.substr(6, 4)) + "-" + std::string(d.substr(0, 2)) + "-" + std::string(d.substr(3, 2));
    if (IsIsoDate(iso)) return iso;
  }
  // A date that cannot be read becomes the earliest one IsIsoDate accepts, so the result can
  // always go into a result line.
  return "1980-01-01";
}

// [SECTION] The league table
std::string FormatLeagueTable(const LeagueTable& t) {
  std::string s = std::string(kTableMagic) + "\n";
  s += "league " + std::to_string(t.league) + "\n";
  for (const auto& [number, b] : t.boards) {
    s += "board " + std::to_string(number) + " " + std::to_string(b.sequence) + " " + IsoTime(b.made) + "\n";
    // A result line does not name its board; it belongs to the "board" line above it, so the two
    // must stay together.
    for (const LeagueResult& r : b.results) s += ResultLine(r);
  }
  s += "end\n";
  return s;
}

bool ParseLeagueTable(std::string_view text, LeagueTable& out, std::string& detail) {
  LeagueTable t;
  const std::vector<std::string_view> lines = Lines(text);
  auto bad = [&](size_t i) {
    detail = "line " + std::to_string(i + 1);
    return false;
  };
  // The shortest table has three lines: the first line, the league and "end".
  if (lines.size() < 3 || lines[0] != kTableMagic) return bad(0);
  if (!lines[1].starts_with("league ") || !ParseU32(lines[1].substr(7), 999999, t.league)) return bad(1);
  // The board whose results are being read. It is null until the first "board" line, so a result
  // in front of that is refused.
  BoardState* current = nullptr;
  for (size_t i = 2; i < lines.size(); ++i) {
    std::string_view rest = lines[i];
    if (rest == "end") {
      // "end" must be the last line and have its own line end, so a file cut even one byte short
      // is noticed. `out` changes only here.
      if (i + 1 != lines.size() || text.back() != '\n') return bad(i);
      out = std::move(t);
      return true;
    }
    const std::string_view word = NextWord(rest);
    if (word == "board") {
      uint32_t number = 0;
      BoardState b;
      const std::string_view n = NextWord(rest);
      const std::string_view seq = NextWord(rest);
      // After the two words `rest` is the time. A board listed twice is refused, as its second
      // line would replace the results already read. Sequence 0 is accepted here, unlike in a
      // packet.
      if (!ParseU32(n, kBoardMax, number) || number == 0 || !ParseNumber(seq, UINT64_MAX / 2, b.sequence) ||
          !ParseIsoTime(rest, b.made) || t.boards.count(number))
        return bad(i);
      current = &(t.boards[number] = std::move(b));
    } else if (word == "result" && current && lines[i].size() > 7) {
      LeagueResult r;
      // Read from the whole line and not from `rest`, whose outer blanks NextWord has trimmed: a
      // name keeps a blank at its end. The length test above keeps the offset of 7 within the
      // line.
      if (!ParseResultWords(lines[i].substr(7), r)) return bad(i);
      current->results.push_back(std::move(r));
    } else {
      return bad(i);
    }
  }
  // Getting here means every line was good but "end" never came.
  detail = "no end line (the table is cut short)";
  return false;
}
