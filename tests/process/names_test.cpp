// The name a caller is recorded under: the handle where the drop file holds one that names the
// caller, the real name otherwise; one entry per caller, also for a caller recorded under the
// real name before handles; a file with no name refused; a long name cut, not fatal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "door_process.h"

namespace {

// A short game (26 pegs left), no score screen, no second game: the door ends.
bool PlayAndLeave(Node& d) {
  if (!d.Answer("instructions", 'N') || !d.WaitForText("for scores")) return false;
  d.TypeSlowly(ShortGameKeys());
  return d.WaitForText("No more jumps") && d.Answer("see the scores", 'N') && d.Answer("play again", 'N');
}

// The score file with `entries` in use (one caller per entry).
void WriteTable(const Installation& folder, const std::vector<std::string>& entries) {
  std::vector<std::string> lines = SplitCrLf(ReadFile(folder.Path("VOLTARI.SCR")));
  lines.resize(std::max<size_t>(lines.size(), 20));
  lines[0] = " 1,-1, 0, 0, " + std::to_string(entries.size()) + ", 0, 1,";
  for (size_t i = 0; i < entries.size(); ++i) lines[7 + i] = entries[i];
  WriteFile(folder.Path("VOLTARI.SCR"), CrLfLines(lines));
}

// The entries in use, as the file holds them.
std::vector<std::string> TableEntries(const Installation& folder) {
  const std::vector<std::string> lines = SplitCrLf(ReadFile(folder.Path("VOLTARI.SCR")));
  // The count is the header's fifth item.
  size_t at = 0;
  for (int comma = 0; comma < 4; ++comma) at = lines.at(0).find(',', at) + 1;
  const int count = std::stoi(lines[0].substr(at));
  return std::vector<std::string>(lines.begin() + 7, lines.begin() + 7 + count);
}

// A 52-line DOOR.SYS with the real name on line 10, `sysop` on line 35 and `alias` on 36.
std::string DoorSysNames(const std::string& realName, const std::string& sysop, const std::string& alias) {
  std::vector<std::string> lines = SplitCrLf(DoorSysWithHandle("COM1:", 1, realName, alias, 3600));
  lines.at(34) = sysop;
  return CrLfLines(lines);
}

// [SECTION] A returning caller recorded under the real name

struct ReturningCase {
  const char* what;
  std::vector<std::string> args;
  const char* recordedAs;  // the one entry's name after the game
};

const ReturningCase kReturning[] = {
    {"MovedToTheHandle", {"DOOR.CFG", "FOSSIL"}, "ROCKET"},
    {"KeptUnderTheRealNameWithRealname", {"DOOR.CFG", "FOSSIL", "REALNAME"}, "PETE ROCCA"},
};

class ReturningCaller : public ::testing::TestWithParam<ReturningCase> {};

TEST_P(ReturningCaller, KeepsTheOneEntryTheRealNameHad) {
  const ReturningCase& c = GetParam();
  Installation folder;
  WriteTable(folder, {"5,PETE ROCCA,,,,,0,,3,06-01-2026", "9,OTHER ONE,,,,,0,,1,06-01-2026"});
  WriteFile(folder.Path("DOOR.SYS"), DoorSysNames("Pete Rocca", "Sam Sysop", "Rocket"));
  LaunchOptions o = Remote();
  o.args = c.args;
  Node n;
  n.Start(folder, o);
  ASSERT_TRUE(PlayAndLeave(n)) << n.Text();
  EXPECT_EQ(n.WaitExit(30), 0);
  const std::vector<std::string> entries = TableEntries(folder);
  ASSERT_EQ(entries.size(), 2u) << ReadFile(folder.Path("VOLTARI.SCR"));
  // 26 is worse than 5: the old entry keeps its score, counts the game and takes today's date.
  EXPECT_EQ(entries[0].rfind("5," + std::string(c.recordedAs) + ",,,,,0,,4,", 0), 0u) << entries[0];
  EXPECT_EQ(entries[1], "9,OTHER ONE,,,,,0,,1,06-01-2026");
  EXPECT_FALSE(std::filesystem::exists(folder.Path("BRISTOK.ERR")));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReturningCaller, ::testing::ValuesIn(kReturning),
                         [](const auto& info) { return std::string(info.param.what); });

// [SECTION] Alias lines that name no caller

// RemoteAccess writes its sysop's alias on DOOR.SYS line 36 for every caller: the sysop's own
// name when he has none (its documented example), or an alias such as "a" (a live board's file).
// Shifted fields put "Sysop" there. None is the caller's handle; each would put every caller of
// the board into one entry, or into the sysop's.
struct AliasCase {
  const char* what;
  const char* sysopLine;
  const char* alias;
  const char* recordedAs;
};

const AliasCase kAliases[] = {
    {"TheSysopsNameOnLine35", "Bruce Morse", "Bruce Morse", "JOHN PARLIN"},
    {"TheSysopsNameInDoorCfg", "", "Test Sysop", "JOHN PARLIN"},
    {"OneCharacter", "Pete Rocca", "a", "JOHN PARLIN"},
    {"TheWordSysop", "", "Sysop", "JOHN PARLIN"},
    {"Blanks", "Bruce Morse", "    ", "JOHN PARLIN"},
    {"AHandle", "Bruce Morse", "Jp", "JP"},
};

class AliasLine : public ::testing::TestWithParam<AliasCase> {};

TEST_P(AliasLine, IsTakenOnlyWhenItNamesTheCaller) {
  const AliasCase& c = GetParam();
  Installation folder;
  WriteFile(folder.Path("DOOR.CFG"), CrLfLines({"DOOR.SYS", "Test Board BBS", "Test Sysop", "", ""}));
  const std::vector<std::string> before = {"3,BRUCE MORSE,,,,,0,,1,06-01-2026", "4,A,,,,,0,,1,06-01-2026",
                                           "4,SYSOP,,,,,0,,1,06-01-2026", "4,TEST SYSOP,,,,,0,,1,06-01-2026"};
  WriteTable(folder, before);
  WriteFile(folder.Path("DOOR.SYS"), DoorSysNames("John Parlin", c.sysopLine, c.alias));
  Node n;
  n.Start(folder, Remote());
  ASSERT_TRUE(PlayAndLeave(n)) << n.Text();
  EXPECT_EQ(n.WaitExit(30), 0);
  const std::vector<std::string> entries = TableEntries(folder);
  ASSERT_EQ(entries.size(), 5u) << ReadFile(folder.Path("VOLTARI.SCR"));
  for (const std::string& e : before) EXPECT_NE(std::find(entries.begin(), entries.end(), e), entries.end()) << e;
  EXPECT_EQ(entries[4].rfind("26," + std::string(c.recordedAs) + ",", 0), 0u) << entries[4];
}

INSTANTIATE_TEST_SUITE_P(Cases, AliasLine, ::testing::ValuesIn(kAliases),
                         [](const auto& info) { return std::string(info.param.what); });

// [SECTION] No name, and a long one

TEST(NoCallerName, ADoor32SysWithoutNamesIsRefusedAndLogged) {
  Installation folder("DOOR32.SYS");
  WriteFile(folder.Path("DOOR32.SYS"), CrLfLines({"2", "0", "38400", "Test BBS", "7", "", "  ", "50", "45", "1", "1"}));
  const std::string table = ReadFile(folder.Path("VOLTARI.SCR"));
  LaunchOptions o;
  o.args = {"DOOR.CFG"};
  o.line = LineMode::Pty;
  Node n;
  n.Start(folder, o);
  EXPECT_EQ(n.WaitExit(30), 0);
  const std::vector<std::string> log = SplitCrLf(ReadFile(folder.Path("BRISTOK.ERR")));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("BRISTOK Fatal on ", 0), 0u) << log[0];
  EXPECT_NE(log[0].find("The drop file names no caller: "), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("(" + folder.Path("DOOR32.SYS") + ")"), std::string::npos) << log[0];
  EXPECT_EQ(ReadFile(folder.Path("VOLTARI.SCR")), table);
  EXPECT_EQ(n.Text().find("instructions"), std::string::npos) << n.Text();
}

TEST(LongCallerName, IsCutAndTheGameRecorded) {
  Installation folder;
  const std::string name = "Bartholomew " + std::string(90, 'Q');
  WriteDoorSys(folder, name);
  Node n;
  n.Start(folder, Remote());
  ASSERT_TRUE(PlayAndLeave(n)) << n.Text();
  EXPECT_EQ(n.WaitExit(30), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.Path("BRISTOK.ERR"))) << ReadFile(folder.Path("BRISTOK.ERR"));
  const std::vector<std::string> entries = TableEntries(folder);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].rfind("26,BARTHOLOMEW " + std::string(24, 'Q') + ",", 0), 0u) << entries[0];
}

}  // namespace
