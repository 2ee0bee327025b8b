// DOOR32.SYS as the BBS packages write it (Mystic, Talisman, WWIV, ENiGMA, each with its
// quirks), the SOCKET: and UTF8 words, and what kind of line an inherited descriptor makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "door/dropfile.h"
#include "door/session.h"
#include "door/startup.h"
#include "testkit/launcher.h"
#include "platform/comm.h"
#include "testkit/test_support.h"
#include "util/rt_error.h"

namespace {

// [SECTION] Drop files

std::string Joined(const std::vector<std::string>& lines, const std::string& eol, bool finalEol) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || finalEol) out += eol;
  }
  return out;
}

// Mystic on a socket door: CR LF, the telnet type and the socket it duplicated for the door.
const std::string kMystic = Joined(
    {"2", "5", "38400", "Mystic 1.12 A48", "12", "Helga Brandt", "NightOwl", "20", "58", "1", "3"}, "\r\n", true);
// Mystic's documentation example: a local login on the sysop's console.
const std::string kMysticLocal =
    Joined({"0", "0", "38400", "Mystic 1.07", "1", "Ilse Vogt", "ivogt", "255", "58", "1", "1"}, "\r\n", true);
// Talisman: LF alone, no line end after the last line, node 0.
const std::string kTalisman =
    Joined({"2", "8", "38400", "Talisman v0.37-dev", "3", "Marek Lind", "Quasar", "10", "90", "1", "0"}, "\n", false);
// WWIV: line 9 holds seconds (60 minutes written as 3600).
const std::string kWwiv =
    Joined({"2", "7", "57600", "WWIV", "4", "Rosa Delgado", "GREY FOX", "30", "3600", "1", "2"}, "\r\n", true);
// ENiGMA: no handle (-1) and a constant 546 minutes.
const std::string kEnigma =
    Joined({"2", "-1", "57600", "ENiGMA 1/2 BBS", "1", "Tomas Ruiz", "tomcat", "10", "546", "1", "1"}, "\n", true);
// A serial door: the BBS hands over the tty it has open.
const std::string kSerial =
    Joined({"1", "4", "19200", "Test BBS", "2", "Aino Aalto", "aino", "50", "45", "0", "2"}, "\r\n", true);
const std::string kNoAlias =
    Joined({"2", "6", "38400", "Test BBS", "2", "Petra Novak", "", "20", "30", "2", "1"}, "\r\n", true);
const std::string kBlankAlias =
    Joined({"2", "6", "38400", "Test BBS", "2", "Petra Novak", "   ", "20", "30", "3", "1"}, "\r\n", true);
const std::string kOneLetterAliasOnly =
    Joined({"2", "6", "38400", "Test BBS", "2", "", "Q", "20", "30", "3", "1"}, "\r\n", true);
const std::string kAliasOnly =
    Joined({"2", "6", "38400", "Test BBS", "2", "", "Zzzzrrr", "20", "30", "3", "1"}, "\r\n", true);
const std::string kAscii = Joined({"2", "6", "38400", "Test BBS", "2", "Jo", "jo", "20", "30", "0", "1"}, "\r\n", true);
const std::string kOnlyType = "2\r\n";

struct Door32Case {
  const char* what;
  std::string file;
  int16_t fossil;    // FOSSIL given before the drop file
  int socketBefore;  // handle from a SOCKET: word (-1 none)
  int16_t comPort;
  int socketHandle;
  const char* callerName;
  int32_t timeAllowedSecs;
  int16_t ansiEnabled;
  int16_t nodeNumber;
  int16_t errorCode;  // 0: read without error
};

// Test names in reports: the case's own words.
void PrintTo(const Door32Case& c, std::ostream* os) { *os << c.what; }

const Door32Case kDoor32Cases[] = {
    {"Mystic socket door: alias, minutes, node", kMystic, 0, -1, 1, 5, "NightOwl", 3480, 1, 3, 0},
    {"Mystic local login", kMysticLocal, 0, -1, 0, -1, "ivogt", 3480, 1, 1, 0},
    {"Talisman: LF, no final line end, node 0", kTalisman, 0, -1, 1, 8, "Quasar", 5400, 1, 0, 0},
    {"WWIV's seconds are read as minutes, as the format says", kWwiv, 0, -1, 1, 7, "GREY FOX", 216000, 1, 2, 0},
    {"ENiGMA's -1 is no descriptor: device unavailable", kEnigma, 0, -1, 1, -1, "tomcat", 32760, 1, 1, 68},
    {"ENiGMA's -1 with FOSSIL: the line is standard input and output", kEnigma, 1, -1, 1, -1, "tomcat", 32760, 1, 1, 0},
    {"ENiGMA's -1 keeps the descriptor of a SOCKET: word", kEnigma, 0, 9, 1, 9, "tomcat", 32760, 1, 1, 0},
    {"the file's handle replaces a SOCKET: word's", kMystic, 0, 9, 1, 5, "NightOwl", 3480, 1, 3, 0},
    {"serial type with its tty descriptor, ASCII emulation", kSerial, 0, -1, 1, 4, "aino", 2700, 0, 2, 0},
    {"no alias: the real name", kNoAlias, 0, -1, 1, 6, "Petra Novak", 1800, 1, 1, 0},
    {"an alias of blanks: the real name", kBlankAlias, 0, -1, 1, 6, "Petra Novak", 1800, 1, 1, 0},
    {"no real name: the alias", kAliasOnly, 0, -1, 1, 6, "Zzzzrrr", 1800, 1, 1, 0},
    {"no real name: an alias of one letter too", kOneLetterAliasOnly, 0, -1, 1, 6, "Q", 1800, 1, 1, 0},
    {"emulation 0 is no ANSI", kAscii, 0, -1, 1, 6, "jo", 1800, 0, 1, 0},
    {"a telnet type with no handle line is device unavailable", kOnlyType, 0, -1, 1, -1, "SAM SYSOP", 3600, 0, 0, 68},
};

class Door32File : public ::testing::TestWithParam<Door32Case> {};

}  // namespace

TEST_P(Door32File, FieldsAsTheBbsWroteThem) {
  const Door32Case& c = GetParam();
  TempDir dir;
  WriteTestLibraryText(dir.path);
  // Named in lower case on disk, as DOOR32.SYS is on case-sensitive systems.
  WriteFile(dir / "door32.sys", c.file);
  FreshSession();
  door.textFilePath = dir / "BRISTOK.TXT";
  door.dropFilePath = dir.path + "/DOOR32.SYS";
  door.callerName = "SAM SYSOP";
  door.timeAllowedSecs = 3600;
  door.useFossil = c.fossil;
  door.socketHandle = c.socketBefore;
  int16_t code = 0;
  try {
    ReadDropFile();
  } catch (const DoorRuntimeError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, c.errorCode);
  EXPECT_EQ(door.comPort, c.comPort);
  EXPECT_EQ(door.socketHandle, c.socketHandle);
  if (c.errorCode != 0) return;
  EXPECT_EQ(door.dropFileName, "DOOR32.SYS");
  EXPECT_EQ(door.callerName, c.callerName);
  EXPECT_EQ(door.timeAllowedSecs, c.timeAllowedSecs);
  EXPECT_EQ(door.ansiEnabled, c.ansiEnabled);
  EXPECT_EQ(door.nodeNumber, c.nodeNumber);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Door32File, ::testing::ValuesIn(kDoor32Cases));

// [SECTION] Command-line words

struct WordCase {
  const char* word;
  int16_t comPort;
  int socketHandle;
  int16_t utf8Output;
  int16_t errorCode;
};

// Test names in reports: the case's own words.
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.word; }

const WordCase kWordCases[] = {
    {"SOCKET:7", 1, 7, 0, 0},
    {"SOCKET:0", 1, 0, 0, 0},
    {"SOCKET:-1", 0, -1, 0, 68},
    {"UTF8", 0, -1, 1, 0},
};

class DoorWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(DoorWord, SetsTheLineAndTheConversion) {
  const WordCase& c = GetParam();
  FreshSession();
  int16_t code = 0;
  try {
    ApplyCommandWord(c.word);
  } catch (const DoorRuntimeError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, c.errorCode);
  EXPECT_EQ(door.comPort, c.comPort);
  EXPECT_EQ(door.socketHandle, c.socketHandle);
  EXPECT_EQ(door.utf8Output, c.utf8Output);
}

INSTANTIATE_TEST_SUITE_P(Words, DoorWord, ::testing::ValuesIn(kWordCases));

// [SECTION] The kind of an inherited descriptor

TEST(HandleKind, EachDescriptorASysopCanHandOver) {
  int client = -1, server = -1;
  ASSERT_TRUE(kit::LoopbackPair(client, server));
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int slave = -1;
  std::string slaveName;
  const int master = OpenPty(slave, slaveName);
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  const int closed = dup(pipes[0]);
  close(closed);

  struct Case {
    const char* what;
    int fd;
    LineKind kind;
  };
  const Case cases[] = {
      {"a TCP connection is telnet", server, LineKind::Telnet},
      {"a Unix socketpair is raw", sv[1], LineKind::Handed},
      {"a pty has no modem lines: raw", slave, LineKind::Handed},
      {"a pipe is raw", pipes[0], LineKind::Handed},
      {"a datagram socket is no telnet line", udp, LineKind::Handed},
      {"a closed descriptor is none", closed, LineKind::None},
      {"-1 is none", -1, LineKind::None},
  };
  for (const Case& c : cases) EXPECT_EQ(ComHandleKind(c.fd), c.kind) << c.what;
  for (int fd : {client, server, sv[0], sv[1], master, slave, pipes[0], pipes[1], udp}) close(fd);
}
