// Every way a session on the real binary ends: the caller quits, the time runs out, the
// carrier drops in the middle of a screen, the sysop presses an exit key. Each ends with exit code 0 and leaves the
// installation's files whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testkit/dropfiles.h"
#include "node.h"

namespace {

const char kClosingLines[] = "Returning you to Test Board BBS after a game of Peg Solitaire";

void ToTheBoard(Node& n) {
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  ASSERT_TRUE(n.Answer("N"));
  ASSERT_TRUE(n.WaitForScreen("Press (S) for scores.")) << n.Screen();
}

// Nothing recorded and nothing left behind: the score table as shipped, no bulletins, no
// error log, no temporary file.
void ExpectFilesUntouched(const Installation& inst) {
  EXPECT_EQ(ReadFile(inst.Path("VOLTARI.SCR")), ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/VOLTARI.SCR"));
  std::vector<std::string> expected = {"DOOR.SYS"};
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VOLTARI_SOURCE_DIR) + "/dist"))
    if (entry.is_regular_file()) expected.push_back(entry.path().filename().string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(inst.Files(), expected);
}

TEST(Quit, YesShowsTheClosingScreenAndRecordsNothing) {
  Installation inst;
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Quincy Quitter", 3600));
  Node n;
  n.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
  ToTheBoard(n);
  n.Type("q");
  ASSERT_TRUE(n.WaitForScreen("Do you wish to quit (y/N)")) << n.Screen();
  ASSERT_TRUE(n.Answer("y"));
  EXPECT_EQ(n.WaitExit(), 0);
  EXPECT_NE(n.Screen().find(kClosingLines), std::string::npos) << n.Screen();
  EXPECT_NE(n.Screen().find(". . ."), std::string::npos) << n.Screen();
  ExpectFilesUntouched(inst);
  EXPECT_EQ(n.Stderr(), "");
}

// 80 seconds left: the one-minute warning comes at once, the time-up text twenty seconds later
// (room enough for a slow machine to draw the board first).
TEST(TimeUp, TheWarningThenTheTimeUpTextThenTheEnd) {
  Installation inst;
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Tess Timer", 80));
  Node n;
  n.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Pty);
  ToTheBoard(n);
  EXPECT_NE(WithoutEscapes(n.received).find("Time is running short: [1] min. left"), std::string::npos);
  EXPECT_NE(n.Row(18).find("(1 mins. left)"), std::string::npos) << n.Screen();
  ASSERT_TRUE(n.WaitForScreen("Your time for this call is used up", 60)) << n.Screen();
  EXPECT_EQ(n.WaitExit(), 0);
  EXPECT_NE(n.Screen().find(kClosingLines), std::string::npos) << n.Screen();
  ExpectFilesUntouched(inst);
  EXPECT_EQ(n.Stderr(), "");
}

// The caller hangs up while the board is still on its way. On a socket or pipes with small
// buffers the door is held up in the middle of the board when the line goes; on a pty the
// hang-up comes as soon as the board starts to arrive.
TEST(CarrierLost, InTheMiddleOfTheBoardTheDoorEndsByItself) {
  struct Case {
    const char* label;
    LineMode mode;
    std::vector<std::string> args;
    bool heldMidScreen;
  };
  const Case cases[] = {
      {"socket", LineMode::Socket, {"DOOR.CFG", "FOSSIL"}, true},
      {"pipes", LineMode::Pipes, {"DOOR.CFG", "FOSSIL"}, true},
      {"pty as stdio", LineMode::Pty, {"DOOR.CFG", "FOSSIL"}, false},
      {"pty as serial port", LineMode::SerialPty, {"DOOR.CFG"}, false},
  };
  std::vector<std::unique_ptr<Installation>> insts;
  std::vector<std::unique_ptr<Node>> nodes;
  for (const Case& c : cases) {
    insts.push_back(std::make_unique<Installation>());
    WriteFile(insts.back()->Path("DOOR.SYS"), DoorSys("COM1:", 1, "Carl Carrier", 3600));
    nodes.push_back(std::make_unique<Node>());
    nodes.back()->smallBuffers = c.heldMidScreen;
    nodes.back()->Start(*insts.back(), c.args, c.mode);
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    Node& n = *nodes[i];
    ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
    ASSERT_TRUE(n.Answer("N"));
    ASSERT_TRUE(n.WaitForBytes("\xDA\xC4\xC4\xC4\xBF")) << n.Screen();  // the first box
    if (cases[i].heldMidScreen) {
      n.Pump(100);
      EXPECT_EQ(n.received.find("Press (S) for scores."), std::string::npos) << "the board was sent whole";
    }
    n.HangUp();
  }
  // Each door sends its two modem commands two seconds apart into the dead line, then ends.
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(nodes[i]->WaitExit(15), 0);
    ExpectFilesUntouched(*insts[i]);
    EXPECT_EQ(nodes[i]->Stderr(), "");
  }
}

// The sysop's own terminal is the door's stdio and the caller is on a serial port. An exit key
// on the sysop's keyboard sends the caller the closing screen. The sysop's terminal shows the
// status line on row 25; the caller never gets it.
TEST(SysopKeys, EachExitKeyOnTheLocalKeyboardSendsTheCallerTheClosingScreen) {
  struct Case {
    const char* label;
    const char* bytes;
  };
  const Case cases[] = {
      {"F8", "\x1b[19~"},
      {"Alt-X", "\x1bx"},
      {"Alt-H", "\x1bh"},
  };
  std::vector<std::unique_ptr<Installation>> insts;
  std::vector<std::unique_ptr<Node>> nodes;
  for (size_t i = 0; i < std::size(cases); ++i) {
    insts.push_back(std::make_unique<Installation>());
    WriteFile(insts.back()->Path("DOOR.SYS"), DoorSys("COM1:", 1, "Cora Caller", 1830));
    nodes.push_back(std::make_unique<Node>());
    nodes.back()->Start(*insts.back(), {"DOOR.CFG"}, LineMode::SerialWithConsole);
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    Node& n = *nodes[i];
    ToTheBoard(n);
    ASSERT_TRUE(n.WaitForLocal("Press (S) for scores.")) << n.local.Screen();
    const std::string status = n.local.Row(25);
    EXPECT_EQ(status.substr(0, 12), "CORA CALLER ") << status;
    EXPECT_NE(status.find("Voltari v3.0"), std::string::npos) << status;
    EXPECT_EQ(status.substr(77), " 30") << status;
    n.TypeLocal(cases[i].bytes);
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    Node& n = *nodes[i];
    EXPECT_EQ(n.WaitExit(), 0);
    EXPECT_NE(n.Screen().find(kClosingLines), std::string::npos) << n.Screen();
    EXPECT_EQ(n.received.find("Voltari v3.0"), std::string::npos);
    EXPECT_EQ(n.received.find("CORA CALLER"), std::string::npos);
    EXPECT_EQ(n.Row(25), std::string(80, ' '));
    ExpectFilesUntouched(*insts[i]);
    EXPECT_EQ(n.Stderr(), "");
  }
}

// A local session: the drop file says COM0:, the sysop plays on the door's own terminal. The
// status line carries the caller's name and the minutes the drop file gave; the board shows
// the same minutes; on the way out the terminal gets its main screen back.
TEST(LocalSession, TheStatusLineShowsTheDropFilesCallerAndTime) {
  Installation inst;
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM0:", 1, "Mary Local", 1830));
  Node n;
  n.Start(inst, {"DOOR.CFG"}, LineMode::Console);
  ASSERT_TRUE(n.WaitForLocal("Do you want instructions (y/N) ")) << n.local.Screen();
  ASSERT_TRUE(n.AnswerLocal("Do you want instructions (y/N) ", "N"));
  ASSERT_TRUE(n.WaitForLocal("Press (S) for scores.")) << n.local.Screen();
  const std::string status = n.local.Row(25);
  EXPECT_EQ(status.substr(0, 11), "MARY LOCAL ") << status;
  EXPECT_NE(status.find("Voltari v3.0"), std::string::npos) << status;
  EXPECT_EQ(status.substr(77), " 30") << status;
  EXPECT_NE(n.local.Row(18).find("(30 mins. left)"), std::string::npos) << n.local.Screen();

  n.TypeLocal("Q");
  ASSERT_TRUE(n.WaitForLocal("Do you wish to quit (y/N) ")) << n.local.Screen();
  ASSERT_TRUE(n.AnswerLocal("Do you wish to quit (y/N) ", "Y"));
  ASSERT_TRUE(n.WaitForLocal(kClosingLines)) << n.local.Screen();
  EXPECT_EQ(n.WaitExit(), 0);
  const std::string tail = n.consoleBytes.substr(n.consoleBytes.size() - 16);
  EXPECT_NE(tail.find("\x1b[?1049l"), std::string::npos);
  ExpectFilesUntouched(inst);
  EXPECT_EQ(n.Stderr(), "");
}

}  // namespace
