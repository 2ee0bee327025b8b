// The start-up: command line, environment, path macros, local-mode rules, the fatal paths
// and the library text cache, over real files in a temporary installation folder.
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

#include "door/dropfile.h"
#include "door/libtext.h"
#include "door/session.h"
#include "door/startup.h"
#include "door/textfx.h"
#include "game/flow.h"
#include "platform/comm.h"
#include "platform/screen.h"
#include "scores/scoretable.h"
#include "startup_fixture.h"
#include "util/rt_error.h"

namespace {

// The function handed to RunUntilExit. The tests expect -1 from that when the start-up returns,
// and the exit code when it ends the program.
void RunStart() { GameStart(); }

// [SECTION] Command line and environment through a whole start-up

struct StartCase {
  const char* what;
  const char* tail;
  // Set after Installation has cleared the door's variables, so a case sees just these and LIB.
  std::vector<std::pair<const char*, const char*>> env;
  std::string dropFile;  // DOOR.SYS content ("" = none written)
  bool serialLine;       // COM2 names a pty
  int16_t comPort;
  int16_t localMode;
  // Expected 0 wherever LOCAL or PORT: is on the command line; name and node then do not come from
  // DOOR.SYS.
  int16_t readDropFile;
  const char* callerName;
  int16_t nodeNumber;
  int16_t ansiEnabled;
  // Expected 0 for a remote caller, even with SOUND on the command line.
  int16_t soundEnabled;
};

// Also given to cases that must not read it: if one did, its name and node 3 would show up in the
// settings. Both texts must stay above kStartCases, which copies them during initialisation, in
// order of definition.
const std::string kRemoteDoorSys = DoorSysText("COM1:", "3", "Marta Quill", "2700", "GR");
// COM0: makes the session local. The name's mixed case differs from both the upper-case form and
// the MIXEDCASE form, so either conversion is visible.
const std::string kLocalDoorSys = DoorSysText("COM0:", "2", "john SMITH", "1800", "GR");

// The later of LOCAL and PORT: wins: PORT:2 LOCAL ends with port 0 and local mode 1, LOCAL PORT:2
// with port 2 and local mode 0. A PORT variable in the environment loses to LOCAL.
const StartCase kStartCases[] = {
    {"lower case and a slash: local, drop file unread",
     "door.cfg /local",
     {},
     kRemoteDoorSys,
     false,
     0,
     1,
     0,
     "SAM SYSOP",
     1,
     1,
     1},
    {"PORT:2 then LOCAL ends local", "DOOR.CFG PORT:2 LOCAL", {}, kRemoteDoorSys, false, 0, 1, 0, "SAM SYSOP", 1, 1, 1},
    {"LOCAL then PORT:2 opens port 2 without the drop file; no sound remotely",
     "DOOR.CFG LOCAL PORT:2 SOUND",
     {},
     kRemoteDoorSys,
     true,
     2,
     0,
     0,
     "SAM SYSOP",
     0,
     0,
     0},
    {"LOCAL overrides the environment's PORT",
     "DOOR.CFG LOCAL",
     {{"PORT", "2"}},
     kRemoteDoorSys,
     false,
     0,
     1,
     0,
     "SAM SYSOP",
     1,
     1,
     1},
    {"the drop file's port opens the line",
     "DOOR.CFG",
     {},
     DoorSysText("COM2:", "3", "Marta Quill", "2700", "GR"),
     true,
     2,
     0,
     1,
     "MARTA QUILL",
     3,
     1,
     0},
    {"NAME:SYSOP becomes the sysop's name", "DOOR.CFG NAME:SYSOP /LOCAL", {}, "", false, 0, 1, 0, "SAM SYSOP", 1, 1, 1},
    {"NAME: keeps its word", "DOOR.CFG NAME:Ann_Lee /LOCAL", {}, "", false, 0, 1, 0, "ANN_LEE", 1, 1, 1},
    {"the drop file's name replaces the sysop's",
     "DOOR.CFG NAME:SYSOP",
     {},
     kLocalDoorSys,
     false,
     0,
     1,
     1,
     "JOHN SMITH",
     2,
     1,
     1},
    {"MIXEDCASE", "DOOR.CFG MIXEDCASE", {}, kLocalDoorSys, false, 0, 1, 1, "John Smith", 2, 1, 1},
    {"NOCOLOR and NOSOUND locally",
     "DOOR.CFG NOCOLOR NOSOUND LOCAL NODE:4",
     {},
     "",
     false,
     0,
     1,
     0,
     "SAM SYSOP",
     4,
     0,
     0},
};

class StartCommandLine : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartCommandLine, SettingsAfterStart) {
  const StartCase& c = GetParam();
  Installation inst;
  // Written in lower case while DOOR.CFG names DOOR.SYS, so the start-up has to find the file
  // whatever its case.
  if (!c.dropFile.empty()) WriteFile(inst.dir / "door.sys", c.dropFile);
  for (const auto& [name, value] : c.env) inst.env.Set(name, value);
  std::unique_ptr<PtyLine> pty;
  // Made after the Installation, whose EnvScope would otherwise unset COM2 again, and before the
  // start-up, which opens the line through it.
  if (c.serialLine) pty = std::make_unique<PtyLine>();
  FreshGameSession();
  // FreshGameSession turns the question on; it is turned off here because nothing in this test
  // answers it. It has to follow that call, which would set it again.
  door.askAnsiQuestion = 0;
  SetCommandTail(c.tail);
  ASSERT_EQ(RunUntilExit(RunStart), -1);
  EXPECT_EQ(door.comPort, c.comPort);
  EXPECT_EQ(door.localMode, c.localMode);
  EXPECT_EQ(door.readDropFile, c.readDropFile);
  EXPECT_EQ(door.callerName, c.callerName);
  EXPECT_EQ(door.nodeNumber, c.nodeNumber);
  EXPECT_EQ(door.ansiEnabled, c.ansiEnabled);
  EXPECT_EQ(door.soundEnabled, c.soundEnabled);
  // The first case types the name in lower case, so this also checks that it is stored in upper
  // case.
  EXPECT_EQ(door.doorConfigPath, "DOOR.CFG");
  EXPECT_EQ(door.bbsName, "Lantern Hill BBS");
  EXPECT_EQ(door.flowControl, c.comPort == 0 ? 0 : 3);
  EXPECT_EQ(ComLineKind(), c.comPort == 0 ? LineKind::None : LineKind::Serial);
  if (pty) {
    // The first screen clear reaches the caller: a form feed without ANSI, ESC[2J with it.
    EXPECT_NE(pty->Drain().find(c.ansiEnabled ? "\x1b[2J" : "\f"), std::string::npos);
  }
  // Comes from the library text in the temporary folder, which shows that LIB led the start-up
  // there.
  EXPECT_EQ(door.textLine1, "Test Title");
  EXPECT_EQ(scores.scoreFileName, "VOLTARI.SCR");
  EXPECT_EQ(scores.scoreRecordTemplate, "0,Nobody Yet,0,0,,,1,,0,01-01-1980");
  EndStartedSession();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartCommandLine, ::testing::ValuesIn(kStartCases));

TEST(StartOptions, NodeAndSecondsWordsAndTheStatusTemplates) {
  Installation inst;
  FreshGameSession();
  SetCommandTail("DOOR.CFG NODE:4 SECS:900 NAME:ABCDEFGHIJ /LOCAL");
  ASSERT_EQ(RunUntilExit(RunStart), -1);
  EXPECT_EQ(door.nodeNumber, 4);
  EXPECT_EQ(door.timeAllowedSecs, 900);
  // 900 seconds from SECS:900 divided by 60.
  EXPECT_EQ(door.minutesLeft, 15);
  // A 10-character name puts the 12-character title at columns 38 to 49.
  EXPECT_EQ(door.statusText80.substr(0, 10), "ABCDEFGHIJ");
  EXPECT_EQ(door.statusText80.substr(37, 12), "Voltari v3.0");
  EXPECT_EQ(door.statusText80.size(), 80u);
  // The 40-column line holds the name alone: 10 characters and 30 blanks.
  EXPECT_EQ(door.statusText40, "ABCDEFGHIJ" + std::string(30, ' '));
  EXPECT_EQ(ScreenRowText(25).substr(0, 10), "ABCDEFGHIJ");
  EndStartedSession();
}

// A name too long for the screens (one of 96 put the status line's title past column 80, which
// stopped the start-up with error 5) is cut to what the score table and the screens hold.
TEST(StartOptions, ALongNameIsCutToWhatTheScreensHold) {
  Installation inst;
  FreshGameSession();
  // Shows a cut only while kCallerNameMax is below 96.
  SetCommandTail("DOOR.CFG /LOCAL NAME:" + std::string(96, 'N'));
  ASSERT_EQ(RunUntilExit(RunStart), -1);
  EXPECT_EQ(door.callerName, std::string(kCallerNameMax, 'N'));
  EXPECT_EQ(door.statusText80.size(), 80u);
  // The status line has to be built from the name after the cut, not from the word as typed.
  EXPECT_EQ(door.statusText80.substr(0, kCallerNameMax), door.callerName);
  // The title's column depends on the length of the name, so it is searched for instead of
  // expected at a fixed place.
  EXPECT_NE(door.statusText80.find("Voltari v3.0"), std::string::npos) << door.statusText80;
  EndStartedSession();
}

// [SECTION] Path macros and LIB

struct MacroCase {
  const char* what;
  const char* node;  // nullptr = unset
  const char* expectedConfig;
  const char* expectedBbs;
};

// The first word is door%node%.cfg: NODE=3 turns it into DOOR3.CFG, and an unset NODE leaves
// nothing in the macro's place, which gives DOOR.CFG.
const MacroCase kMacroCases[] = {
    {"NODE set", "3", "DOOR3.CFG", "Node Three BBS"},
    {"NODE unset", nullptr, "DOOR.CFG", "Lantern Hill BBS"},
};

class StartMacros : public ::testing::TestWithParam<MacroCase> {};

TEST_P(StartMacros, ConfigurationFileNamedByTheFirstWord) {
  const MacroCase& c = GetParam();
  Installation inst;
  // Written in both cases, so both configuration files are there and the BBS name tells which one
  // was read.
  inst.WriteConfig("DOOR3.CFG", "DOOR.SYS", "Node Three BBS");
  if (c.node) inst.env.Set("NODE", c.node);
  FreshGameSession();
  SetCommandTail("door%node%.cfg /local");
  ASSERT_EQ(RunUntilExit(RunStart), -1);
  EXPECT_EQ(door.doorConfigPath, c.expectedConfig);
  EXPECT_EQ(door.bbsName, c.expectedBbs);
  EndStartedSession();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartMacros, ::testing::ValuesIn(kMacroCases));

TEST(StartMacrosInDropPath, UpperCasedLineThenMacrosFindALowerCaseFile) {
  Installation inst;
  // Folder and file are in lower case on disk, while the start-up will look for NODE2 and
  // DOOR.SYS.
  std::filesystem::create_directory(inst.dir / "node2");
  WriteFile(inst.dir / "node2/door.sys", kLocalDoorSys);
  inst.env.Set("DIRECTORY", inst.dir.path);
  inst.env.Set("NODE", "2");
  inst.WriteConfig("DOOR.CFG", "%directory%\\node%node%\\door.sys");
  FreshGameSession();
  // No LOCAL here, since that word would keep the drop file from being read.
  SetCommandTail("DOOR.CFG");
  ASSERT_EQ(RunUntilExit(RunStart), -1);
  // The line is put in upper case before the macros are filled in. The other order would change
  // the case of the temporary folder's path too, and this comparison would fail.
  EXPECT_EQ(door.dropFilePath, inst.dir.path + "\\NODE2\\DOOR.SYS");
  EXPECT_EQ(door.dropFileName, "DOOR.SYS");
  // The name stands only in the drop file, so it proves that the file was found through the
  // DOS-style path.
  EXPECT_EQ(door.callerName, "JOHN SMITH");
  EndStartedSession();
}

struct LibCase {
  const char* what;
  const char* suffix;  // appended to the installation folder
  const char* expectedTail;
};

// A backslash is added only where LIB ends without a separator; one that is already there, of
// either kind, is kept and not doubled.
const LibCase kLibCases[] = {
    {"no trailing separator", "", "\\BRISTOK.TXT"},
    {"DOS separator", "\\", "\\BRISTOK.TXT"},
    {"POSIX separator", "/", "/BRISTOK.TXT"},
};

class StartLib : public ::testing::TestWithParam<LibCase> {};

TEST_P(StartLib, LibraryTextAndLogBesideIt) {
  const LibCase& c = GetParam();
  Installation inst;
  inst.env.Set("LIB", inst.dir.path + c.suffix);
  FreshGameSession();
  SetCommandTail("DOOR.CFG /LOCAL");
  ASSERT_EQ(RunUntilExit(RunStart), -1);
  EXPECT_EQ(door.textFilePath, inst.dir.path + c.expectedTail);
  // Replaces the 11 characters of BRISTOK.TXT after the separator at index 0, so the log must use
  // the same separator as the text file.
  EXPECT_EQ(door.errorLogPath, inst.dir.path + std::string(c.expectedTail).replace(1, 11, "BRISTOK.ERR"));
  EXPECT_EQ(door.textLine1, "Test Title");
  EndStartedSession();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartLib, ::testing::ValuesIn(kLibCases));

// [SECTION] Fatal paths

struct FatalCase {
  const char* what;
  bool lib;          // LIB set
  bool libraryText;  // BRISTOK.TXT present
  const char* tail;
  std::vector<std::string> shown;  // texts the local screen shows
  bool lineSilent;                 // ends before anything could reach a line
};

// Each case takes away just one thing, so the message can be traced to it. The match is
// case-sensitive: the missing configuration file has to be named as typed, in lower case.
const FatalCase kFatalCases[] = {
    {"LIB missing",
     false,
     true,
     "DOOR.CFG",
     {"Environment variable: LIB is missing!  Please see voltari(6).",
      "In the door's start script set: LIB=<FOLDER OF BRISTOK.TXT>"},
     true},
    {"BRISTOK.TXT missing",
     true,
     false,
     "DOOR.CFG",
     {"File: BRISTOK.TXT is missing!  Please see voltari(6).",
      "Put BRISTOK.TXT in the folder that LIB= names in the door's start script."},
     true},
    {"no word on the command line", true, true, "", {"No door configuration file was named."}, true},
    {"door configuration file missing", true, true, "nosuch.cfg /local", {"Missing file: nosuch.cfg"}, false},
};

class StartFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(StartFatal, MessageOnTheLocalScreenNothingOnTheLineExitZero) {
  const FatalCase& c = GetParam();
  Installation inst;
  // Needs no undoing here: the Installation's EnvScope puts back the value LIB had before the
  // test.
  if (!c.lib) unsetenv("LIB");
  if (!c.libraryText) std::filesystem::remove(inst.dir / "BRISTOK.TXT");
  FreshGameSession();
  SetCommandTail(c.tail);
  struct sigaction before {};
  // Taken before the start-up so that the end of the test can tell whether a handler was left
  // installed.
  sigaction(SIGINT, nullptr, &before);
  CallerLine caller;
  ScreenCapture screen;
  // A fatal start-up ends the program with code 0; -1 would mean that it returned.
  EXPECT_EQ(RunUntilExit(RunStart), 0);
  // Finish joins the reader thread, so what was drawn is complete before it is searched.
  const std::string drawn = screen.Finish();
  for (const std::string& text : c.shown) EXPECT_TRUE(ScreenShowed(drawn, text)) << text;
  if (c.lineSilent) {
    EXPECT_EQ(caller.Drain(), "");
  }
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  // The process lives on after this exit, so a handler left behind would carry over into later
  // tests.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  DoorCloseConfig();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartFatal, ::testing::ValuesIn(kFatalCases));

struct EnvCase {
  const char* fossil;
  const char* port;
  const char* irq;
  int16_t useFossil;
  int16_t comPort;
  int16_t irqNumber;
};

// FOSSIL counts as a number: 2 switches it on, 0 and the word YES do not. Port 1016 has to arrive
// whole, not cut to a small port number.
const EnvCase kEnvCases[] = {
    {"2", "", "", 1, 0, 0},
    {"YES", "", "", 0, 0, 0},
    {"0", "3", "5", 0, 3, 5},
    {"", "1016", "", 0, 1016, 0},
};

class StartEnvironment : public ::testing::TestWithParam<EnvCase> {};

// The settings are looked at on the way out of a start-up that stops at the missing
// door configuration file, after the environment was read and before a line would open.
TEST_P(StartEnvironment, FossilPortAndIrq) {
  const EnvCase& c = GetParam();
  Installation inst;
  inst.env.Set("FOSSIL", c.fossil);
  inst.env.Set("PORT", c.port);
  inst.env.Set("IRQ", c.irq);
  FreshGameSession();
  // LOCAL is left out because it would set comPort to 0 and hide what PORT gave.
  SetCommandTail("NOSUCH.CFG");
  EXPECT_EQ(RunUntilExit(RunStart), 0);
  EXPECT_EQ(door.useFossil, c.useFossil);
  EXPECT_EQ(door.comPort, c.comPort);
  EXPECT_EQ(door.irqNumber, c.irqNumber);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartEnvironment, ::testing::ValuesIn(kEnvCases));

struct BrokenConfigCase {
  const char* what;
  // Empty keeps the valid DOOR.CFG that Installation wrote, so the fault lies in the command line
  // alone.
  std::string configBytes;
  const char* tail;
  int16_t code;
};

// Five lines are needed, so reading the fifth of four runs past the end. 99999 exceeds 32767, the
// largest int16_t.
const BrokenConfigCase kBrokenConfigCases[] = {
    {"door configuration file of four lines", "DOOR.SYS\r\nBBS\r\nSysop\r\nx\r\n", "DOOR.CFG /LOCAL", kErrReadPastEnd},
    {"node word beyond 16 bits", std::string(), "DOOR.CFG NODE:99999 /LOCAL", kErrOverflow},
};

class StartBrokenInput : public ::testing::TestWithParam<BrokenConfigCase> {};

TEST_P(StartBrokenInput, RaisesAtALibraryLocation) {
  const BrokenConfigCase& c = GetParam();
  Installation inst;
  if (!c.configBytes.empty()) WriteFile(inst.dir / "DOOR.CFG", c.configBytes);
  FreshGameSession();
  SetCommandTail(c.tail);
  try {
    RunUntilExit(RunStart);
    // Reached only if no error was thrown; without it a start-up that returned or exited would
    // pass unnoticed.
    ADD_FAILURE() << "the start-up went on";
  } catch (const DoorRuntimeError& e) {
    EXPECT_EQ(e.code, c.code);
    // Pins the error to a range of location numbers, so the same code raised elsewhere does not
    // pass.
    EXPECT_GE(e.location, 60100);
    EXPECT_LE(e.location, 60299);
  }
  // The error cuts the start-up short, so whatever it had opened by then is closed here for the
  // next test.
  EndStartedSession();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartBrokenInput, ::testing::ValuesIn(kBrokenConfigCases));

// [SECTION] The library text cache

TEST(ConfigLineCache, OneMissFillsTheCacheAndAnEmptyLineIsReadAgain) {
  TempDir dir;
  WriteTestLibraryText(dir.path);
  FreshSession();
  door.textFilePath = dir / "BRISTOK.TXT";
  EXPECT_EQ(ConfigLine(20), "Do you see ANSI colour (y/N) ");
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(door.textLineCache[i], TestLibraryLines()[i - 1]) << i;
  EXPECT_EQ(door.textLineCache[21], "");

  std::vector<std::string> changed = TestLibraryLines();
  changed[12] = "changed 13";
  changed[13] = "now filled 14";
  WriteFile(door.textFilePath, CrLfLines(changed));
  EXPECT_EQ(ConfigLine(13), "Press (any key) to go on");  // served from the cache
  EXPECT_EQ(ConfigLine(14), "now filled 14");             // was empty: read again
}

TEST(ConfigLineCache, LinesWithLfEndsAndWithout) {
  TempDir dir;
  FreshSession();
  door.textFilePath = dir / "BRISTOK.TXT";
  // Three endings in one file: LF alone, CR LF, whose CR must not stay in the text, and none at
  // the end of the file.
  WriteFile(door.textFilePath, "one\ntwo\r\nthree");
  EXPECT_EQ(ConfigLine(2), "two");
  EXPECT_EQ(ConfigLine(3), "three");
}

struct ConfigLineErrorCase {
  const char* what;
  int16_t n;
  bool fileThere;
  int16_t code;
};

// The file has ten lines, so 11 is a valid subscript with nothing behind it. For 101 the subscript
// error must come before the read past the end that this short file would also give.
const ConfigLineErrorCase kConfigLineErrors[] = {
    {"beyond the last line", 11, true, kErrReadPastEnd},
    {"line 0", 0, true, kErrSubscript},
    {"line 101", 101, true, kErrSubscript},
    {"no library text file", 1, false, kErrFileNotFound},
};

class ConfigLineErrors : public ::testing::TestWithParam<ConfigLineErrorCase> {};

TEST_P(ConfigLineErrors, RaiseAtALibraryLocation) {
  const ConfigLineErrorCase& c = GetParam();
  TempDir dir;
  FreshSession();
  door.textFilePath = dir / "BRISTOK.TXT";
  if (c.fileThere) WriteFile(door.textFilePath, CrLfLines(std::vector<std::string>(10, "line")));
  try {
    ConfigLine(c.n);
    ADD_FAILURE() << "no error";
  } catch (const DoorRuntimeError& e) {
    EXPECT_EQ(e.code, c.code);
    EXPECT_GE(e.location, 60000);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigLineErrors, ::testing::ValuesIn(kConfigLineErrors));

// [SECTION] Text helpers

TEST(ProperCaseTable, Names) {
  // A capital comes only at the start and after a blank: the letters after a hyphen, an apostrophe
  // or a digit become lower case. Blanks are kept, also leading and double ones.
  const std::pair<const char*, const char*> cases[] = {
      {"JOHN SMITH", "John Smith"},
      {"ANN-MARIE", "Ann-marie"},
      {"john  SMITH", "John  Smith"},
      {" JOHN", " John"},
      {"", ""},
      {"O'NEIL 3RD", "O'neil 3rd"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ProperCase(in), out) << in;
}

TEST(SplitCommandLineTable, Words) {
  // Blanks and slashes both separate words, and a run of them gives no empty word. Of the 17 words
  // in the last case the first 15 are kept and the rest dropped.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"DOOR.CFG /LOCAL", {"DOOR.CFG", "LOCAL"}},
      {"A//B  C/", {"A", "B", "C"}},
      {"", {}},
      {"  /  ", {}},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SplitCommandLine(in), out) << in;
}

TEST(ApplyCommandWordTable, Keywords) {
  struct WordCase {
    const char* word;
    // A pointer to member, so that one table can check a different int16_t field for each word.
    int16_t DoorSession::*field;
    int16_t value;
  };
  // Keywords match as whole words: XCOLOR leaves colorOption at its start value -1, LOCALX leaves
  // readDropFile at 1 and REALNAMES leaves useRealName at 0.
  const WordCase cases[] = {
      {"COLOR", &DoorSession::colorOption, 1},    {"NOCOLOR", &DoorSession::colorOption, 0},
      {"SOUND", &DoorSession::soundOption, 1},    {"NOSOUND", &DoorSession::soundOption, 0},
      {"FOSSIL", &DoorSession::useFossil, 1},     {"MIXEDCASE", &DoorSession::mixedCase, 1},
      {"PORT:3", &DoorSession::comPort, 3},       {"PORT:1016", &DoorSession::comPort, 1016},
      {"IRQ:7", &DoorSession::irqNumber, 7},      {"NODE:12", &DoorSession::nodeNumber, 12},
      {"LOCALX", &DoorSession::readDropFile, 1},  {"XCOLOR", &DoorSession::colorOption, -1},
      {"REALNAME", &DoorSession::useRealName, 1}, {"REALNAMES", &DoorSession::useRealName, 0},
  };
  for (const WordCase& c : cases) {
    // Reset for each word: otherwise the value left by NOCOLOR would still be there when XCOLOR is
    // expected to find -1.
    FreshSession();
    ApplyCommandWord(c.word);
    EXPECT_EQ(door.*(c.field), c.value) << c.word;
  }
}

}  // namespace
