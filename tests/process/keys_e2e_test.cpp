// The real binary driven with the keys a VT terminal sends: libvterm's keyboard side makes the
// bytes of Backspace, Delete, the arrows, the page keys and the keypad, in normal and in
// application mode, and the caller's screen libvterm draws is where each key is judged.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "node.h"
#include "testkit/dropfiles.h"
#include "testkit/solution.h"

namespace {

const std::string kApplicationModes = "\x1b[?1h\x1b=";  // cursor keys and keypad
// The two ways a VT terminal sends its cursor keys and keypad: what the terminal is fed first.
struct KeyModes {
  const char* name;
  std::string modes;
};
const std::vector<KeyModes> kKeyModes = {{"normal mode", ""}, {"application mode", kApplicationModes}};

// A node at the board, the instructions declined; `modes` fed to the caller's terminal first.
void ToTheBoard(Node& n, Installation& inst, const std::string& modes = "", int secondsLeft = 3600,
                const std::vector<std::string>& args = {"DOOR.CFG", "FOSSIL"}) {
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Kay Board", secondsLeft));
  n.Start(inst, args, LineMode::Socket);
  n.callerScreen.Feed(modes);
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  ASSERT_TRUE(n.Answer("N"));
  ASSERT_TRUE(n.WaitForScreen("Press (S) for scores.")) << n.Screen();
  n.Pump(50);
}

// Presses `key` until the screen shows `text` (the door drops keys typed before it reads).
bool PressUntilShown(Node& n, VTermKey key, std::string_view text) {
  for (int tries = 0; tries < 50; ++tries) {
    n.Press(key);
    if (n.WaitForScreen(text, 0.2)) return true;
  }
  return false;
}

// Types `c` at a one-key question until its echo shows after the prompt.
bool TypeUntilEchoed(Node& n, char c, std::string_view prompt) {
  const std::string echoed = std::string(prompt) + static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  for (int tries = 0; tries < 50; ++tries) {
    n.PressChars(std::string(1, c));
    if (n.WaitForScreen(echoed, 0.2)) return true;
  }
  return false;
}

// The character right after the quit question's prompt on row 23 (' ' when the field is empty).
char AfterQuitPrompt(const Node& n);

bool CursorAt(Node& n, int row, int col) {
  for (int i = 0; i < 100; ++i) {
    int r = 0, c = 0;
    n.callerScreen.Cursor(r, c);
    if (r == row && c == col) return true;
    n.Pump(20);
  }
  return false;
}

// The quit question on row 23, asked from the board.
bool AtTheQuitQuestion(Node& n) {
  if (!n.WaitForScreen("Press (S) for scores.")) return false;
  n.Pump(50);
  n.PressChars("q");
  return n.WaitForScreen("Do you wish to quit (y/N)");
}

const std::string kQuit = "Do you wish to quit (y/N) ";

char AfterQuitPrompt(const Node& n) {
  const std::string row = n.Row(23);
  const size_t at = row.find(kQuit);
  return at == std::string::npos || at + kQuit.size() >= row.size() ? '?' : row[at + kQuit.size()];
}

// [SECTION] Line input

TEST(CallerKeys, BackspaceRubsOutTheYAndTheGameGoesOn) {
  Installation inst;
  Node n;
  ToTheBoard(n, inst);
  ASSERT_TRUE(AtTheQuitQuestion(n)) << n.Screen();
  ASSERT_TRUE(TypeUntilEchoed(n, 'y', kQuit)) << n.Screen();
  n.Press(VTERM_KEY_BACKSPACE);
  ASSERT_EQ(n.callerScreen.KeyBytes(VTERM_KEY_BACKSPACE), "\x7f");  // as xterm sends it
  n.Pump(200);
  EXPECT_EQ(n.Row(23).find(kQuit + "Y"), std::string::npos) << n.Row(23);
  n.Press(VTERM_KEY_ENTER);
  // The question is wiped and the board waits again, the cursor back on its hole.
  ASSERT_TRUE(CursorAt(n, 11, 21)) << n.Screen();
  n.Pump(200);
  EXPECT_TRUE(n.Running());
  EXPECT_EQ(n.Row(23).find("quit"), std::string::npos) << n.Row(23);
  n.HangUp();
  EXPECT_EQ(n.WaitExit(), 0);
}

struct KeySequences {
  const char* name;  // the test's name
  std::string modes;
  std::vector<VTermKey> keys;
};

const KeySequences kKeySequences[] = {
    {"DeleteAndTheArrows", "", {VTERM_KEY_DEL, VTERM_KEY_UP, VTERM_KEY_LEFT, VTERM_KEY_RIGHT, VTERM_KEY_DOWN}},
    {"PageKeysHomeEndAndInsert",
     "",
     {VTERM_KEY_PAGEUP, VTERM_KEY_PAGEDOWN, VTERM_KEY_HOME, VTERM_KEY_END, VTERM_KEY_INS}},
    {"ApplicationModeArrowsAndFunctionKeys",
     kApplicationModes,
     {VTERM_KEY_UP, VTERM_KEY_HOME, VTermKey(VTERM_KEY_FUNCTION(1)), VTermKey(VTERM_KEY_FUNCTION(5)), VTERM_KEY_DEL}},
};

class CallerKeySequences : public ::testing::TestWithParam<KeySequences> {};

TEST_P(CallerKeySequences, NoByteOfASequenceReachesAnAnswer) {
  const KeySequences& c = GetParam();
  Installation inst;
  Node n;
  ToTheBoard(n, inst, c.modes);
  ASSERT_TRUE(AtTheQuitQuestion(n)) << n.Screen();
  n.Pump(100);
  for (VTermKey k : c.keys) n.Press(k);
  n.Pump(200);
  // Nothing was echoed; the field is still empty, so the one key it holds is the y.
  EXPECT_EQ(AfterQuitPrompt(n), ' ') << n.Row(23);
  n.PressChars("y");
  n.Press(VTERM_KEY_ENTER);
  EXPECT_EQ(n.WaitExit(), 0) << n.Screen();
  EXPECT_NE(n.Text().find("Returning you to"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerKeySequences, ::testing::ValuesIn(kKeySequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CallerKeys, DeleteRubsOutLikeBackspace) {
  Installation inst;
  Node n;
  ToTheBoard(n, inst);
  ASSERT_TRUE(AtTheQuitQuestion(n)) << n.Screen();
  ASSERT_TRUE(TypeUntilEchoed(n, 'y', kQuit)) << n.Screen();
  n.Press(VTERM_KEY_DEL);
  n.Pump(200);
  EXPECT_EQ(n.Row(23).find(kQuit + "Y"), std::string::npos) << n.Row(23);
  n.Press(VTERM_KEY_ENTER);
  ASSERT_TRUE(CursorAt(n, 11, 21)) << n.Screen();
  EXPECT_TRUE(n.Running());
  n.HangUp();
  EXPECT_EQ(n.WaitExit(), 0);
}

// [SECTION] Enter

TEST(CallerKeys, KeypadEnterAndLineFeedAnswer) {
  struct Case {
    const char* name;
    std::string modes;
    bool lineFeed;  // Enter as a bare LF (send-keys, some clients) rather than keypad Enter
  };
  const std::vector<Case> cases = {
      {"keypad Enter in application mode", kApplicationModes, false},
      {"keypad Enter in normal mode", "", false},
      {"a bare LF", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Kay Pad", 3600));
    Node n;
    n.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
    n.callerScreen.Feed(c.modes);
    ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
    ASSERT_TRUE(TypeUntilEchoed(n, 'y', "Do you want instructions (y/N) ")) << n.Screen();
    if (c.lineFeed) {
      n.Type("\n");
    } else {
      n.Press(VTERM_KEY_KP_ENTER);
    }
    EXPECT_TRUE(n.WaitForScreen("Line 23 of")) << n.Screen();
    n.HangUp();
    EXPECT_EQ(n.WaitExit(), 0);
  }
}

// [SECTION] The board

TEST(CallerKeys, ArrowsMoveTheCursorAndKeypadEnterPicksAndJumps) {
  for (const KeyModes& c : kKeyModes) {
    SCOPED_TRACE(c.name);
    Installation inst;
    Node n;
    ToTheBoard(n, inst, c.modes);
    ASSERT_TRUE(CursorAt(n, 11, 21)) << n.Screen();
    const std::vector<std::pair<VTermKey, std::pair<int, int>>> moves = {
        {VTERM_KEY_LEFT, {11, 15}}, {VTERM_KEY_RIGHT, {11, 21}}, {VTERM_KEY_UP, {8, 21}}, {VTERM_KEY_UP, {5, 21}}};
    for (const auto& [key, where] : moves) {
      n.Press(key);
      ASSERT_TRUE(CursorAt(n, where.first, where.second)) << n.Screen();
    }
    n.Press(VTERM_KEY_KP_ENTER);  // picks the peg at the top of the centre column
    n.Pump(100);
    EXPECT_TRUE(n.callerScreen.CellAt(5, 21).blink);
    n.Press(VTERM_KEY_DOWN);
    n.Press(VTERM_KEY_DOWN);
    ASSERT_TRUE(CursorAt(n, 11, 21)) << n.Screen();
    n.Press(VTERM_KEY_KP_ENTER);  // jumps into the centre
    ASSERT_TRUE(n.WaitForScreen("Remaining = 31")) << n.Screen();
    EXPECT_EQ(n.callerScreen.CellAt(11, 21).code, 'o');
    EXPECT_EQ(n.callerScreen.CellAt(8, 21).code, ' ');
    EXPECT_EQ(n.callerScreen.CellAt(5, 21).code, ' ');
    EXPECT_EQ(n.MirrorDifference(), "");
    n.HangUp();
    EXPECT_EQ(n.WaitExit(), 0);
  }
}

TEST(CallerKeys, WithAPegPickedNoBlankBlinks) {
  Installation inst;
  Node n;
  ToTheBoard(n, inst);
  n.Press(VTERM_KEY_UP);
  n.Press(VTERM_KEY_UP);
  ASSERT_TRUE(CursorAt(n, 5, 21)) << n.Screen();
  n.Press(VTERM_KEY_ENTER);
  n.Pump(100);
  ASSERT_TRUE(n.callerScreen.CellAt(5, 21).blink);
  for (VTermKey k : {VTERM_KEY_DOWN, VTERM_KEY_LEFT, VTERM_KEY_UP, VTERM_KEY_RIGHT, VTERM_KEY_DOWN}) n.Press(k);
  ASSERT_TRUE(CursorAt(n, 8, 21)) << n.Screen();
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const TerminalCell cell = n.callerScreen.CellAt(row, col);
      if (cell.code == ' ') {
        EXPECT_FALSE(cell.blink) << "row " << row << ", column " << col;
      }
    }
  }
  n.HangUp();
  EXPECT_EQ(n.WaitExit(), 0);
}

// [SECTION] The pager

TEST(CallerKeys, TheArrowsAndPageKeysPageTheHelp) {
  for (const KeyModes& c : kKeyModes) {
    SCOPED_TRACE(c.name);
    Installation inst;
    const int lines = static_cast<int>(SplitCrLf(ReadFile(inst.Path("VOLTARI.HLP"))).size());
    ASSERT_GT(lines, 46);
    const std::string of = " of " + std::to_string(lines);
    WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Kay Help", 3600));
    Node n;
    n.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
    n.callerScreen.Feed(c.modes);
    ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
    ASSERT_TRUE(n.Answer("Y"));
    ASSERT_TRUE(n.WaitForScreen("Line 23" + of)) << n.Screen();
    ASSERT_TRUE(PressUntilShown(n, VTERM_KEY_DOWN, "Line 24" + of)) << n.Screen();
    n.Press(VTERM_KEY_UP);
    ASSERT_TRUE(n.WaitForScreen("Line 23" + of)) << n.Screen();
    n.Press(VTERM_KEY_PAGEDOWN);
    ASSERT_TRUE(n.WaitForScreen("Line 46" + of)) << n.Screen();
    n.Press(VTERM_KEY_PAGEUP);
    ASSERT_TRUE(n.WaitForScreen("Line 23" + of)) << n.Screen();
    n.Press(VTERM_KEY_PAGEDOWN);
    n.Press(VTERM_KEY_PAGEDOWN);
    ASSERT_TRUE(n.WaitForScreen("Line " + std::to_string(lines) + of)) << n.Screen();
    // Down at the end of the file stays in the help.
    n.Press(VTERM_KEY_DOWN);
    n.Pump(200);
    EXPECT_NE(n.Screen().find("Line " + std::to_string(lines) + of), std::string::npos) << n.Screen();
    n.Press(VTERM_KEY_HOME);
    ASSERT_TRUE(n.WaitForScreen("Line 23" + of)) << n.Screen();
    n.Press(VTERM_KEY_END);
    ASSERT_TRUE(n.WaitForScreen("Line " + std::to_string(lines) + of)) << n.Screen();
    // A lone ESC still leaves the help, once the end was shown.
    n.Press(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(n.WaitForScreen("Press (S) for scores.")) << n.Screen();
    n.HangUp();
    EXPECT_EQ(n.WaitExit(), 0);
  }
}

// [SECTION] The ANSI-BBS keys (SyncTERM, NetRunner, Qodem)

// libvterm sends only the VT forms, so these are written as the bytes those terminals send.
TEST(CallerKeys, TheAnsiBbsPageKeysHomeAndEndPageTheHelp) {
  Installation inst;
  const int lines = static_cast<int>(SplitCrLf(ReadFile(inst.Path("VOLTARI.HLP"))).size());
  ASSERT_GT(lines, 46);
  const std::string of = " of " + std::to_string(lines);
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Sy Ncterm", 3600));
  Node n;
  n.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  ASSERT_TRUE(n.Answer("Y"));
  ASSERT_TRUE(n.WaitForScreen("Line 23" + of)) << n.Screen();
  n.Pump(50);
  // End counts only once the last line has been shown (the help is read to its end first).
  const std::string last = "Line " + std::to_string(lines) + of;
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"\x1b[U", "Line 46" + of},  // PgDn
      {"\x1b[V", "Line 23" + of},  // PgUp
      {"\x1b[U\x1b[U\x1b[U", last},
      {"\x1b[H", "Line 23" + of},  // Home
      {"\x1b[K", last},            // End
  };
  for (const auto& [bytes, shown] : steps) {
    n.Type(bytes);
    ASSERT_TRUE(n.WaitForScreen(shown)) << n.Screen();
  }
  n.HangUp();
  EXPECT_EQ(n.WaitExit(), 0);
}

// [SECTION] Sequences that give no key

TEST(CallerKeys, LongSequencesStringsAndEightBitCsiReachNoAnswer) {
  Installation inst;
  Node n;
  ToTheBoard(n, inst);
  ASSERT_TRUE(AtTheQuitQuestion(n)) << n.Screen();
  n.Pump(100);
  n.Type("\x1b[" + std::string(5000, '1') + "A");  // a CSI of 5000 digits
  n.Type(
      "\x9b"
      "12;40R"
      "\x9b"
      "2~");                                 // 8-bit CSI: a report and Insert
  n.Type("\x1b]11;rgb:0000/0000/0000\x07");  // OSC, ended by BEL
  n.Type("\x1bP1$r0;1m\x1b\\");              // DCS, ended by ST
  n.Type(
      "\x1b_Gi=1;OK\x1b\\"
      "\x1b^pm\x1b\\"
      "\x1bXsos\x9c");                                    // APC, PM, SOS
  n.Type("\x1b]0;" + std::string(3000, 'y') + "\x1b\\");  // a long OSC of y's
  n.Pump(300);
  EXPECT_EQ(AfterQuitPrompt(n), ' ') << n.Row(23);
  n.PressChars("y");
  n.Press(VTERM_KEY_ENTER);
  EXPECT_EQ(n.WaitExit(), 0) << n.Screen();
  EXPECT_NE(n.Text().find("Returning you to"), std::string::npos);
}

// [SECTION] A slow line

// Whether the door has read every byte written to its socketpair line and sleeps in poll
// again: it is waiting for what comes next. Polled on the door's state, bounded.
bool DoorWaitsForMore(const Node& n) {
  for (int i = 0; i < 20000; ++i) {
    int queued = 0;
    if (ioctl(n.callerOut, SIOCOUTQ, &queued) == 0 && queued == 0) {
      std::ifstream in("/proc/" + std::to_string(n.pid) + "/syscall");
      long number = -1;
      if (in >> number) {
#ifdef SYS_poll
        if (number == SYS_poll) return true;
#endif
        if (number == SYS_ppoll) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  return false;
}

// Writes `bytes` one at a time, as a 300 bps line delivers them (a byte every 33 ms): each once
// the door is known to wait for it, `gapMs` after the one before. False when the machine let a
// gap grow past what the door counts as one sequence (kept under 38 ms), so the try says nothing.
bool TypeOverASlowLine(Node& n, std::string_view bytes, int gapMs) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point last{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      if (!DoorWaitsForMore(n)) return false;
      std::this_thread::sleep_until(last + std::chrono::milliseconds(gapMs));
    }
    const Clock::time_point now = Clock::now();
    if (i > 0 && now - last >= std::chrono::milliseconds(38)) return false;
    n.Type(bytes.substr(i, 1));
    last = now;
  }
  return true;
}

TEST(CallerKeys, KeysByteByByteOverASlowLineStayWhole) {
  struct Case {
    const char* name;
    std::string bytes;
    bool onTheBoard;  // judged by the cursor on the board, else by the quit question's field
  };
  const Case cases[] = {
      {"Up on the board", "\x1b[A", true},
      {"Up at a question", "\x1b[A", false},
      {"F5 at a question", "\x1b[15~", false},
      {"Ctrl-Down at a question", "\x1b[1;5B", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool kept = false;
    // A try whose gaps the machine could not keep says nothing and is made again.
    for (int attempt = 0; attempt < 3 && !kept; ++attempt) {
      Installation inst;
      Node n;
      ToTheBoard(n, inst);
      if (c.onTheBoard) {
        ASSERT_TRUE(CursorAt(n, 11, 21)) << n.Screen();
      } else {
        ASSERT_TRUE(AtTheQuitQuestion(n)) << n.Screen();
      }
      n.Pump(100);
      ASSERT_TRUE(DoorWaitsForMore(n));
      kept = TypeOverASlowLine(n, c.bytes, 25);
      if (!kept) continue;
      if (c.onTheBoard) {
        EXPECT_TRUE(CursorAt(n, 8, 21)) << n.Screen();
      } else {
        n.Pump(200);
        EXPECT_EQ(AfterQuitPrompt(n), ' ') << n.Row(23);
      }
      n.HangUp();
      EXPECT_EQ(n.WaitExit(), 0);
    }
    EXPECT_TRUE(kept) << "the machine kept no gap under 38 ms in three tries";
  }
}

// [SECTION] Press any key

// Keys that give no character still end "press any key", as their first byte did before the
// door read sequences whole.
TEST(CallerKeys, AnyKeyEndsPressAnyKey) {
  struct Case {
    const char* name;
    std::string bytes;  // "" for the libvterm key
    VTermKey key;
  };
  const Case cases[] = {
      {"F1", "", VTermKey(VTERM_KEY_FUNCTION(1))},
      {"F12", "", VTermKey(VTERM_KEY_FUNCTION(12))},
      {"Insert", "", VTERM_KEY_INS},
      {"Delete", "", VTERM_KEY_DEL},
      {"ANSI-BBS Insert", "\x1b[@", VTERM_KEY_NONE},
      {"8-bit CSI F5",
       "\x9b"
       "15~",
       VTERM_KEY_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst;
    Node n;
    ToTheBoard(n, inst);
    n.PressChars("s");
    ASSERT_TRUE(n.WaitForScreen("to continue")) << n.Screen();
    bool back = false;
    for (int tries = 0; tries < 50 && !back; ++tries) {
      if (c.bytes.empty()) {
        n.Press(c.key);
      } else {
        n.Type(c.bytes);
      }
      back = n.WaitForScreen("Press (S) for scores.", 0.2);
    }
    EXPECT_TRUE(back) << n.Screen();
    n.HangUp();
    EXPECT_EQ(n.WaitExit(), 0);
  }
}

// [SECTION] Start-up

TEST(CallerKeys, ALateCursorReportAfterDetectNeverReachesTheGame) {
  Installation inst;
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Dee Late", 3600));
  Node n;
  n.Start(inst, {"DOOR.CFG", "FOSSIL", "DETECT"}, LineMode::Socket);
  ASSERT_TRUE(n.WaitForBytes("\x1b[6n")) << n.received;
  // The terminal's answers to the probe, held back until the first question is up.
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  n.Pump(200);
  const std::string reports = n.callerScreen.Answers();
  ASSERT_NE(reports.find('R'), std::string::npos) << reports;
  n.Type(reports);
  n.Pump(100);
  EXPECT_EQ(n.Screen().find("instructions (y/N) ["), std::string::npos) << n.Screen();
  n.PressChars("y");
  n.Press(VTERM_KEY_ENTER);
  EXPECT_TRUE(n.WaitForScreen("Line 23 of")) << n.Screen();
  n.HangUp();
  EXPECT_EQ(n.WaitExit(), 0);
}

// [SECTION] Screens

// Every cell of rows 1-24 has a colour of its own: none shows the terminal's default background.
std::string FirstDefaultBackground(const Node& n) {
  for (int row = 1; row <= 24; ++row)
    for (int col = 1; col <= 80; ++col)
      if (n.callerScreen.CellAt(row, col).defaultBg)
        return "row " + std::to_string(row) + ", column " + std::to_string(col) + "\n" + n.Screen();
  return "";
}

TEST(CallerScreens, EveryClearIsOnBlack) {
  Installation inst;
  WriteFile(inst.Path("VOLTARI.SCR"), ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/VOLTARI.SCR"));
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Bea Black", 3600));
  Node n;
  n.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  EXPECT_EQ(FirstDefaultBackground(n), "") << "the title";
  ASSERT_TRUE(n.Answer("Y"));
  ASSERT_TRUE(n.WaitForScreen("Line 23 of")) << n.Screen();
  n.Pump(50);
  EXPECT_EQ(FirstDefaultBackground(n), "") << "the help";
  n.PressChars("3");
  ASSERT_TRUE(n.WaitForScreen("Line 46 of")) << n.Screen();
  n.PressChars("3");
  n.Pump(100);
  n.PressChars("q");
  ASSERT_TRUE(n.WaitForScreen("Press (S) for scores.")) << n.Screen();
  n.Pump(50);
  EXPECT_EQ(FirstDefaultBackground(n), "") << "the board";
  n.PressChars("s");
  ASSERT_TRUE(n.WaitForScreen("to continue")) << n.Screen();
  n.Pump(50);
  EXPECT_EQ(FirstDefaultBackground(n), "") << "the scores";
  ASSERT_TRUE(PressUntilShown(n, VTERM_KEY_ENTER, "Press (S) for scores.")) << n.Screen();
  n.Pump(50);
  EXPECT_EQ(FirstDefaultBackground(n), "") << "the board redrawn";
  n.HangUp();
  EXPECT_EQ(n.WaitExit(), 0);
}

TEST(CallerScreens, ALowTimeWarningDuringPlayLeavesTheBoardWhole) {
  Installation inst;
  Node n;
  // Four minutes and a few seconds: the warning comes once the fourth minute is used up.
  ToTheBoard(n, inst, "", 4 * 60 + 3);
  n.Press(VTERM_KEY_UP);
  ASSERT_TRUE(CursorAt(n, 8, 21)) << n.Screen();
  std::vector<std::string> board;
  for (int row = 1; row <= 23; ++row) board.push_back(n.Row(row).substr(0, 50));
  ASSERT_TRUE(n.WaitForScreen("Time is running short", 15)) << n.Screen();
  n.Pump(200);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(n.Row(row).substr(0, 50), board[row - 1]) << "row " << row;
  EXPECT_NE(n.Row(24).find("Time is running short"), std::string::npos) << n.Screen();
  EXPECT_TRUE(CursorAt(n, 8, 21)) << n.Screen();
  EXPECT_EQ(n.MirrorDifference(), "");
  // The game goes on from the same hole.
  n.Press(VTERM_KEY_UP);
  EXPECT_TRUE(CursorAt(n, 5, 21)) << n.Screen();
  n.HangUp();
  EXPECT_EQ(n.WaitExit(), 0);
}

}  // namespace

// [SECTION] A plain-text caller

// The longest line of `text` (lines end at CR or LF; a form feed starts a page) and whether an
// ESC byte is anywhere in it.
size_t LongestLine(const std::string& text) {
  size_t longest = 0, width = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\f') {
      width = 0;
    } else if (c == '\b') {
      if (width > 0) --width;
    } else {
      longest = std::max(longest, ++width);
    }
  }
  return longest;
}

// A caller whose drop file says no graphics and who answers N to the ANSI question.
void StartPlain(Node& n, Installation& inst) {
  WriteFile(inst.Path("VOLTARI.SCR"), ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/VOLTARI.SCR"));
  std::string drop = DoorSys("COM1:", 1, "Pat Plain", 3600);
  const size_t graphics = drop.find("\r\nGR\r\n");
  ASSERT_NE(graphics, std::string::npos);
  drop.replace(graphics, 6, "\r\nNG\r\n");
  WriteFile(inst.Path("DOOR.SYS"), drop);
  n.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
  ASSERT_TRUE(n.WaitForText("ANSI colour (y/N)")) << n.received;
  ASSERT_TRUE(n.Answer("N"));
}

TEST(PlainCaller, ReadsTheHelpMovesWithArrowsQuestionsAndScoresOnLinesOfEightyColumns) {
  Installation inst;
  Node n;
  StartPlain(n, inst);
  ASSERT_TRUE(n.WaitForText("instructions (y/N)")) << n.received;
  ASSERT_TRUE(n.Answer("Y"));
  ASSERT_TRUE(n.WaitForText("Line 23 of")) << n.received;
  n.TypeSlowly("333", 50);
  n.Type("q");
  ASSERT_TRUE(n.WaitForText("Q quits, H shows the help")) << n.received;
  n.Pump(100);
  // The board: the cross as text, the cursor in brackets on the empty centre.
  const size_t board = n.received.rfind("Remaining =");
  ASSERT_NE(board, std::string::npos);
  EXPECT_NE(n.received.rfind(" o  o  o [.] o  o  o", board), std::string::npos) << n.received.substr(board - 400);
  // A move with the arrow keys and the keypad, then the whole game with the digits.
  n.Press(VTERM_KEY_UP);
  n.Press(VTERM_KEY_UP);
  ASSERT_TRUE(n.WaitForText("[o]", 5, board)) << n.received.substr(board);
  n.Type("\r");
  ASSERT_TRUE(n.WaitForText("[*]", 5, board)) << n.received.substr(board);
  n.Press(VTERM_KEY_DOWN);
  n.Press(VTERM_KEY_DOWN);
  n.Type("\r");
  ASSERT_TRUE(n.WaitForText("Remaining = 31", 5, board)) << n.received.substr(board);
  n.Type("r");
  n.Pump(100);
  n.Type("q");
  ASSERT_TRUE(n.WaitForText("wish to quit (y/N)", 5, board)) << n.received.substr(board);
  ASSERT_TRUE(n.Answer("N"));
  n.Pump(100);
  n.Type("s");
  ASSERT_TRUE(n.WaitForText("to continue", 5, board)) << n.received.substr(board);
  n.Type(" ");
  ASSERT_TRUE(n.WaitForText("Remaining = 31", 5, n.received.find("to continue", board))) << n.received.substr(board);
  n.HangUp();
  EXPECT_EQ(n.WaitExit(), 0);
  EXPECT_EQ(n.received.find('\x1b'), std::string::npos);
  EXPECT_LE(LongestLine(n.received), 80u);
  EXPECT_EQ(ReadFile(inst.Path("BRISTOK.ERR")), "");
}

TEST(PlainCaller, PlaysAWholeGameToItsScore) {
  Installation inst;
  Node n;
  StartPlain(n, inst);
  ASSERT_TRUE(n.Answer("instructions (y/N)", 'N')) << n.received;
  ASSERT_TRUE(n.WaitForText("Q quits, H shows the help")) << n.received;
  n.Pump(100);
  n.TypeSlowly(SolutionKeys());
  ASSERT_TRUE(n.WaitForText("Would you like to see the scores (Y/n)")) << n.received.substr(n.received.size() - 2000);
  EXPECT_NE(n.received.find("Moves = 31   Remaining = 1 "), std::string::npos)
      << n.received.substr(n.received.size() - 1500);
  ASSERT_TRUE(n.Answer("N"));
  ASSERT_TRUE(n.Answer("play again (Y/n)", 'N')) << n.received.substr(n.received.size() - 2000);
  EXPECT_EQ(n.WaitExit(), 0);
  EXPECT_NE(ReadFile(inst.Path("VOLTARI.SCR")).find("PAT PLAIN"), std::string::npos);
  EXPECT_EQ(n.received.find('\x1b'), std::string::npos);
  EXPECT_LE(LongestLine(n.received), 80u);
}
