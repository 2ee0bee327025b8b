// A score table holding a name with escape sequences (written by an older door, or by hand) on
// the sysop's LOCAL console: the score screen shows the name as plain cells, and its title stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/dropfiles.h"
#include "node.h"

namespace {

TEST(HostileNameOnTheConsole, ShowsAsCellsAndClearsNothing) {
  Installation inst;
  std::string table = ReadFile(inst.Path("VOLTARI.SCR"));
  std::vector<std::string> lines;
  for (size_t at = 0; at < table.size();) {
    const size_t end = table.find("\r\n", at);
    lines.push_back(table.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GE(lines.size(), 20u);
  lines[0] = " 1,-1, 0, 0, 1, 0, 1,";
  lines[7] = "7,WIPER\x1b[2J\x1b[H\x1b]0;OWNED\x07@X4EX,,,,,0,,1,01-01-2027";
  table.clear();
  for (const std::string& l : lines) table += l + "\r\n";
  WriteFile(inst.Path("VOLTARI.SCR"), table);
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM0:", 1, "Sam Sysop", 1830));
  Node n;
  n.Start(inst, {"DOOR.CFG"}, LineMode::Console);
  ASSERT_TRUE(n.WaitForLocal("Do you want instructions (y/N) ")) << n.local.Screen();
  ASSERT_TRUE(n.AnswerLocal("Do you want instructions (y/N) ", "N"));
  ASSERT_TRUE(n.WaitForLocal("Press (S) for scores.")) << n.local.Screen();
  n.TypeLocal("S");
  ASSERT_TRUE(n.WaitForLocal("WIPER")) << n.local.Screen();
  EXPECT_NE(n.local.Row(2).find("H A L L   O F   F A M E"), std::string::npos) << n.local.Screen();
  EXPECT_NE(n.local.Row(10).find("WIPER [2J [H ]0;OWNED @x4EX"), std::string::npos) << n.local.Screen();
  EXPECT_EQ(n.consoleBytes.find("OWNED\x07"), std::string::npos);
  EXPECT_EQ(n.consoleBytes.find("\x1b]0;"), std::string::npos);
}

}  // namespace
