// The drop-file reader: the file named by dropFilePath, read by its name's format.
#include "door/dropfile.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "door/errortrap.h"
#include "door/libtext.h"
#include "door/owntexts.h"
#include "door/session.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "util/rt_error.h"
#include "util/strutil.h"

namespace {

// [SECTION] Constants

constexpr int32_t kLocBinaryRead = 60300;
constexpr int32_t kLocBinaryRate = 60301;
constexpr int32_t kLocBinaryMinutes = 60302;
constexpr int32_t kLocBinaryNode = 60303;
constexpr int32_t kLocBinaryPort = 60304;
constexpr int32_t kLocTextOpen = 60310;
constexpr int32_t kLocOtherOpen = 60311;
constexpr int32_t kLocPort = 60320;
constexpr int32_t kLocNode = 60321;
constexpr int32_t kLocTime = 60322;
constexpr int32_t kLocRate = 60323;
constexpr int32_t kLocAnsi = 60324;
constexpr int32_t kLocMarker = 60325;
constexpr int32_t kLocNodeFromName = 60326;
constexpr int32_t kLocCommType = 60330;
constexpr int32_t kLocHandle = 60331;
constexpr int32_t kLocNoHandle = 60332;

// PCBoard's files are 128 bytes (v14) or a little more (v15 with its conference bitmaps);
// nothing past offset 125 is read, so a large file is not taken whole into memory.
constexpr size_t kBinaryReadLimit = 4096;

// Lines of DOOR.SYS's long form, the one that holds the caller's handle.
constexpr int32_t kDoorSysLongFormLines = 52;

enum class DropFormat { Binary, DoorSys, CallInfo, SfDoors, UserInfo, TriBbs, Chain, DorInfo, Jumper, Door32, Other };

// [SECTION] Name and format

void SplitDropFilePath() {
  const std::string& path = door.dropFilePath;
  // The last directory separator: "\" as on DOS, and "/" as on the platform underneath.
  const int16_t slash = std::max(RINSTR(path, "\\"), RINSTR(path, "/"));
  size_t cut = 0;
  if (slash > 0) {
    cut = static_cast<size_t>(slash);
  } else {
    const size_t colon = path.find(':');
    if (colon != std::string::npos) cut = colon + 1;
  }
  door.dropFileDir = path.substr(0, cut);
  door.dropFileName = path.substr(cut);
}

// The names of the formats, tried in order; a pattern's "?" stands for any one character. The
// names are held in the rows rather than pointed at, as in the table of lines below: a table
// of pointers is relocated at every start, which costs each node a private page.
struct DropName {
  char name[13];
  bool pattern;
  DropFormat format;
};
constexpr DropName kDropNames[] = {
    {"PCBOARD.SYS", false, DropFormat::Binary},  {"AUNTIE.SYS", false, DropFormat::Binary},
    {"DOOR.SYS", false, DropFormat::DoorSys},    {"CALLINFO.BBS", false, DropFormat::CallInfo},
    {"SFDOORS.DAT", false, DropFormat::SfDoors}, {"USERINFO.DAT", false, DropFormat::UserInfo},
    {"TRIBBS.SYS", false, DropFormat::TriBbs},   {"CHAIN.TXT", false, DropFormat::Chain},
    {"DORINFO?.DEF", true, DropFormat::DorInfo}, {"JUMPER??.DAT", true, DropFormat::Jumper},
    {"DOOR32.SYS", false, DropFormat::Door32},
};

DropFormat ChooseFormat(const std::string& name) {
  for (const DropName& d : kDropNames) {
    if (d.pattern ? WildcardMatch(d.name, name) != 0 : name == d.name) return d.format;
  }
  return DropFormat::Other;
}

// [SECTION] Conversions

int32_t MinutesAsSeconds(const std::string& line) { return ToInt32(NumberFromText(line) * 60, kLocTime); }

int16_t FourthCharacter(const std::string& line) {
  return line.size() >= 4 ? TextToInt16(line.substr(3, 1), kLocPort) : 0;
}

int16_t FlagIfContains(const std::string& line, std::string_view what) {
  return line.find(what) != std::string::npos ? 1 : 0;
}

// [SECTION] No name

bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// A drop file whose name lines are there but blank names no caller: recorded, it would be a
// blank entry in the public table, or the sysop's.
void RefuseNoName(bool nameRead) {
  if (!nameRead || !IsBlank(door.callerName)) return;
  std::string message(kTextNoCallerName);
  ReplaceAll(message, "@OPTEXT@", door.dropFilePath);
  DoorFatal(message, door.dropFilePath);
}

// [SECTION] The binary format

// The bytes at offset..offset+length that the file holds (fewer, or none, past its end).
std::string Field(const std::string& bytes, size_t offset, size_t length) {
  if (offset >= bytes.size()) return std::string();
  return bytes.substr(offset, length);
}

void ReadBinaryDropFile(TextReader& reader) {
  const std::string bytes = TextReadBytes(reader, kBinaryReadLimit, kLocBinaryRead);
  const std::string graphics = Field(bytes, 11, 1);
  door.ansiEnabled = (graphics == "Y" || graphics == "R") ? 1 : 0;
  const int32_t rate = TextToInt32(Field(bytes, 18, 5), kLocBinaryRate);
  std::string name = Field(bytes, 84, 25);
  name.erase(name.find_last_not_of(' ') + 1);
  door.callerName = name;
  // The minutes and the node are binary: a file that ends before them cannot be read.
  if (bytes.size() < 111) RaiseError(kErrReadPastEnd, kLocBinaryMinutes);
  const auto lo = static_cast<unsigned char>(bytes[109]);
  const auto hi = static_cast<unsigned char>(bytes[110]);
  const auto minutes = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
  door.timeAllowedSecs = static_cast<int32_t>(minutes) * 60;
  if (bytes.size() < 112) RaiseError(kErrReadPastEnd, kLocBinaryNode);
  // A file cut before its fields is told as cut, above; a whole one with a blank name names no one.
  RefuseNoName(true);
  const auto node = static_cast<unsigned char>(bytes[111]);
  door.nodeNumber = node == ' ' ? 1 : node;
  door.comPort = TextToInt16(Field(bytes, 125, 1), kLocBinaryPort);
  if (rate == 0) door.comPort = 0;
}

// [SECTION] The line-numbered formats

// The values a format keeps while it reads and tests after its last line.
struct ReaderState {
  int32_t rate = 0;
  int16_t localMarker = 0;
  int16_t commType = 0;
  int32_t lines = 0;  // lines the file holds
  std::string realName;
  std::string alias;
  std::string sysopLine;   // DOOR.SYS's line 35: the sysop's name as the BBS knows it
  std::string handleLine;  // DOOR32.SYS's line 2 as written
  bool nameRead = false;   // a line that holds a name was there to read
};

// What a line of a line-numbered format gives the session.
enum class Take {
  PortFourthCharacter,  // the port: the fourth character ("COM2:" is 2)
  Port,                 // the port as a number
  Node,
  Name,
  NameSecondPart,  // the name so far, a blank and this line
  Seconds,         // the time allowed in seconds
  Minutes,         // the time allowed in minutes
  AnsiIfGraphics,  // ANSI when the line holds "GR" or "RIP"
  AnsiIfHolds,     // ANSI when the line holds the row's text
  AnsiNumber,      // ANSI as the number on the line
  AnsiAtLeastOne,  // ANSI when the number on the line is 1 or more
  LocalIfStarts,   // the local marker: the line starts with the row's text
  LocalNumber,     // the local marker as a number
  Rate,
  CommType,   // DOOR32.SYS's line type: 0 local, else remote
  Handle,     // DOOR32.SYS's descriptor, on a remote line
  RealName,   // the real name, where a format holds a handle beside it
  Alias,      // the handle the BBS knows the caller by
  SysopName,  // the sysop's name on the BBS
};

// One line of one format: its number (from 1), what it gives, and the text the test looks for.
struct DropLine {
  DropFormat format;
  int32_t line;
  Take take;
  char text[6] = "";
};

// Every line the door reads, by format and in line order.
constexpr DropLine kDropLines[] = {
    {DropFormat::DoorSys, 1, Take::PortFourthCharacter},
    {DropFormat::DoorSys, 4, Take::Node},
    {DropFormat::DoorSys, 10, Take::Name},
    {DropFormat::DoorSys, 18, Take::Seconds},
    {DropFormat::DoorSys, 20, Take::AnsiIfGraphics},
    {DropFormat::DoorSys, 35, Take::SysopName},
    {DropFormat::DoorSys, 36, Take::Alias},

    {DropFormat::CallInfo, 1, Take::Name},
    {DropFormat::CallInfo, 5, Take::Minutes},
    {DropFormat::CallInfo, 6, Take::AnsiIfHolds, "COLOR"},
    {DropFormat::CallInfo, 28, Take::LocalIfStarts, "LOCAL"},
    {DropFormat::CallInfo, 29, Take::PortFourthCharacter},
    {DropFormat::CallInfo, 35, Take::Node},

    {DropFormat::SfDoors, 2, Take::Name},
    {DropFormat::SfDoors, 5, Take::Rate},
    {DropFormat::SfDoors, 6, Take::Port},
    {DropFormat::SfDoors, 7, Take::Minutes},
    {DropFormat::SfDoors, 10, Take::AnsiIfHolds, "TRUE"},
    {DropFormat::SfDoors, 24, Take::Node},

    {DropFormat::UserInfo, 1, Take::Name},
    {DropFormat::UserInfo, 2, Take::Rate},
    {DropFormat::UserInfo, 4, Take::AnsiIfHolds, "Y"},
    {DropFormat::UserInfo, 8, Take::Minutes},
    {DropFormat::UserInfo, 15, Take::Alias},

    {DropFormat::TriBbs, 2, Take::Name},
    {DropFormat::TriBbs, 6, Take::AnsiIfHolds, "Y"},
    {DropFormat::TriBbs, 7, Take::Minutes},
    {DropFormat::TriBbs, 11, Take::Node},
    {DropFormat::TriBbs, 12, Take::Port},

    {DropFormat::Chain, 2, Take::Alias},
    {DropFormat::Chain, 3, Take::Name},
    {DropFormat::Chain, 14, Take::AnsiNumber},
    {DropFormat::Chain, 15, Take::LocalNumber},
    {DropFormat::Chain, 16, Take::Seconds},
    {DropFormat::Chain, 21, Take::Port},

    {DropFormat::DorInfo, 4, Take::PortFourthCharacter},
    {DropFormat::DorInfo, 5, Take::Rate},
    {DropFormat::DorInfo, 7, Take::Name},
    {DropFormat::DorInfo, 8, Take::NameSecondPart},
    {DropFormat::DorInfo, 10, Take::AnsiNumber},
    {DropFormat::DorInfo, 12, Take::Minutes},

    {DropFormat::Jumper, 3, Take::Name},
    {DropFormat::Jumper, 8, Take::Seconds},
    {DropFormat::Jumper, 9, Take::Port},
    {DropFormat::Jumper, 15, Take::AnsiIfHolds, "TRUE"},

    {DropFormat::Door32, 1, Take::CommType},
    {DropFormat::Door32, 2, Take::Handle},
    {DropFormat::Door32, 6, Take::RealName},
    {DropFormat::Door32, 7, Take::Alias},
    {DropFormat::Door32, 9, Take::Minutes},
    {DropFormat::Door32, 10, Take::AnsiAtLeastOne},
    {DropFormat::Door32, 11, Take::Node},
};

void Apply(const DropLine& row, const std::string& line, ReaderState& st) {
  switch (row.take) {
    case Take::PortFourthCharacter: door.comPort = FourthCharacter(line); break;
    case Take::Port: door.comPort = TextToInt16(line, kLocPort); break;
    case Take::Node: door.nodeNumber = TextToInt16(line, kLocNode); break;
    case Take::Name:
      door.callerName = line;
      st.nameRead = true;
      break;
    case Take::NameSecondPart: door.callerName = door.callerName + " " + line; break;
    case Take::Seconds: door.timeAllowedSecs = TextToInt32(line, kLocTime); break;
    case Take::Minutes: door.timeAllowedSecs = MinutesAsSeconds(line); break;
    case Take::AnsiIfGraphics: door.ansiEnabled = (FlagIfContains(line, "GR") | FlagIfContains(line, "RIP")); break;
    case Take::AnsiIfHolds: door.ansiEnabled = FlagIfContains(line, row.text); break;
    case Take::AnsiNumber: door.ansiEnabled = TextToInt16(line, kLocAnsi); break;
    case Take::AnsiAtLeastOne: door.ansiEnabled = TextToInt16(line, kLocAnsi) >= 1 ? 1 : 0; break;
    case Take::LocalIfStarts: st.localMarker = line.starts_with(row.text) ? 1 : 0; break;
    case Take::LocalNumber: st.localMarker = TextToInt16(line, kLocMarker); break;
    case Take::Rate: st.rate = TextToInt32(line, kLocRate); break;
    case Take::CommType:
      st.commType = TextToInt16(line, kLocCommType);
      door.comPort = st.commType == 0 ? 0 : 1;
      break;
    case Take::Handle:
      // A negative handle (ENiGMA writes -1) names no descriptor: an earlier one stays.
      st.handleLine = line;
      if (st.commType != 0) {
        const int32_t handle = TextToInt32(line, kLocHandle);
        if (handle >= 0) door.socketHandle = handle;
      }
      break;
    case Take::RealName:
      st.realName = line;
      st.nameRead = true;
      break;
    case Take::Alias: st.alias = line; break;
    case Take::SysopName: st.sysopLine = line; break;
  }
}

void TakeLine(DropFormat format, int32_t n, const std::string& line, ReaderState& st) {
  for (const DropLine& row : kDropLines) {
    if (row.format == format && row.line == n) Apply(row, line, st);
  }
}

// [SECTION] The caller's names

// The name without the blanks around it, upper-cased, for telling names apart.
std::string NameKey(std::string_view name) {
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return UpperCase(name.substr(first, name.find_last_not_of(' ') - first + 1));
}

// Whether an alias line names the caller. Several kinds of line name nobody, or somebody else:
// - blanks, or nothing: the caller has no handle;
// - a single character: RemoteAccess writes its sysop's alias on DOOR.SYS line 36, for every
//   caller alike, and a sysop's alias of "a" is met there; no caller is told apart by it;
// - the sysop's name (DOOR.SYS line 35, DOOR.CFG line 3, or the word SYSOP) for a caller of
//   another name: RemoteAccess's sysop without an alias of his own, or a file whose fields have
//   shifted. Taken as a handle, each would put every caller into one entry, or into the sysop's.
bool NamesTheCaller(const std::string& alias, const std::string& realName, const ReaderState& st) {
  const std::string key = NameKey(alias);
  if (key.empty()) return false;
  if (key == NameKey(realName)) return true;
  if (key == NameKey(st.sysopLine) || key == NameKey(door.sysopName) || key == kStartCallerName) return false;
  // A single character is taken only where the file names the caller in no other way.
  return key.size() >= 2 || IsBlank(realName);
}

// The name the public tables show: the handle the caller chose on the BBS where the file holds
// one, unless the sysop asked for real names (REALNAME); the real name is kept beside a handle,
// so the table can still find an entry recorded under it. A name of blanks is no name.
void TakeHandle(DropFormat format, const ReaderState& st) {
  // DOOR32.SYS's name is its real name line, as the other formats' name lines are theirs.
  if (format == DropFormat::Door32 && st.nameRead) door.callerName = st.realName;
  // DOOR.SYS's handle is line 36 of its 52-line form; the 31-line form ends before it, and what
  // some BBSes write after its last line (blank lines, comments) is no handle.
  if (format == DropFormat::DoorSys && st.lines < kDoorSysLongFormLines) return;
  if (!NamesTheCaller(st.alias, door.callerName, st)) return;
  const bool hasReal = !IsBlank(door.callerName);
  if (door.useRealName == 1 && hasReal) return;
  if (hasReal && NameKey(door.callerName) != NameKey(st.alias)) door.callerRealName = door.callerName;
  door.callerName = st.alias;
}

void ApplyEndRules(DropFormat format, const ReaderState& st) {
  const std::string& name = door.dropFileName;
  TakeHandle(format, st);
  RefuseNoName(st.nameRead);
  switch (format) {
    case DropFormat::CallInfo:
      if (st.localMarker == 1) door.comPort = 0;
      break;
    case DropFormat::SfDoors:
    case DropFormat::UserInfo:
      if (st.rate == 0) door.comPort = 0;
      break;
    case DropFormat::Chain:
      door.nodeNumber = 1;
      if (st.localMarker == 0) door.comPort = 0;
      break;
    case DropFormat::DorInfo:
      // The node is the one character before ".DEF".
      door.nodeNumber = TextToInt16(name.substr(name.size() - 5, 1), kLocNodeFromName);
      if (door.ansiEnabled > 1) door.ansiEnabled = 0;
      if (st.rate == 0) door.comPort = 0;
      break;
    case DropFormat::Jumper: {
      // The node is the two characters after "JUMPER".
      door.nodeNumber = TextToInt16(name.substr(6, 2), kLocNodeFromName);
      if (door.nodeNumber == 0) door.nodeNumber = 1;
      break;
    }
    case DropFormat::Door32:
      // A remote line with no descriptor to speak on cannot be opened; only FOSSIL, the line
      // on standard input and output, still gives the door its caller.
      if (door.comPort != 0 && door.socketHandle < 0 && door.useFossil == 0)
        RaiseErrorFor(kErrDeviceUnavailable, kLocNoHandle,
                      door.dropFileName + " says the line is remote (line 1: " + std::to_string(st.commType) +
                          ") but names no descriptor for it (line 2: \"" + st.handleLine +
                          "\"); give the BBS's descriptor with SOCKET:n, or FOSSIL for a line on standard input");
      break;
    default: break;
  }
}

void ReadTextDropFile(TextReader& reader, DropFormat format) {
  ReaderState st;
  std::string line;
  int32_t n = 0;
  while (TextReadLine(reader, line)) TakeLine(format, ++n, line, st);
  st.lines = n;
  ApplyEndRules(format, st);
}

}  // namespace

std::string ProperCase(std::string_view text) {
  std::string out = LowerCase(text);
  for (size_t i = 0; i < out.size(); ++i) {
    if (i == 0 || text[i - 1] == ' ') out[i] = UpperChar(out[i]);
  }
  return out;
}

std::string CallerNameShown(std::string_view name) {
  // A longer name would push the status line's title off the screen and the score past its column.
  const std::string cut = UpperCase(name.substr(0, std::min(name.size(), kCallerNameMax)));
  return door.mixedCase == 1 ? ProperCase(cut) : cut;
}

void ReadDropFile() {
  // The format is known by the name alone, so the file is opened once, for its reading.
  SplitDropFilePath();
  const DropFormat format = ChooseFormat(door.dropFileName);
  TextReader reader;
  const int32_t where = format == DropFormat::Binary  ? kLocBinaryRead
                        : format == DropFormat::Other ? kLocOtherOpen
                                                      : kLocTextOpen;
  // Opened by the name as the sysop wrote it, which is found as written in one call; the
  // upper-cased name, as DOS reads it, gives the format. A name set without its written
  // spelling (or another one since) is opened as it is.
  const bool written = UpperCase(door.dropFileWritten) == UpperCase(door.dropFilePath);
  RequireOpen(reader, written ? door.dropFileWritten : door.dropFilePath, where);
  if (format == DropFormat::Binary) {
    ReadBinaryDropFile(reader);
  } else if (format != DropFormat::Other) {
    ReadTextDropFile(reader, format);
  }
}
