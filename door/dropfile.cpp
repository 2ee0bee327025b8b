// The drop-file reader: the file named by dropFilePath, read by its name's format.
#include "door/dropfile.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "door/libtext.h"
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

enum class DropFormat {
  Binary, DoorSys, CallInfo, SfDoors, UserInfo, TriBbs, Chain, DorInfo, Jumper, Door32, Other
};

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

DropFormat ChooseFormat(const std::string& name) {
  if (name == "PCBOARD.SYS" || name == "AUNTIE.SYS") return DropFormat::Binary;
  if (name == "DOOR.SYS") return DropFormat::DoorSys;
  if (name == "CALLINFO.BBS") return DropFormat::CallInfo;
  if (name == "SFDOORS.DAT") return DropFormat::SfDoors;
  if (name == "USERINFO.DAT") return DropFormat::UserInfo;
  if (name == "TRIBBS.SYS") return DropFormat::TriBbs;
  if (name == "CHAIN.TXT") return DropFormat::Chain;
  if (WildcardMatch("DORINFO?.DEF", name) != 0) return DropFormat::DorInfo;
  if (WildcardMatch("JUMPER??.DAT", name) != 0) return DropFormat::Jumper;
  if (name == "DOOR32.SYS") return DropFormat::Door32;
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

// [SECTION] The binary format

// The bytes at offset..offset+length that the file holds (fewer, or none, past its end).
std::string Field(const std::string& bytes, size_t offset, size_t length) {
  if (offset >= bytes.size()) return std::string();
  return bytes.substr(offset, length);
}

void ReadBinaryDropFile() {
  const std::string bytes = ReadFileBytes(door.dropFilePath, kBinaryReadLimit, kLocBinaryRead);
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
  std::string realName;
  std::string alias;
};

void TakeLine(DropFormat format, int32_t n, const std::string& line, ReaderState& st) {
  switch (format) {
    case DropFormat::DoorSys:
      if (n == 1) door.comPort = FourthCharacter(line);
      if (n == 4) door.nodeNumber = TextToInt16(line, kLocNode);
      if (n == 10) door.callerName = line;
      if (n == 18) door.timeAllowedSecs = TextToInt32(line, kLocTime);
      if (n == 20) door.ansiEnabled = (FlagIfContains(line, "GR") | FlagIfContains(line, "RIP"));
      break;
    case DropFormat::CallInfo:
      if (n == 1) door.callerName = line;
      if (n == 5) door.timeAllowedSecs = MinutesAsSeconds(line);
      if (n == 6) door.ansiEnabled = FlagIfContains(line, "COLOR");
      if (n == 28) st.localMarker = line.starts_with("LOCAL") ? 1 : 0;
      if (n == 29) door.comPort = FourthCharacter(line);
      if (n == 35) door.nodeNumber = TextToInt16(line, kLocNode);
      break;
    case DropFormat::SfDoors:
      if (n == 2) door.callerName = line;
      if (n == 5) st.rate = TextToInt32(line, kLocRate);
      if (n == 6) door.comPort = TextToInt16(line, kLocPort);
      if (n == 7) door.timeAllowedSecs = MinutesAsSeconds(line);
      if (n == 10) door.ansiEnabled = FlagIfContains(line, "TRUE");
      if (n == 24) door.nodeNumber = TextToInt16(line, kLocNode);
      break;
    case DropFormat::UserInfo:
      if (n == 1) door.callerName = line;
      if (n == 2) st.rate = TextToInt32(line, kLocRate);
      if (n == 4) door.ansiEnabled = FlagIfContains(line, "Y");
      if (n == 8) door.timeAllowedSecs = MinutesAsSeconds(line);
      break;
    case DropFormat::TriBbs:
      if (n == 2) door.callerName = line;
      if (n == 6) door.ansiEnabled = FlagIfContains(line, "Y");
      if (n == 7) door.timeAllowedSecs = MinutesAsSeconds(line);
      if (n == 11) door.nodeNumber = TextToInt16(line, kLocNode);
      if (n == 12) door.comPort = TextToInt16(line, kLocPort);
      break;
    case DropFormat::Chain:
      if (n == 3) door.callerName = line;
      if (n == 14) door.ansiEnabled = TextToInt16(line, kLocAnsi);
      if (n == 15) st.localMarker = TextToInt16(line, kLocMarker);
      if (n == 16) door.timeAllowedSecs = TextToInt32(line, kLocTime);
      if (n == 21) door.comPort = TextToInt16(line, kLocPort);
      break;
    case DropFormat::DorInfo:
      if (n == 4) door.comPort = FourthCharacter(line);
      if (n == 5) st.rate = TextToInt32(line, kLocRate);
      if (n == 7) door.callerName = line;
      if (n == 8) door.callerName = door.callerName + " " + line;
      if (n == 10) door.ansiEnabled = TextToInt16(line, kLocAnsi);
      if (n == 12) door.timeAllowedSecs = MinutesAsSeconds(line);
      break;
    case DropFormat::Jumper:
      if (n == 3) door.callerName = line;
      if (n == 8) door.timeAllowedSecs = TextToInt32(line, kLocTime);
      if (n == 9) door.comPort = TextToInt16(line, kLocPort);
      if (n == 15) door.ansiEnabled = FlagIfContains(line, "TRUE");
      break;
    case DropFormat::Door32:
      if (n == 1) {
        st.commType = TextToInt16(line, kLocCommType);
        door.comPort = st.commType == 0 ? 0 : 1;
      }
      // A negative handle (ENiGMA writes -1) names no descriptor: an earlier one stays.
      if (n == 2 && st.commType != 0) {
        const int32_t handle = TextToInt32(line, kLocHandle);
        if (handle >= 0) door.socketHandle = handle;
      }
      if (n == 6) st.realName = line;
      if (n == 7) st.alias = line;
      if (n == 9) door.timeAllowedSecs = MinutesAsSeconds(line);
      if (n == 10) door.ansiEnabled = TextToInt16(line, kLocAnsi) >= 1 ? 1 : 0;
      if (n == 11) door.nodeNumber = TextToInt16(line, kLocNode);
      break;
    case DropFormat::Binary:
    case DropFormat::Other:
      break;
  }
}

void ApplyEndRules(DropFormat format, const ReaderState& st) {
  const std::string& name = door.dropFileName;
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
      // The alias, since the bulletins are public; the real name only when there is none.
      if (!st.alias.empty())
        door.callerName = st.alias;
      else if (!st.realName.empty())
        door.callerName = st.realName;
      // A remote line with no descriptor to speak on cannot be opened; only FOSSIL, the line
      // on standard input and output, still gives the door its caller.
      if (door.comPort != 0 && door.socketHandle < 0 && door.useFossil == 0)
        RaiseError(kErrDeviceUnavailable, kLocNoHandle);
      break;
    default:
      break;
  }
}

void ReadTextDropFile(DropFormat format) {
  TextReader reader;
  TextOpen(reader, door.dropFilePath, kLocTextOpen);
  ReaderState st;
  std::string line;
  int32_t n = 0;
  while (TextReadLine(reader, line)) TakeLine(format, ++n, line, st);
  ApplyEndRules(format, st);
}

}  // namespace

void ReadDropFile() {
  RequireFile(door.dropFilePath);
  SplitDropFilePath();
  const DropFormat format = ChooseFormat(door.dropFileName);
  if (format == DropFormat::Binary) {
    ReadBinaryDropFile();
  } else if (format == DropFormat::Other) {
    TextReader reader;
    TextOpen(reader, door.dropFilePath, kLocOtherOpen);
  } else {
    ReadTextDropFile(format);
  }
}
