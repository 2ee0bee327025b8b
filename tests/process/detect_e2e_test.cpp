// The real binary with the DETECT word: the caller's terminal answers the cursor position
// probe as a UTF-8 terminal, as a CP437 terminal, or not at all, and the board arrives in the
// encoding that terminal draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/dropfiles.h"
#include "node.h"

namespace {

const std::string kProbe = "\r\x1b[6n\xC3\xA9\x1b[6n";

struct DetectCase {
  const char* terminal;
  std::vector<std::string> args;
  std::string answer;  // typed once the probe has arrived; empty: never answers
  bool utf8Board;
};

TEST(DetectWord, TheBoardArrivesInTheEncodingTheTerminalDraws) {
  const std::vector<DetectCase> cases = {
      {"UTF-8: one column", {"DOOR.CFG", "FOSSIL", "DETECT"}, "\x1b[1;1R\x1b[1;2R", true},
      {"CP437: two columns", {"DOOR.CFG", "FOSSIL", "DETECT"}, "\x1b[1;1R\x1b[1;3R", false},
      {"no answer", {"DOOR.CFG", "FOSSIL", "DETECT"}, "", false},
      {"no answer on a node set to UTF8", {"DOOR.CFG", "FOSSIL", "UTF8", "DETECT"}, "", false},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.terminal);
    Installation inst;
    WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Dee Tect", 3600));
    Node n;
    n.Start(inst, c.args, LineMode::Socket);
    ASSERT_TRUE(n.WaitForBytes(kProbe)) << n.received;
    if (!c.answer.empty()) n.Type(c.answer);
    ASSERT_TRUE(n.WaitForBytes("instructions")) << n.received;
    // The probe was erased and the first screen cleared before the title.
    const size_t probe = n.received.find(kProbe);
    const size_t title = n.received.find("V O L T A R I");
    ASSERT_NE(title, std::string::npos);
    EXPECT_NE(n.received.find("\r\x1b[K", probe), std::string::npos);
    EXPECT_LT(n.received.find("\r\x1b[K", probe), n.received.rfind("\x1b[2J\x1b[H", title));
    ASSERT_TRUE(n.Answer("N"));
    ASSERT_TRUE(n.WaitForBytes("Remaining =")) << n.received;
    n.Pump(100);
    EXPECT_EQ(n.received.find("┌───┐") != std::string::npos, c.utf8Board);
    EXPECT_EQ(n.received.find("\xDA\xC4\xC4\xC4\xBF") != std::string::npos, !c.utf8Board);
    n.HangUp();
    EXPECT_EQ(n.WaitExit(), 0);
    EXPECT_EQ(ReadFile(inst.Path("BRISTOK.ERR")), "");
  }
}

}  // namespace
