// The drop-file reader: every format from a realistic sample with the quirks real BBS
// packages write (LF or mixed line ends, COM4 without colon, local markers, short files,
// lower-case names on disk), the binary PCBoard layout, and the failures.
#include <filesystem>
#include <gtest/gtest.h>

#include "door/dropfile.h"
#include "door/session.h"
#include "startup_fixture.h"
#include "util/rt_error.h"
#include "util/strutil.h"

namespace {

// [SECTION] Sample builders

std::string Lines(const std::vector<std::string>& lines, const char* eol = "\r\n") {
  std::string out;
  // The line end follows the last line too, which FirstLines and MixedEnds rely on when they
  // search for it.
  for (const auto& l : lines) out += l + eol;
  return out;
}

std::string LfOnly(std::string text) {
  // The carriage returns go and the line count stays, so a reader that counts lines must find the
  // same fields.
  ReplaceAll(text, "\r\n", "\n");
  return text;
}

// Every third line ends in LF alone, as a file edited on two systems does.
std::string MixedEnds(const std::string& crlfText) {
  std::string out;
  size_t from = 0;
  for (int n = 1; from < crlfText.size(); ++n) {
    const size_t end = crlfText.find("\r\n", from);
    out += crlfText.substr(from, end - from) + (n % 3 == 0 ? "\n" : "\r\n");
    from = end + 2;
  }
  return out;
}

// The first `count` lines of a CR LF text.
std::string FirstLines(const std::string& crlfText, int count) {
  size_t at = 0;
  // Each round lands just behind a CR LF, so the part kept ends with a whole line. The text must
  // have at least `count` lines; a count of 0 gives an empty text.
  for (int i = 0; i < count; ++i) at = crlfText.find("\r\n", at) + 2;
  return crlfText.substr(0, at);
}

std::string CallInfo(const char* name, const char* minutes, const char* mode, const char* where, const char* port,
                     const char* node) {
  return Lines({name,
                "5",
                "Bakersfield, CA",
                "100",
                minutes,
                mode,
                "HIDDEN",
                "12",
                "0",
                "12:44",
                "12:44 05/08/94",
                "ABCDEFG",
                "0",
                "100",
                "0",
                "10",
                "555-555-0134",
                "05/08/94 12:44",
                "EXPERT",
                "Zmodem",
                "04/24/94",
                "190",
                "23",
                "808",
                "0",
                "2",
                "8  { Databits }",
                where,
                port,
                "06/26/58",
                "38400",
                "FALSE",
                "Normal Connection",
                "05/08/94 13:44",
                node,
                "0"});
}

std::string SfDoors(const char* name, const char* rate, const char* port, const char* minutes, const char* ansi,
                    const char* node) {
  return Lines(
      {"7",     name,    "SECRET", "Vera",  rate,      port,      minutes, "49347", "C:\\SFBBS\\",  ansi,         "255",
       "0",     "0",     minutes,  "49328", "0",       "FALSE",   "FALSE", "TRUE",  "2400",         "FALSE",      "1",
       "1",     node,    "20",     "0",     "1000000", "0",       "0",     "0",     "412-555-0143", "Pittsburgh", "60",
       "FALSE", "FALSE", "32767",  "4",     "1000",    "00-00-80"});
}

std::string UserInfo(const char* name, const char* rate) {
  return Lines({name, rate, "8", "Y", "Y", "14:22 02/22/94", "14:28 02/22/94", "52", "N", "0", "0", "NEWUSER", "60",
                "1", "THEBOSS", "N", "0", "0"});
}

std::string TriBbs() {
  return Lines({"1", "Sean Marlow", "Something", "200", "Y", "Y", "60", "715-555-0142", "Stevens Point, Wi", "12/18/77",
                "1", "2", "14400", "38400", "Y", "Y", "The Magic Board", "Sean Marlow"});
}

// WWIV's 30 lines: seconds left as a float with leading blanks, remote flag on line 15.
std::string Chain(const char* remote) {
  return Lines({"31",
                "GREY FOX",
                "ROSA DELGADO",
                "",
                "19",
                "F",
                "    100.00",
                "12/18/90",
                "80",
                "23",
                "90",
                "0",
                "0",
                "1",
                remote,
                "   2259.58",
                "C:\\WWIV\\GFILES\\",
                "C:\\WWIV\\DATA\\",
                "910113.LOG",
                "2400",
                "1",
                "Quiet Hours BBS",
                "The Doctor",
                "81497",
                "440",
                "0",
                "0",
                "0",
                "0",
                "8N1"});
}

std::string DorInfo(const char* port, const char* baud, const char* first, const char* last, const char* gfx) {
  return Lines({"MULTIBOARD COMMUNICATIONS", "PETE", "ROCCA", port, baud, "0", first, last, "LONDON             ON CAN",
                gfx, "65535", "60"});
}

std::string Jumper() {
  return Lines({"Two AM Board", "Night Owl", "DARK STAR", "12", "Dara", "Starr", "Tulsa, OK", "1800", "2", "2400", "0",
                "TRUE", "FALSE", "TRUE", "TRUE", "TRUE", "FALSE"});
}

// A PCBoard file of `size` bytes (blanks where nothing is written, as PCBoard leaves them).
std::string Pcboard(size_t size, char graphics, const char* connect, const char* name, int16_t minutes, char node,
                    char port) {
  // The buffer has at least 144 bytes so that the writes below stay inside it even for a short
  // file; the last line cuts it down to `size`.
  std::string b(std::max<size_t>(size, 144), ' ');
  b.replace(0, 2, "-1");
  b[11] = graphics;
  b.replace(13, 5, "38400");
  // Text fields have a fixed width: the value is padded with blanks and then cut, so "2400" fills
  // its five bytes as "2400 " and never shifts the fields behind it.
  b.replace(18, 5, std::string(connect).append(5, ' ').substr(0, 5));
  b.replace(84, 25, std::string(name).append(25, ' ').substr(0, 25));
  // Minutes are a signed 16-bit number, low byte first. The cast keeps the bit pattern of negative
  // values: -10 is FFF6 hex, written as F6 then FF, and is read back as -600 seconds.
  const auto m = static_cast<uint16_t>(minutes);
  b[109] = static_cast<char>(m & 0xFF);
  b[110] = static_cast<char>(m >> 8);
  // The node is a raw byte, not a digit: the number 1 means node 1, while the character '1' means
  // 49. At offset 111 it is also the last byte a file must have, which makes 112 the smallest
  // readable size.
  b[111] = node;
  // The port, by contrast, is a digit character. A file of 120 bytes ends before offset 125, and
  // the reader then takes port 0.
  b[125] = port;
  b[128] = '1';
  return b.substr(0, size);
}

// [SECTION] The formats

struct DropCase {
  const char* what;
  const char* diskName;  // file name as the BBS wrote it ("@" = the installation folder)
  std::string bytes;
  const char* path;  // dropFilePath before upper-casing ("@" = the installation folder)
  const char* name;
  int16_t port;
  int16_t node;
  // Seconds in every row, although several formats hold minutes; 32 bits wide, since values such
  // as 59940 and 1965406 don't fit in 16.
  int32_t secs;
  int16_t ansi;
};

// Before the reader runs: the caller from the command line, port 3, node 4, an hour, no ANSI.
constexpr const char* kName = "SAM SYSOP";

// The common good sample: port 1, node 1, 59940 seconds and ANSI on. Each of these differs from
// what the session holds before the read.
const std::string kDoorSys = DoorSysText("COM1:", "1", "Quentin Hale", "59940", "GR");

// Port 0 stands for a local caller. A row that ends with port 3, node 4, 3600 seconds or ANSI 0
// may show a value the file did not supply: the five-line DOOR.SYS gives port and node only, and
// JUMPER3.DAT, with one digit where two are needed, gives nothing. The 2259.58 seconds in
// CHAIN.TXT are rounded to 2260, not cut.
const DropCase kDropCases[] = {
    {"DOOR.SYS with LF ends", "DOOR.SYS", LfOnly(kDoorSys), "DOOR.SYS", "Quentin Hale", 1, 1, 59940, 1},
    {"DOOR.SYS COM0: is local; line 18 above 16 bits", "DOOR.SYS",
     DoorSysText("COM0:", "2", "CORPORAL HOBBS", "1965406", "GR"), "DOOR.SYS", "CORPORAL HOBBS", 0, 2, 1965406, 1},
    {"DOOR.SYS old form, COM4 without colon, NG", "DOOR.SYS",
     LfOnly(FirstLines(DoorSysText("COM4", "1", "Frank Doyle", "59880", "NG"), 31)), "DOOR.SYS", "Frank Doyle", 4, 1,
     59880, 0},
    {"DOOR.SYS with mixed CR LF and LF ends", "DOOR.SYS",
     MixedEnds(DoorSysText("COM0:", "1", "BEAN ZILLA", "27120", "GR")), "DOOR.SYS", "BEAN ZILLA", 0, 1, 27120, 1},
    {"DOOR.SYS RIP graphics", "DOOR.SYS", DoorSysText("COM2:", "5", "Ida Rook", "600", "RIP"), "DOOR.SYS", "Ida Rook",
     2, 5, 600, 1},
    {"DOOR.SYS of five lines keeps the rest", "DOOR.SYS", FirstLines(kDoorSys, 5), "DOOR.SYS", kName, 1, 1, 3600, 0},
    {"door.sys in lower case on disk, DOS path in upper case", "@/node1/door.sys", kDoorSys, "@\\node1\\door.sys",
     "Quentin Hale", 1, 1, 59940, 1},
    {"CALLINFO.BBS local marker wins over its COM line", "CALLINFO.BBS",
     CallInfo("Wendell Pike", "120", "MONO", "LOCAL", "COM2", "1"), "CALLINFO.BBS", "Wendell Pike", 0, 1, 7200, 0},
    {"CALLINFO.BBS remote", "CALLINFO.BBS", CallInfo("Wendell Pike", "45", "COLOR", "REMOTE", "COM2", "3"),
     "CALLINFO.BBS", "Wendell Pike", 2, 3, 2700, 1},
    {"SFDOORS.DAT rate 0 is local whatever its port", "SFDOORS.DAT",
     SfDoors("Vera Lyons", "0", "1", "29", "FALSE", "1"), "SFDOORS.DAT", "Vera Lyons", 0, 1, 1740, 0},
    {"SFDOORS.DAT remote", "SFDOORS.DAT", SfDoors("Vera Lyons", "2400", "2", "29", "TRUE", "2"), "SFDOORS.DAT",
     "Vera Lyons", 2, 2, 1740, 1},
    {"USERINFO.DAT rate LOCAL", "USERINFO.DAT", UserInfo("Jim Harlan", "LOCAL"), "USERINFO.DAT", "THEBOSS", 0, 4, 3120,
     1},
    {"USERINFO.DAT remote keeps the earlier port", "USERINFO.DAT", UserInfo("DOUG MCCALL", "14400"), "USERINFO.DAT",
     "THEBOSS", 3, 4, 3120, 1},
    {"TRIBBS.SYS", "TRIBBS.SYS", TriBbs(), "TRIBBS.SYS", "Sean Marlow", 2, 1, 3600, 1},
    {"CHAIN.TXT remote: seconds with blanks and a fraction, node 1", "CHAIN.TXT", Chain("1"), "CHAIN.TXT", "GREY FOX",
     1, 1, 2260, 1},
    {"CHAIN.TXT local", "CHAIN.TXT", Chain("0"), "CHAIN.TXT", "GREY FOX", 0, 1, 2260, 1},
    {"CHAIN.TXT shorter than 15 lines is local", "CHAIN.TXT", FirstLines(Chain("1"), 10), "CHAIN.TXT", "GREY FOX", 0, 1,
     3600, 0},
    {"DORINFO1.DEF", "DORINFO1.DEF", DorInfo("COM2", "38400 BAUD,N,8,1", "HELGA", "BRANDT", "1"), "DORINFO1.DEF",
     "HELGA BRANDT", 2, 1, 3600, 1},
    {"DORINFO1.DEF COM2: with colon, empty last name", "dorinfo1.def",
     DorInfo("COM2:", "2400 BAUD,N,8,1", "anubis", "", "1"), "dorinfo1.def", "anubis ", 2, 1, 3600, 1},
    {"DORINFO0.DEF gives node 0", "DORINFO0.DEF", DorInfo("COM1", "19200 BAUD-R,N,8,1", "JOHN", "PARLOW", "1"),
     "DORINFO0.DEF", "JOHN PARLOW", 1, 0, 3600, 1},
    {"DORINFO graphics 2 is no ANSI", "DORINFO1.DEF", DorInfo("COM1", "2400 BAUD,N,8,1", "JOSE", "CANTU", "2"),
     "DORINFO1.DEF", "JOSE CANTU", 1, 1, 3600, 0},
    {"DORINFO2.DEF 0 BAUD-R is local; graphics 3", "DORINFO2.DEF",
     DorInfo("COM0", "0 BAUD-R,N,8,1", "PETE", "ROCCA", "3"), "DORINFO2.DEF", "PETE ROCCA", 0, 2, 3600, 0},
    {"JUMPER03.DAT node from the name", "JUMPER03.DAT", Jumper(), "JUMPER03.DAT", "DARK STAR", 2, 3, 1800, 1},
    {"JUMPERAB.DAT node 1", "JUMPERAB.DAT", Jumper(), "JUMPERAB.DAT", "DARK STAR", 2, 1, 1800, 1},
    {"JUMPER3.DAT is no JUMPER file", "JUMPER3.DAT", Jumper(), "JUMPER3.DAT", kName, 3, 4, 3600, 0},
    {"NOTES.TXT changes nothing", "NOTES.TXT", kDoorSys, "NOTES.TXT", kName, 3, 4, 3600, 0},
    {"DOOR.SYS ends at a Ctrl-Z: the old form, whatever follows the mark", "DOOR.SYS",
     FirstLines(DoorSysText("COM2:", "3", "Marc Dosman", "600", "GR"), 31) + "\x1a" + kDoorSys, "DOOR.SYS",
     "Marc Dosman", 2, 3, 600, 1},
    {"PCBOARD.SYS v15 remote", "PCBOARD.SYS", Pcboard(144, 'Y', "14400", "LENA FORSBERG", 45, 1, '1'), "PCBOARD.SYS",
     "LENA FORSBERG", 1, 1, 2700, 1},
    {"PCBOARD.SYS v14 Local rate", "pcboard.sys", Pcboard(128, 'N', "Local", "SYSOP", 120, 2, '0'), "C:pcboard.sys",
     "SYSOP", 0, 2, 7200, 0},
    {"PCBOARD.SYS Local rate whatever the port", "PCBOARD.SYS", Pcboard(128, 'R', "Local", "SYSOP", 10, 2, '2'),
     "PCBOARD.SYS", "SYSOP", 0, 2, 600, 1},
    {"PCBOARD.SYS node byte blank gives 1", "PCBOARD.SYS", Pcboard(128, 'Y', "2400", "AL BENNET", 30, ' ', '2'),
     "PCBOARD.SYS", "AL BENNET", 2, 1, 1800, 1},
    {"PCBOARD.SYS node byte \"1\" gives 49", "PCBOARD.SYS", Pcboard(128, 'Y', "2400", "AL BENNET", 30, '1', '2'),
     "PCBOARD.SYS", "AL BENNET", 2, 49, 1800, 1},
    {"PCBOARD.SYS of 120 bytes has no port", "PCBOARD.SYS", Pcboard(120, '7', "9600", "AL BENNET", -10, 3, '2'),
     "PCBOARD.SYS", "AL BENNET", 0, 3, -600, 0},
    {"AUNTIE.SYS", "AUNTIE.SYS", Pcboard(128, 'Y', "28800", "MAE WEST", 90, 1, '4'), "AUNTIE.SYS", "MAE WEST", 4, 1,
     5400, 1},
};

std::string InFolder(const std::string& text, const Installation& inst) {
  std::string out = text;
  // The folder is known only at run time, so the static tables carry "@" in its place. Every "@"
  // in the text is replaced.
  ReplaceAll(out, "@", inst.dir.path);
  return out;
}

class DropFiles : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropFiles, FieldsFromTheFile) {
  const DropCase& c = GetParam();
  Installation inst;
  std::filesystem::create_directory(inst.dir / "node1");
  // Names without a leading "@" are put directly into the installation folder; the others already
  // say where they belong.
  WriteFile(InFolder(c.diskName[0] == '@' ? c.diskName : std::string("@/") + c.diskName, inst), c.bytes);
  // The fresh session has to come before the assignments below, which give the reader values to
  // replace or to leave alone.
  FreshGameSession();
  door.callerName = kName;
  door.comPort = 3;
  door.nodeNumber = 4;
  door.textFilePath = inst.dir / "BRISTOK.TXT";
  // The whole path is put in capitals, folders included, so on a case-sensitive disk
  // "node1/door.sys" is found only by a search that ignores case.
  door.dropFilePath = UpperCase(InFolder(c.path, inst));
  ReadDropFile();
  EXPECT_EQ(door.callerName, c.name);
  EXPECT_EQ(door.comPort, c.port);
  EXPECT_EQ(door.nodeNumber, c.node);
  EXPECT_EQ(door.timeAllowedSecs, c.secs);
  EXPECT_EQ(door.ansiEnabled, c.ansi);
}

INSTANTIATE_TEST_SUITE_P(Cases, DropFiles, ::testing::ValuesIn(kDropCases));

// [SECTION] Which file a name finds
// The door reads the drop file's name in capitals, as DOS does, to know its format, and
// opens it by the name as DOOR.CFG spells it. Where two files differ only in case, the one
// spelled as written is read; where none is spelled so, the one in capitals, else the first of
// the spellings in byte order, one folder at a time.
struct ChoiceCase {
  const char* what;
  const char* written;  // DOOR.CFG's spelling, under the folder
  const char* read;     // the file whose caller the door takes
};

// Folder and file are chosen one after the other. For "nodeS1/door.sys" no folder is spelled so,
// NODES1 wins as the one in capitals, and only DOOR.SYS exists inside it. For "Nodes1/dOOR.SYS"
// the folder matches but holds no file in capitals, so byte order decides: "D" (44 hex) sorts
// before "d" (64 hex), and Door.Sys is read.
const ChoiceCase kChoiceCases[] = {
    {"as written, lower case", "nodes1/door.sys", "nodes1/door.sys"},
    {"as written, capitals", "NODES1/DOOR.SYS", "NODES1/DOOR.SYS"},
    {"as written, mixed", "Nodes1/Door.Sys", "Nodes1/Door.Sys"},
    {"not as written: capitals first", "nodeS1/door.sys", "NODES1/DOOR.SYS"},
    {"folder as written, file not", "nodes1/DOOR.sys", "nodes1/DOOR.SYS"},
    {"folder as written, first in byte order", "Nodes1/dOOR.SYS", "Nodes1/Door.Sys"},
};

class DropFileChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DropFileChoice, TheSpellingAsWrittenWinsElseTheFirstInByteOrder) {
  const ChoiceCase& c = GetParam();
  Installation inst;
  // Each file names itself as its caller.
  for (const char* folder : {"nodes1", "NODES1", "Nodes1"}) std::filesystem::create_directory(inst.dir / folder);
  // These names differ in case alone, so the test needs a disk that tells case apart; elsewhere
  // they would overwrite each other.
  for (const char* file :
       {"nodes1/door.sys", "nodes1/DOOR.SYS", "NODES1/DOOR.SYS", "Nodes1/Door.Sys", "Nodes1/door.sys"}) {
    WriteFile(inst.dir / file, DoorSysText("COM1:", "1", file, "3600", "GR"));
  }
  FreshGameSession();
  door.textFilePath = inst.dir / "BRISTOK.TXT";
  door.dropFileWritten = inst.dir / c.written;
  // Set from the written path, so both name the same file and differ in nothing but case.
  door.dropFilePath = UpperCase(door.dropFileWritten);
  ReadDropFile();
  EXPECT_EQ(door.callerName, c.read) << c.what;
  // The name kept in the session is in capitals whichever spelling was opened.
  EXPECT_EQ(door.dropFileName, "DOOR.SYS") << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, DropFileChoice, ::testing::ValuesIn(kChoiceCases));

// [SECTION] The caller's handle
// The score table and the bulletins are public: a caller appears there under the handle chosen
// on the BBS, where the drop file holds one, and under the real name only when the sysop's
// REALNAME word asks for it (or when there is no handle).
std::string DoorSysWithHandle(const std::string& handle) {
  std::vector<std::string> lines = SplitCrLf(DoorSysText("COM1:", "1", "BOB SECOND", "3600", "GR"));
  lines[35] = handle;
  return CrLfLines(lines);
}

struct HandleCase {
  const char* what;
  const char* fileName;
  std::string bytes;
  const char* handleFirst;  // the name without REALNAME
  const char* realName;     // the name with REALNAME
};

const HandleCase kHandleCases[] = {
    {"DOOR.SYS line 36", "DOOR.SYS", DoorSysWithHandle("bobby"), "bobby", "BOB SECOND"},
    {"DOOR.SYS with line 36 empty", "DOOR.SYS", DoorSysWithHandle(""), "BOB SECOND", "BOB SECOND"},
    {"DOOR.SYS old form, then blank and comment lines up to line 36", "DOOR.SYS",
     FirstLines(DoorSysText("COM1:", "1", "John Stephen", "600", "GR"), 31) +
         Lines({"", "", "; a note from the sysop", "; another", "; that is no handle"}),
     "John Stephen", "John Stephen"},
    {"CHAIN.TXT line 2", "CHAIN.TXT", Chain("1"), "GREY FOX", "ROSA DELGADO"},
    {"USERINFO.DAT line 15", "USERINFO.DAT", UserInfo("Jim Harlan", "2400"), "THEBOSS", "Jim Harlan"},
    {"DOOR32.SYS line 7", "DOOR32.SYS",
     Lines({"2", "-1", "57600", "ENiGMA 1/2 BBS", "1", "Tomas Ruiz", "tomcat", "10", "546", "1", "1"}), "tomcat",
     "Tomas Ruiz"},
    {"DOOR32.SYS without a real name", "DOOR32.SYS",
     Lines({"0", "0", "38400", "Test BBS", "1", "", "nameless", "10", "30", "1", "1"}), "nameless", "nameless"},
    {"DORINFO1.DEF holds no handle", "DORINFO1.DEF", DorInfo("COM2", "2400 BAUD,N,8,1", "HELGA", "BRANDT", "1"),
     "HELGA BRANDT", "HELGA BRANDT"},
};

// GoogleTest finds this overload through the type's namespace, so it has to stay in the same one
// as HandleCase.
void PrintTo(const HandleCase& c, std::ostream* os) { *os << c.what; }

class Handles : public ::testing::TestWithParam<HandleCase> {};

TEST_P(Handles, TheHandleUnlessRealNameIsAsked) {
  const HandleCase& c = GetParam();
  Installation inst;
  WriteFile(inst.dir / c.fileName, c.bytes);
  // Both settings read the same file, each in a fresh session, so the name from the first pass
  // cannot satisfy the second.
  for (int16_t realName : {0, 1}) {
    FreshGameSession();
    door.callerName = kName;
    // The DOOR32.SYS row with handle -1 needs this: without FOSSIL such a file raises an error
    // instead of being read.
    door.useFossil = 1;
    door.useRealName = realName;
    door.textFilePath = inst.dir / "BRISTOK.TXT";
    door.dropFilePath = inst.dir / c.fileName;
    ReadDropFile();
    EXPECT_EQ(door.callerName, realName == 1 ? c.realName : c.handleFirst) << "REALNAME " << realName;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Handles, ::testing::ValuesIn(kHandleCases));

// [SECTION] Name and directory

TEST(DropFileName, SplitAtTheLastSeparatorElseAtTheColon) {
  struct SplitCase {
    const char* path;
    const char* dir;
    const char* name;
  };
  // Both slashes count as separators and the last one of either kind wins, so "@/NODE1\DOOR.SYS"
  // splits at the backslash. The directory keeps its separator or colon, which means directory and
  // name joined give the path again; a bare name has an empty directory.
  const SplitCase cases[] = {
      {"@\\NODE1\\DOOR.SYS", "@\\NODE1\\", "DOOR.SYS"},
      {"@/NODE1/DOOR.SYS", "@/NODE1/", "DOOR.SYS"},
      {"@/NODE1\\DOOR.SYS", "@/NODE1\\", "DOOR.SYS"},
      {"C:DOOR.SYS", "C:", "DOOR.SYS"},
      {"DOOR.SYS", "", "DOOR.SYS"},
  };
  Installation inst;
  std::filesystem::create_directory(inst.dir / "node1");
  // One copy lies in the subfolder and one at the top, for the paths that name no folder.
  WriteFile(inst.dir / "node1/DOOR.SYS", kDoorSys);
  WriteFile(inst.dir / "DOOR.SYS", kDoorSys);
  for (const SplitCase& c : cases) {
    FreshGameSession();
    door.dropFilePath = InFolder(c.path, inst);
    ReadDropFile();
    EXPECT_EQ(door.dropFileDir, InFolder(c.dir, inst)) << c.path;
    EXPECT_EQ(door.dropFileName, c.name) << c.path;
    // The name shows that the file was really opened, not only that its path was split;
    // "C:DOOR.SYS" must reach a file too.
    EXPECT_EQ(door.callerName, "Quentin Hale") << c.path;
  }
}

// [SECTION] Failures

struct BadDropCase {
  const char* what;
  const char* name;
  std::string bytes;
  int16_t code;
};

// The 111-byte file ends at offset 110, one short of the node byte, so it marks the exact limit.
// The overflow rows pass the largest signed value of their field: 99999 and 40000 are above 32767,
// and 9999999999 is above 2147483647.
const BadDropCase kBadDropCases[] = {
    {"PCBOARD.SYS shorter than 112 bytes", "PCBOARD.SYS", Pcboard(100, 'Y', "2400", "AL BENNET", 30, 1, '1'),
     kErrReadPastEnd},
    {"PCBOARD.SYS without its node byte", "PCBOARD.SYS", Pcboard(111, 'Y', "2400", "AL BENNET", 30, 1, '1'),
     kErrReadPastEnd},
    {"DOOR.SYS node 99999", "DOOR.SYS", DoorSysText("COM1:", "99999", "Quentin Hale", "600", "GR"), kErrOverflow},
    {"SFDOORS.DAT port beyond 16 bits", "SFDOORS.DAT", SfDoors("Vera Lyons", "2400", "40000", "29", "TRUE", "1"),
     kErrOverflow},
    {"DOOR.SYS seconds beyond 32 bits", "DOOR.SYS", DoorSysText("COM1:", "1", "Quentin Hale", "9999999999", "GR"),
     kErrOverflow},
};

class BadDropFiles : public ::testing::TestWithParam<BadDropCase> {};

TEST_P(BadDropFiles, RaiseAtADropFileLocation) {
  const BadDropCase& c = GetParam();
  Installation inst;
  WriteFile(inst.dir / c.name, c.bytes);
  FreshGameSession();
  door.dropFilePath = c.name;
  try {
    ReadDropFile();
    // Reached only when the read returns normally; without it a file accepted by mistake would let
    // the test pass.
    ADD_FAILURE() << "no error";
  } catch (const DoorRuntimeError& e) {
    EXPECT_EQ(e.code, c.code);
    // Any location from 60300 to 60399 is accepted, so statements inside the reader can be
    // renumbered within that block.
    EXPECT_GE(e.location, 60300);
    EXPECT_LE(e.location, 60399);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDropFiles, ::testing::ValuesIn(kBadDropCases));

TEST(DropFileMissing, EndsTheDoorWithLine24AndThePath) {
  Installation inst;
  FreshGameSession();
  door.textFilePath = inst.dir / "BRISTOK.TXT";
  door.dropFilePath = "C:\\WILDCAT\\NODE9\\DOOR.SYS";
  // Capturing has to begin before the call, because the message is written while the door is
  // ending.
  ScreenCapture screen;
  // A missing file is an orderly end with exit code 0, unlike the malformed files above, which
  // raise an error.
  EXPECT_EQ(RunUntilExit(ReadDropFile), 0);
  // The path must appear as it was given, with drive letter and backslashes, not in the form used
  // to search the disk.
  EXPECT_TRUE(ScreenShowed(screen.Finish(), "Missing file: C:\\WILDCAT\\NODE9\\DOOR.SYS"));
}

}  // namespace
