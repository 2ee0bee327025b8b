// Whole games on the real binary, started the way BBS packages start a door: the line on a
// pty, pipes, a socket or a serial port, and the drop file each package writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "testkit/dropfiles.h"
#include "node.h"
#include "testkit/solution.h"

namespace {

struct BbsSetup {
  const char* label;
  LineMode mode;
  std::string cfgDropPath;  // line 1 of DOOR.CFG, inside the installation
  std::string fileOnDisk;   // where the BBS wrote the drop file
  std::string dropFile;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string callerName;       // as the door shows it
  std::string hiddenName = {};  // a name the drop file holds that no public table may show
};

// Test names and failure messages show the set-up's label rather than its bytes.
void PrintTo(const BbsSetup& s, std::ostream* os) { *os << s.label; }

std::vector<BbsSetup> Setups() {
  return {
      // Synchronet's native stdio door: the line on a pty; one node folder per node.
      {"SynchronetStdioOnAPty",
       LineMode::Pty,
       "NODE%NODE%/DOOR.SYS",
       "node1/door.sys",
       DoorSys("COM1:", 1, "Jane Caller", 3600),
       {"DOOR.CFG", "FOSSIL"},
       {{"NODE", "1"}},
       "JANE CALLER"},
      // Mystic writes DOOR.SYS too; here the line is a pair of pipes and FOSSIL comes from the
      // environment.
      {"MysticDoorSysOnPipes",
       LineMode::Pipes,
       "DOOR.SYS",
       "DOOR.SYS",
       DoorSys("COM1:", 2, "Dexter Mystic", 3600),
       {"door.cfg"},
       {{"FOSSIL", "1"}},
       "DEXTER MYSTIC"},
      // An RBBS-style DORINFO1.DEF in lower case, the options after a slash, on a socket.
      {"DorinfoOnASocket",
       LineMode::Socket,
       "dorinfo1.def",
       "dorinfo1.def",
       DorInfo("COM1", "John", "Smith", 60),
       {"DOOR.CFG", "/FOSSIL"},
       {},
       "JOHN SMITH"},
      // WWIV's CHAIN.TXT with its padded float of seconds, on a pty.
      {"WwivChainOnAPty",
       LineMode::Pty,
       "chain.txt",
       "chain.txt",
       ChainTxt("Chris Chain", 3600, 1),
       {"DOOR.CFG", "FOSSIL"},
       {},
       "CHRIS CHAIN"},
      // ENiGMA and Envy: the real name on line 10, the handle the caller chose on line 36. The
      // public table shows the handle; REALNAME asks for the real name.
      {"EnigmaDoorSysHandle",
       LineMode::Socket,
       "DOOR.SYS",
       "DOOR.SYS",
       DoorSysWithHandle("COM1:", 1, "BOB SECOND", "bobcat", 3600),
       {"DOOR.CFG", "FOSSIL"},
       {},
       "BOBCAT",
       "BOB SECOND"},
      {"EnigmaDoorSysRealName",
       LineMode::Socket,
       "DOOR.SYS",
       "DOOR.SYS",
       DoorSysWithHandle("COM1:", 1, "BOB SECOND", "bobcat", 3600),
       {"DOOR.CFG", "FOSSIL", "REALNAME"},
       {},
       "BOB SECOND"},
      // A modem on a serial port: the drop file names COM1 and the door opens the device.
      {"SerialPortDoorSys",
       LineMode::SerialPty,
       "DOOR.SYS",
       "DOOR.SYS",
       DoorSys("COM1:", 1, "Sam Serial", 3600),
       {"DOOR.CFG"},
       {},
       "SAM SERIAL"},
  };
}

void Install(const Installation& inst, const BbsSetup& s) {
  WriteFile(inst.Path("DOOR.CFG"),
            CrLfLines({inst.dir.path + "/" + s.cfgDropPath, "Test Board BBS", "Test Sysop", "", ""}));
  if (s.fileOnDisk.find('/') != std::string::npos)
    std::filesystem::create_directories(inst.Path(s.fileOnDisk.substr(0, s.fileOnDisk.rfind('/'))));
  WriteFile(inst.Path(s.fileOnDisk), s.dropFile);
}

// Types `key` until the screen shows `text` (a key typed before the door reads it is thrown
// away by the door's flush).
bool PressUntil(Node& n, std::string_view key, std::string_view text) {
  for (int tries = 0; tries < 50; ++tries) {
    n.Type(key);
    if (n.WaitForScreen(text, 0.2)) return true;
  }
  return false;
}

// From the start to the board, then the known solution to its last move.
void PlayTheSolution(Node& n) {
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  ASSERT_TRUE(n.Answer("N"));
  ASSERT_TRUE(n.WaitForScreen("Press (S) for scores.")) << n.Screen();
  n.TypeSlowly(SolutionKeys());
  ASSERT_TRUE(n.WaitForScreen("Would you like to see the scores (Y/n)")) << n.Screen();
}

class WholeGame : public testing::TestWithParam<BbsSetup> {};

TEST_P(WholeGame, EndsInTheScoreTableAndTheBulletins) {
  const BbsSetup& s = GetParam();
  Installation inst;
  Install(inst, s);
  Node n;
  n.Start(inst, s.args, s.mode, s.env);
  PlayTheSolution(n);

  EXPECT_NE(n.Row(10).find("Moves = 31"), std::string::npos) << n.Screen();
  EXPECT_NE(n.Row(14).find("Remaining = 1 "), std::string::npos) << n.Screen();
  EXPECT_NE(n.Screen().find("No more jumps!  Your score: 1 -- fewer is better."), std::string::npos);
  // The sysop's status line stays on the sysop's side.
  EXPECT_EQ(n.Row(25), std::string(80, ' '));
  EXPECT_EQ(n.received.find("Voltari v3.0"), std::string::npos);

  ASSERT_TRUE(n.Answer("Y"));
  ASSERT_TRUE(n.WaitForScreen("to continue")) << n.Screen();
  EXPECT_NE(n.Screen().find("1. " + s.callerName), std::string::npos) << n.Screen();
  ASSERT_TRUE(PressUntil(n, " ", "Do you want to play again (Y/n)")) << n.Screen();
  ASSERT_TRUE(n.Answer("N"));
  EXPECT_EQ(n.WaitExit(), 0);
  EXPECT_NE(n.Screen().find("Returning you to Test Board BBS"), std::string::npos) << n.Screen();
  // The caller's terminal ends on the screen the sysop sees.
  EXPECT_EQ(n.MirrorDifference(), "");

  const std::string table = ReadFile(inst.Path("VOLTARI.SCR"));
  EXPECT_NE(table.find("\r\n1," + s.callerName + ","), std::string::npos) << table;
  for (const char* bulletin : {"VOLTARI.BUL", "VOLTARIC.BUL"}) {
    EXPECT_NE(ReadFile(inst.Path(bulletin)).find(s.callerName), std::string::npos) << bulletin;
  }
  if (!s.hiddenName.empty()) {
    for (const char* file : {"VOLTARI.SCR", "VOLTARI.BUL", "VOLTARIC.BUL"})
      EXPECT_EQ(ReadFile(inst.Path(file)).find(s.hiddenName), std::string::npos) << file;
  }
  EXPECT_EQ(ReadFile(inst.Path("BRISTOK.ERR")), "");
  EXPECT_EQ(n.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Bbs, WholeGame, testing::ValuesIn(Setups()),
                         [](const testing::TestParamInfo<BbsSetup>& info) { return info.param.label; });

TEST(PlayAgain, EnterAloneStartsAFreshBoard) {
  Installation inst;
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Pat Again", 3600));
  Node n;
  n.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
  PlayTheSolution(n);
  ASSERT_TRUE(n.Answer("N"));
  ASSERT_TRUE(n.WaitForScreen("Do you want to play again (Y/n)")) << n.Screen();
  // Enter alone; a second Enter that reaches the new board lands on the empty centre hole,
  // which changes nothing.
  ASSERT_TRUE(PressUntil(n, "\r", "Remaining = 32 ")) << n.Screen();
  EXPECT_NE(n.Row(10).find("Moves = 0 "), std::string::npos) << n.Screen();
  std::string board;
  for (int row = 1; row <= 21; ++row) board += n.Row(row).substr(0, 41);
  EXPECT_EQ(std::count(board.begin(), board.end(), 'o'), 32) << n.Screen();
  EXPECT_EQ(n.Row(11).substr(18, 5), "\xB3   \xB3");  // the centre hole's box, empty

  n.Type("Q");
  ASSERT_TRUE(n.WaitForScreen("Do you wish to quit (y/N)")) << n.Screen();
  ASSERT_TRUE(n.Answer("Y"));
  EXPECT_EQ(n.WaitExit(), 0);
  // One game recorded, none for the board left unfinished.
  const std::string table = ReadFile(inst.Path("VOLTARI.SCR"));
  EXPECT_NE(table.find("\r\n1,PAT AGAIN,,,,,0,,1,"), std::string::npos) << table;
  EXPECT_EQ(n.Stderr(), "");
}

// Files saved by DOS editors end in Ctrl-Z. The shipped score file and a two-line help file,
// each with the mark: the help reads as two lines and the mark never reaches the caller; after
// a game the table is still 20 lines and no file is named after the mark.
TEST(DosFiles, ACtrlZEndsTheScoreFileAndTheHelpFile) {
  Installation inst;
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Dot Dos", 3600));
  WriteFile(inst.Path("VOLTARI.SCR"), ReadFile(inst.Path("VOLTARI.SCR")) + "\x1a");
  WriteFile(inst.Path("VOLTARI.HLP"), "First line of help\r\nSecond line of help\r\n\x1a");
  Node n;
  n.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  ASSERT_TRUE(n.Answer("Y"));
  ASSERT_TRUE(n.WaitForScreen(" of ")) << n.Screen();
  n.Pump(150);
  EXPECT_NE(n.Screen().find("Line 2 of 2"), std::string::npos) << n.Screen();
  EXPECT_NE(n.Screen().find("Second line of help"), std::string::npos) << n.Screen();
  ASSERT_TRUE(PressUntil(n, "Q", "Press (S) for scores.")) << n.Screen();
  n.TypeSlowly(SolutionKeys());
  ASSERT_TRUE(n.WaitForScreen("Would you like to see the scores (Y/n)")) << n.Screen();
  ASSERT_TRUE(n.Answer("N"));
  ASSERT_TRUE(n.WaitForScreen("Do you want to play again (Y/n)")) << n.Screen();
  ASSERT_TRUE(n.Answer("N"));
  EXPECT_EQ(n.WaitExit(), 0);
  EXPECT_EQ(n.received.find('\x1a'), std::string::npos);

  for (const std::string& name : inst.Files()) EXPECT_EQ(name.find('\x1a'), std::string::npos) << name;
  const std::string table = ReadFile(inst.Path("VOLTARI.SCR"));
  EXPECT_EQ(SplitCrLf(table).size(), 20u) << table;
  EXPECT_EQ(table.find('\x1a'), std::string::npos);
  EXPECT_NE(table.find("\r\n1,DOT DOS,,,,,0,,1,"), std::string::npos) << table;
  EXPECT_EQ(ReadFile(inst.Path("BRISTOK.ERR")), "");
}

}  // namespace
