// Hostile caller names: escape sequences, control characters, commas, bytes 255, line breaks
// and 200 characters. The sysop's terminal (a pty of its own, the line on a serial pty) gets
// screen cells only, never a sequence from the name, and the score table stays whole.
#include <gtest/gtest.h>

#include <algorithm>

#include "door_process.h"

namespace {

// A PCBOARD.SYS of a remote caller on COM1: its name field takes any 25 bytes.
std::string PcboardSys(std::string name) {
  std::string b(128, ' ');
  b.replace(11, 1, "Y");
  b.replace(18, 5, "2400 ");
  name.resize(25, ' ');
  b.replace(84, 25, name);
  b[109] = 60;  // minutes, little-endian
  b[110] = 0;
  b[111] = 1;
  b[125] = '1';
  return b;
}

struct HostileName {
  const char* what;
  const char* dropFile;  // DOOR.SYS (line 10) or PCBOARD.SYS (the binary name field)
  std::string name;
  std::string forbidden;  // must never reach the sysop's terminal
  bool plays;             // false: the name itself ends the door through the error trap
};

const HostileName kNames[] = {
    {"TitleAndStatusRequest", "DOOR.SYS", "EVIL\x1b]2;OWNED\x07\x1b[6n", "\x1b]2;OWNED", true},
    {"ScreenSwitch", "DOOR.SYS", "X\x1b[?1049l\x1b[2J\x1b[31mRED", "\x1b[31mRED", true},
    {"ControlCharacters", "DOOR.SYS",
     "A\x01\x02\x08\x0b\x0c\x7f"
     "B",
     "\x0b\x0c", true},
    {"Commas", "DOOR.SYS", "SMITH, JOHN,,,,,,,,,,9", "", true},
    {"Bytes255", "DOOR.SYS", "\xff\xff\xff NAME \xff", "", true},
    {"LineBreakInBinaryName", "PCBOARD.SYS", "TWO\r\nLINES\nHERE", "", true},
    // Cut to what the table and the screens hold (it used to end the start-up with error 5).
    {"TwoHundredCharacters", "DOOR.SYS", std::string(200, 'W'), "", true},
};

class Hostile : public ::testing::TestWithParam<HostileName> {};

TEST_P(Hostile, SysopSeesCellsOnlyAndTableStaysWhole) {
  const HostileName& c = GetParam();
  Installation folder;
  WriteFile(folder.Path("DOOR.CFG"), CrLfLines({folder.Path(c.dropFile), "Test Board BBS", "Test Sysop", "", ""}));
  if (std::string(c.dropFile) == "DOOR.SYS") {
    WriteDoorSys(folder, c.name);
  } else {
    WriteFile(folder.Path(c.dropFile), PcboardSys(c.name));
  }
  const std::string before = ReadFile(folder.Path("VOLTARI.SCR"));
  Node door;
  LaunchOptions options;
  options.line = LineMode::SerialWithConsole;
  door.Start(folder, options);
  if (c.plays) {
    ASSERT_TRUE(door.Answer("instructions", 'N') && door.WaitForText("for scores")) << door.Text();
    door.TypeSlowly(ShortGameKeys());
    ASSERT_TRUE(door.Answer("see the scores", 'Y'));
    ASSERT_TRUE(door.WaitForText("H A L L"));
    // The pause prompt throws away keys typed before it is ready: press until it goes.
    const size_t shown = door.Text().size();
    for (int tries = 0; tries < 30 && !door.WaitForText("play again", 0.3, shown); ++tries) door.Type("\r");
    ASSERT_TRUE(door.Answer("play again", 'N'));
  }
  EXPECT_EQ(door.WaitExit(20), 0);

  ASSERT_FALSE(door.consoleBytes.empty()) << "the sysop's terminal was not drawn";
  if (!c.forbidden.empty()) {
    EXPECT_EQ(door.consoleBytes.find(c.forbidden), std::string::npos);
  }
  const std::vector<std::string> lines = SplitCrLf(ReadFile(folder.Path("VOLTARI.SCR")));
  ASSERT_EQ(lines.size(), 20u);
  if (!c.plays) {
    EXPECT_EQ(ReadFile(folder.Path("VOLTARI.SCR")), before);
    EXPECT_NE(ReadFile(folder.Path("BRISTOK.ERR")), "");
    return;
  }
  EXPECT_EQ(lines[0].rfind(" 1,-1, 0, 0, 1,", 0), 0u) << lines[0];
  const std::string& entry = lines[7];
  EXPECT_EQ(entry.rfind("26,", 0), 0u) << entry;
  EXPECT_EQ(std::count(entry.begin(), entry.end(), ','), 9) << entry;
  // The rest of the table is the shipped one, line for line.
  const std::vector<std::string> shipped = SplitCrLf(before);
  for (size_t i = 8; i < 20; ++i) EXPECT_EQ(lines[i], shipped[i]) << "line " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Names, Hostile, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
