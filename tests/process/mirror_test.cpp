// One whole session on the real binary in which every screen the caller's terminal (libvterm,
// a VT-family terminal) draws is compared with the sysop's screen (the door's own model),
// rows 1-24 cell by cell with the colours: on a CP437 line and on a UTF8 line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "node.h"
#include "testkit/dropfiles.h"
#include "testkit/solution.h"

namespace {

struct LineCase {
  const char* label;
  std::vector<std::string> args;
  bool utf8;
};

// Test names and failure messages show the line's label.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class Mirror : public testing::TestWithParam<LineCase> {
 protected:
  Installation inst;
  Node n;

  void SetUp() override {
    WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Mira Mirror", 3600));
    LaunchOptions o;
    o.args = GetParam().args;
    o.utf8Caller = GetParam().utf8;
    n.Start(inst, o);
  }

  // Waits for `text` on the caller's screen and for the door to go quiet, then compares.
  void Stage(const std::string& stage, const std::string& text) {
    ASSERT_TRUE(n.WaitForScreen(text)) << stage << ": no \"" << text << "\"\n" << n.Screen();
    n.Pump(150);
    EXPECT_EQ(n.MirrorDifference(), "") << "at " << stage;
  }

  // Types `key` until the caller's screen shows `text` (keys typed before the door reads
  // them are thrown away by its flush), then compares.
  void PressThen(const std::string& stage, const std::string& key, const std::string& text) {
    bool shown = false;
    for (int tries = 0; tries < 50 && !shown; ++tries) {
      n.Type(key);
      shown = n.WaitForScreen(text, 0.2);
    }
    ASSERT_TRUE(shown) << stage << ": no \"" << text << "\"\n" << n.Screen();
    n.Pump(150);
    EXPECT_EQ(n.MirrorDifference(), "") << "at " << stage;
  }

  // The pager's "Line <last> of <count>" on the caller's screen; false when not shown.
  bool PagerStatus(int& last, int& count) const {
    const std::string screen = n.Screen();
    const size_t at = screen.rfind("Line ");
    return at != std::string::npos && std::sscanf(screen.c_str() + at, "Line %d of %d", &last, &count) == 2;
  }

  // Every page of a help file: compared, then the next page, until the last, then Q.
  void AllPages(const std::string& stage) {
    int last = 0, count = 0;
    for (int page = 1; page < 100; ++page) {
      ASSERT_TRUE(n.WaitForScreen(" of ")) << n.Screen();
      n.Pump(150);
      ASSERT_TRUE(PagerStatus(last, count)) << n.Screen();
      EXPECT_EQ(n.MirrorDifference(), "") << "at " << stage << ", page " << page;
      if (last >= count) return;
      const std::string next = "Line " + std::to_string(std::min(last + 23, count));
      bool turned = false;
      for (int tries = 0; tries < 50 && !turned; ++tries) {
        n.Type("3");
        int nowLast = 0, nowCount = 0;
        turned = n.WaitForScreen("Line ", 0.2) && n.Pump(50) && PagerStatus(nowLast, nowCount) && nowLast > last;
      }
      ASSERT_TRUE(turned) << stage << ": the page did not turn\n" << n.Screen();
    }
    FAIL() << stage << ": the help never ended";
  }
};

TEST_P(Mirror, EveryScreenOfASessionIsTheSameOnTheCallersTerminal) {
  Stage("title", "Do you want instructions (y/N)");
  ASSERT_TRUE(n.Answer("Y"));
  AllPages("instructions");
  PressThen("board", "Q", "Press (S) for scores.");
  // The line carries what its kind says: the board's boxes in UTF-8 or as CP437 bytes.
  EXPECT_NE(n.received.find(GetParam().utf8 ? "┌───┐" : "\xDA\xC4\xC4\xC4\xBF"), std::string::npos);

  // Two jumps of the known solution, each drawn on the board.
  n.TypeSlowly(GameKeys({{kSolution[0].source, kSolution[0].target}}));
  Stage("first jump", "Moves = 1 ");
  // The cursor stands on the first jump's target, the centre, where GameKeys starts.
  n.TypeSlowly(GameKeys({{kSolution[1].source, kSolution[1].target}}));
  Stage("second jump", "Moves = 2 ");

  // A cancel: a peg chosen, then the same peg as its target.
  n.TypeSlowly("\r\r");
  n.Pump(200);
  EXPECT_EQ(n.MirrorDifference(), "") << "at the cancel";

  PressThen("help", "H", " of ");
  AllPages("help");
  PressThen("board again", "Q", "Press (S) for scores.");
  PressThen("score screen", "S", "to continue");
  PressThen("board after the scores", " ", "Press (S) for scores.");
  PressThen("quit question", "Q", "Do you wish to quit (y/N)");
  ASSERT_TRUE(n.Answer("Y"));
  EXPECT_EQ(n.WaitExit(), 0);
  ASSERT_TRUE(n.WaitForScreen("Returning you to")) << n.Screen();
  EXPECT_EQ(n.MirrorDifference(), "") << "at the closing screen";
  EXPECT_EQ(n.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, Mirror,
                         testing::Values(LineCase{"Cp437", {"DOOR.CFG", "FOSSIL"}, false},
                                         LineCase{"Utf8", {"DOOR.CFG", "FOSSIL", "UTF8"}, true}),
                         [](const testing::TestParamInfo<LineCase>& info) { return info.param.label; });

}  // namespace
