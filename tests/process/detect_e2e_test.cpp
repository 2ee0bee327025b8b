// The real binary with the DETECT word: the caller's terminal answers the cursor position
// probe as a UTF-8 terminal, as a CP437 terminal, or not at all, and the board arrives in the
// encoding that terminal draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/dropfiles.h"
#include "node.h"

namespace {

const std::string kProbe = "\r\x1b[c\x1b[6n\xC3\xA9\x1b[6n";

struct DetectCase {
  const char* terminal;
  std::vector<std::string> args;
  std::string answer;  // typed once the probe has arrived; empty: never answers
  std::string boxTop;  // the top of a hole's box as the bytes the caller gets
};

const std::string kUtf8Box = "┌───┐";
const std::string kCp437Box = "\xDA\xC4\xC4\xC4\xBF";
const std::string kDecBox = "\x1b(0lqqqk\x1b(B";
const std::string kAsciiBox = "+---+";

TEST(DetectWord, TheBoardArrivesInTheEncodingTheTerminalDraws) {
  const std::vector<DetectCase> cases = {
      {"UTF-8: one column", {"DOOR.CFG", "FOSSIL", "DETECT"}, "\x1b[1;1R\x1b[1;2R", kUtf8Box},
      {"CP437: two columns", {"DOOR.CFG", "FOSSIL", "DETECT"}, "\x1b[1;1R\x1b[1;3R", kCp437Box},
      {"no answer", {"DOOR.CFG", "FOSSIL", "DETECT"}, "", kCp437Box},
      {"no answer on a node set to UTF8", {"DOOR.CFG", "FOSSIL", "UTF8", "DETECT"}, "", kCp437Box},
      {"SyncTERM: two columns, CTerm's attributes",
       {"DOOR.CFG", "FOSSIL", "DETECT"},
       "\x1b[=67;84;101;114;109;1;315c\x1b[1;1R\x1b[1;3R",
       kCp437Box},
      {"xterm in Latin-1: two columns, VT attributes",
       {"DOOR.CFG", "FOSSIL", "DETECT"},
       "\x1b[?64;1;2;6;9;15;18;21;22c\x1b[1;1R\x1b[1;3R",
       kDecBox},
      {"a VT terminal on a node set to ASCII",
       {"DOOR.CFG", "FOSSIL", "ASCII", "DETECT"},
       "\x1b[?1;2c\x1b[1;1R\x1b[1;3R",
       kAsciiBox},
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
    for (const std::string& box : {kUtf8Box, kCp437Box, kDecBox, kAsciiBox})
      EXPECT_EQ(n.received.find(box) != std::string::npos, box == c.boxTop) << box;
    // No byte 128-159 reaches a VT terminal, which would take it for a C1 control.
    if (c.boxTop == kDecBox || c.boxTop == kAsciiBox) {
      for (unsigned char b : n.received) EXPECT_FALSE(b >= 0x80 && b < 0xA0) << static_cast<int>(b);
    }
    n.HangUp();
    EXPECT_EQ(n.WaitExit(), 0);
    EXPECT_EQ(ReadFile(inst.Path("BRISTOK.ERR")), "");
  }
}

}  // namespace
