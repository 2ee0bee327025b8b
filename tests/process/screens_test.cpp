// The caller's screens on the real binary, drawn by libvterm at the sizes callers' windows have:
// help pages that read the same on every window of 80 columns or more and on a terminal that
// wraps as soon as column 80 is written; a plain caller's pages on 24 rows; a window changed
// during play, in the help and at a question; the sysop's terminal too small or without UTF-8;
// a time warning on the closing screen.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <thread>
#include <vector>

#include "node.h"
#include "testkit/dropfiles.h"
#include "watcher_process.h"

namespace {

// [SECTION] Helpers

void ToTheHelp(Node& n) {
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  ASSERT_TRUE(n.Answer("Y"));
  ASSERT_TRUE(n.WaitForScreen("Line 23 of")) << n.Screen();
}

void ToTheBoard(Node& n) {
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  ASSERT_TRUE(n.Answer("N"));
  ASSERT_TRUE(n.WaitForScreen("Press (S) for scores.")) << n.Screen();
}

// Where `shown` has anything but a blank on black (or the terminal's own background) beyond
// its first 80 columns and 25 rows; "" when nowhere.
std::string FirstMarkOutside(const Terminal& shown) {
  for (int row = 1; row <= shown.Rows(); ++row) {
    for (int col = row > 25 ? 1 : 81; col <= shown.Cols(); ++col) {
      const TerminalCell c = shown.CellAt(row, col);
      if (c.code == ' ' && c.bg == 0) continue;
      return "row " + std::to_string(row) + ", column " + std::to_string(col) + ": [" + shown.Row(row) + "]";
    }
  }
  return "";
}

// Where `shown` still shows the terminal's own background in its first `rows` x `cols`.
std::string FirstDefaultBackground(const Terminal& shown, int rows, int cols) {
  for (int row = 1; row <= rows; ++row)
    for (int col = 1; col <= cols; ++col)
      if (shown.CellAt(row, col).defaultBg) return "row " + std::to_string(row) + ", column " + std::to_string(col);
  return "";
}

size_t Count(const std::string& in, const std::string& what, size_t from = 0) {
  size_t n = 0;
  for (size_t at = in.find(what, from); at != std::string::npos; at = in.find(what, at + 1)) ++n;
  return n;
}

// A caller whose drop file says no graphics and who answers N to the ANSI question.
void StartPlain(Node& n, Installation& inst) {
  std::string drop = DoorSys("COM1:", 1, "Pat Plain", 3600);
  const size_t graphics = drop.find("\r\nGR\r\n");
  ASSERT_NE(graphics, std::string::npos);
  drop.replace(graphics, 6, "\r\nNG\r\n");
  WriteFile(inst.Path("DOOR.SYS"), drop);
  n.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
  ASSERT_TRUE(n.WaitForText("ANSI colour (y/N)")) << n.received;
  ASSERT_TRUE(n.Answer("N"));
}

// The bytes as a BBS terminal takes them, on which a form feed clears the screen (libvterm,
// a VT emulator, only moves down a line for it).
std::string FormFeedsAsClears(std::string bytes) {
  for (size_t at = bytes.find('\f'); at != std::string::npos; at = bytes.find('\f', at))
    bytes.replace(at, 1, "\x1b[2J\x1b[H");
  return bytes;
}

// [SECTION] Help pages

// Every page drawn at 80x25, 100x30 and 132x43, and on a terminal that wraps at once: the same
// in the first 80 columns, background beyond them.
TEST(HelpPages, ReadTheSameOnEveryWindowAndWhereverTheTerminalWraps) {
  Installation inst;
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Wanda Wide", 3600));
  Node n;
  n.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
  ToTheHelp(n);
  // Down a page, down to the end, the last full page and one line up, back home.
  const std::vector<std::pair<std::string, std::string>> pages = {{"", "Line 23 of 61"},
                                                                  {"3", "Line 46 of 61"},
                                                                  {"3", "Line 61 of 61"},
                                                                  {"38", "Line 60 of 61"},
                                                                  {"7", "Line 23 of 61"}};
  for (const auto& [key, status] : pages) {
    SCOPED_TRACE(status);
    if (!key.empty()) n.Type(key);
    ASSERT_TRUE(n.WaitForScreen(status)) << n.Screen();
    n.Pump(50);
    Terminal at80(25, 80, false);
    Terminal at100(30, 100, false);
    Terminal at132(43, 132, false);
    Terminal wrapsAtOnce(25, 80, false);
    at80.Feed(n.received);
    at100.Feed(n.received);
    at132.Feed(n.received);
    wrapsAtOnce.FeedWrappingAtOnce(n.received);
    EXPECT_NE(at80.Row(24).find(status), std::string::npos) << at80.Screen();
    EXPECT_EQ(FirstDifference(at80, n.callerScreen), "");
    EXPECT_EQ(FirstDifference(at100, at80), "");
    EXPECT_EQ(FirstDifference(at132, at80), "");
    EXPECT_EQ(FirstDifference(wrapsAtOnce, at80), "");
    EXPECT_EQ(FirstMarkOutside(at100), "");
    EXPECT_EQ(FirstMarkOutside(at132), "");
  }
  n.HangUp();
  EXPECT_EQ(n.WaitExit(), 0);
}

// A plain caller on 24 rows: 23 lines and the legend fill the screen without scrolling, so
// every page starts with its first line, as on 25 rows.
TEST(HelpPages, APlainCallerSeesTheFirstLineOfEveryPageOnTwentyFourRows) {
  Installation inst;
  Node n;
  StartPlain(n, inst);
  ASSERT_TRUE(n.WaitForText("instructions (y/N)")) << n.received;
  ASSERT_TRUE(n.Answer("Y"));
  for (const auto& [key, status] : std::vector<std::pair<std::string, std::string>>{
           {"", "Line 23 of 61"}, {"3", "Line 46 of 61"}, {"3", "Line 61 of 61"}}) {
    SCOPED_TRACE(status);
    const size_t mark = n.received.size();
    if (!key.empty()) n.Type(key);
    ASSERT_TRUE(n.WaitForText(status, 10, mark)) << n.received;
    n.Pump(50);
    Terminal rows24(24, 80, false);
    Terminal rows25(25, 80, false);
    rows24.Feed(FormFeedsAsClears(n.received));
    rows25.Feed(FormFeedsAsClears(n.received));
    EXPECT_NE(rows24.Row(24).find(status), std::string::npos) << rows24.Screen();
    EXPECT_EQ(FirstDifference(rows24, rows25), "") << rows24.Screen();
    if (key.empty()) {
      EXPECT_NE(rows24.Row(1).find("V O L T A R I"), std::string::npos) << rows24.Screen();
    }
  }
  n.HangUp();
  EXPECT_EQ(n.WaitExit(), 0);
}

// [SECTION] A window changed

// Waits until the door has cleared the caller's screen after byte `from` of what it was sent
// and the screen, resized to rows x cols, shows no cell of the terminal's own background any
// more (the door drew it again, black to its edges) and matches the door's own screen in its
// first 80 columns.
bool WaitForRedraw(Node& n, size_t from, int rows, int cols) {
  if (!n.WaitForBytes("\x1b[2J", 10, from)) return false;
  for (int i = 0; i < 500; ++i) {
    n.Pump(20);
    if (FirstDefaultBackground(n.callerScreen, rows, cols).empty() && n.MirrorDifference().empty()) return true;
  }
  return false;
}

struct WindowCase {
  const char* what;
  LineMode line;
  std::vector<std::string> args;
};

class WindowChange : public ::testing::TestWithParam<WindowCase> {};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.what; }

// On the board (a drag of many sizes with keys typed in it: one redraw, no key lost), in the
// help, and at the quit question: the screen drawn again whole on the new window.
TEST_P(WindowChange, RedrawsTheBoardThePageAndTheQuestionOnce) {
  const WindowCase& c = GetParam();
  Installation inst;
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Rhoda Resize", 3600));
  Node n;
  n.Start(inst, c.args, c.line);
  // A telnet client reports its window when the door asks; that first report is no change.
  if (c.line == LineMode::Tcp) n.ResizeCaller(25, 80);
  ToTheBoard(n);
  n.Pump(100);
  ASSERT_EQ(n.MirrorDifference(), "");

  const size_t dragged = n.received.size();
  for (int cols = 81; cols <= 100; ++cols) {
    n.ResizeCaller(25 + (cols - 80) / 4, cols);
    if (cols == 90) n.Type("66");
  }
  ASSERT_TRUE(WaitForRedraw(n, dragged, 30, 100)) << n.MirrorDifference() << "\n" << n.Screen();
  n.Pump(400);
  // One drag, one redraw (two at most, should the test itself be held up for longer than the
  // door waits for a window to settle).
  const size_t redraws = Count(n.received, "\x1b[2J", dragged);
  EXPECT_GE(redraws, 1u);
  EXPECT_LE(redraws, 2u);
  // Both keys moved the cursor: two holes right of the centre.
  int row = 0, col = 0;
  n.callerScreen.Cursor(row, col);
  EXPECT_EQ(row, 11);
  EXPECT_EQ(col, 33);
  EXPECT_EQ(FirstMarkOutside(n.callerScreen), "");

  n.Type("h");
  ASSERT_TRUE(n.WaitForScreen("Line 23 of")) << n.Screen();
  const size_t helpShown = n.received.size();
  n.ResizeCaller(43, 132);
  ASSERT_TRUE(WaitForRedraw(n, helpShown, 43, 132)) << n.MirrorDifference() << "\n" << n.Screen();
  EXPECT_NE(n.Row(24).find("Line 23 of"), std::string::npos) << n.Screen();
  EXPECT_EQ(FirstMarkOutside(n.callerScreen), "");

  n.Type("3");
  ASSERT_TRUE(n.WaitForScreen("Line 46 of")) << n.Screen();
  n.Type("3");
  ASSERT_TRUE(n.WaitForScreen("Line 61 of")) << n.Screen();
  n.Type("q");
  ASSERT_TRUE(n.WaitForScreen("Press (S) for scores.")) << n.Screen();
  n.Type("q");
  ASSERT_TRUE(n.WaitForScreen("Do you wish to quit (y/N)")) << n.Screen();
  const size_t asked = n.received.size();
  n.ResizeCaller(25, 80);
  n.ResizeCaller(30, 100);
  ASSERT_TRUE(WaitForRedraw(n, asked, 30, 100)) << n.MirrorDifference() << "\n" << n.Screen();
  EXPECT_NE(n.Row(23).find("Do you wish to quit (y/N)"), std::string::npos) << n.Screen();
  ASSERT_TRUE(n.Answer("N"));
  n.HangUp();
  EXPECT_EQ(n.WaitExit(), 0);
  EXPECT_EQ(ReadFile(inst.Path("BRISTOK.ERR")), "");
}

const WindowCase kWindowCases[] = {
    {"a pty line: SIGWINCH", LineMode::Pty, {"DOOR.CFG", "FOSSIL"}},
    {"a telnet line: NAWS", LineMode::Tcp, {"DOOR.CFG", "SOCKET:5"}},
};

INSTANTIATE_TEST_SUITE_P(Lines, WindowChange, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& i) {
                           return i.param.line == LineMode::Pty ? std::string("Pty") : std::string("Telnet");
                         });

// A plain caller's screen has no places to draw again: a window change sends nothing.
TEST(PlainWindowChange, SendsNothing) {
  Installation inst;
  std::string drop = DoorSys("COM1:", 1, "Pat Plain", 3600);
  drop.replace(drop.find("\r\nGR\r\n"), 6, "\r\nNG\r\n");
  WriteFile(inst.Path("DOOR.SYS"), drop);
  Node n;
  n.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Pty);
  ASSERT_TRUE(n.WaitForText("ANSI colour (y/N)")) << n.received;
  ASSERT_TRUE(n.Answer("N"));
  ASSERT_TRUE(n.WaitForText("instructions (y/N)")) << n.received;
  n.Pump(100);
  const size_t before = n.received.size();
  n.ResizeCaller(30, 100);
  n.Pump(600);
  EXPECT_EQ(n.received.substr(before), "");
  n.HangUp();
  EXPECT_EQ(n.WaitExit(), 0);
}

// [SECTION] A VT terminal that is not UTF-8

// What an 8-bit terminal in ISO 8859-1 shows for `bytes`, as UTF-8 for libvterm.
std::string Latin1AsUtf8(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      out += static_cast<char>(0xC0 | b >> 6);
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// xterm under a Latin-1 locale, as VT and ASCII make the door draw for it: the boxes in its
// own line drawing or in ASCII, the help's middle dot as Latin-1's, no C1 byte and no "?".
TEST(VtTerminal, TheBoardAndTheHelpOnALatin1Terminal) {
  struct Case {
    const char* word;
    const char* boxTop;
  };
  for (const Case& c : {Case{"VT", "┌───┐"}, Case{"ASCII", "+---+"}}) {
    SCOPED_TRACE(c.word);
    Installation inst;
    WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Latin Lena", 3600));
    Node n;
    n.Start(inst, {"DOOR.CFG", "FOSSIL", c.word}, LineMode::Socket);
    ToTheHelp(n);
    n.Pump(50);
    Terminal latin1(25, 80, true);
    latin1.Feed(Latin1AsUtf8(n.received));
    EXPECT_NE(latin1.ScreenUtf8().find("o o \u00B7"), std::string::npos) << latin1.ScreenUtf8();
    n.Type("333q");
    ASSERT_TRUE(n.WaitForScreen("Press (S) for scores.")) << n.Screen();
    n.Pump(50);
    Terminal board(25, 80, true);
    board.Feed(Latin1AsUtf8(n.received));
    EXPECT_NE(board.RowUtf8(1).find(c.boxTop), std::string::npos) << board.ScreenUtf8();
    EXPECT_EQ(board.ScreenUtf8().find('?'), std::string::npos) << board.ScreenUtf8();
    for (unsigned char b : n.received) EXPECT_FALSE(b >= 0x80 && b < 0xA0) << static_cast<int>(b);
    n.HangUp();
    EXPECT_EQ(n.WaitExit(), 0);
  }
}

// The sysop's watcher under a locale without UTF-8 draws the node's boxes with its terminal's
// own line drawing, whatever the caller's terminal gets.
TEST(VtTerminal, AWatcherWithoutUtf8DrawsTheBoxesForEveryKindOfCaller) {
  for (const char* word : {"CP437", "UTF8", "VT", "ASCII"}) {
    SCOPED_TRACE(word);
    Installation inst;
    WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 3, "Wes Watched", 3600));
    Node node;
    node.Start(inst, {"DOOR.CFG", "FOSSIL", word}, LineMode::Socket);
    ASSERT_TRUE(node.WaitForScreen("instructions"));
    ASSERT_TRUE(WaitForFile(inst.dir / "watch/node3.sock"));
    ASSERT_TRUE(node.Answer("N"));
    ASSERT_TRUE(node.WaitForScreen("Press (S) for scores.")) << node.Screen();
    Node watcher;
    LaunchOptions o;
    o.program = VOLTARI_WATCH_BINARY;
    o.args = {"3"};
    o.line = LineMode::Console;
    o.consoleRows = 26;  // and the C locale: utf8Console is not set
    watcher.StartIn(inst.dir.path, o);
    ASSERT_TRUE(watcher.WaitForLocal("Press (S) for scores.")) << watcher.local.Screen();
    watcher.Pump(100);
    EXPECT_NE(watcher.local.Row(1).find("\xDA\xC4\xC4\xC4\xBF"), std::string::npos) << watcher.local.Screen();
    EXPECT_EQ(watcher.local.Screen().find('?'), std::string::npos) << watcher.local.Screen();
    watcher.TypeLocal("\x1d");
    EXPECT_EQ(watcher.WaitExit(), 0);
    node.HangUp();
    EXPECT_EQ(node.WaitExit(), 0);
  }
}

// [SECTION] The sysop's terminal

// On 24 rows the local screen cannot keep its status line: the terminal says so plainly, and
// the screen comes back whole, status line and all, once the window has its 25 rows. Under a
// locale without UTF-8 the boxes are the terminal's own line drawing, not "?".
TEST(LocalScreen, UnderTwentyFiveRowsSaysSoAndWithoutUtf8DrawsItsOwnLines) {
  Installation inst;
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM0:", 1, "Mary Local", 1830));
  LaunchOptions o;
  o.line = LineMode::Console;
  o.consoleRows = 24;  // and the C locale: utf8Console is not set
  Node n;
  n.Start(inst, o);
  ASSERT_TRUE(n.WaitForLocal("needs 25 rows of 80 columns")) << n.local.Screen();
  EXPECT_NE(n.local.Screen().find("this terminal has 24 of 80"), std::string::npos) << n.local.Screen();
  n.ResizeConsole(25, 80);
  ASSERT_TRUE(n.WaitForLocal("instructions (y/N)")) << n.local.Screen();
  EXPECT_EQ(n.local.Row(25).substr(0, 11), "MARY LOCAL ") << n.local.Screen();
  EXPECT_EQ(n.local.Row(25).substr(77), " 30") << n.local.Screen();
  ASSERT_TRUE(n.AnswerLocal("Do you want instructions (y/N) ", "N"));
  ASSERT_TRUE(n.WaitForLocal("Press (S) for scores.")) << n.local.Screen();
  n.Pump(100);
  EXPECT_NE(n.local.Screen().find("\xDA\xC4\xC4\xC4\xBF"), std::string::npos) << n.local.Screen();
  EXPECT_EQ(n.local.Screen().find("?????"), std::string::npos) << n.local.Screen();
  // A drag of the sysop's window: the screen drawn again once.
  const size_t dragged = n.consoleBytes.size();
  for (int cols = 81; cols <= 100; ++cols) n.ResizeConsole(30, cols);
  for (int i = 0; i < 100 && Count(n.consoleBytes, "\x1b[2J", dragged) == 0; ++i) n.Pump(20);
  n.Pump(400);
  EXPECT_GE(Count(n.consoleBytes, "\x1b[2J", dragged), 1u);
  EXPECT_LE(Count(n.consoleBytes, "\x1b[2J", dragged), 2u);
  EXPECT_NE(n.local.Screen().find("\xDA\xC4\xC4\xC4\xBF"), std::string::npos) << n.local.Screen();
  n.TypeLocal("Q");
  ASSERT_TRUE(n.WaitForLocal("Do you wish to quit (y/N) ")) << n.local.Screen();
  ASSERT_TRUE(n.AnswerLocal("Do you wish to quit (y/N) ", "Y"));
  EXPECT_EQ(n.WaitExit(), 0);
}

// [SECTION] The closing screen

// A minute crossed on the closing screen, after the caller quit the board: the warning follows
// the closing text, not row 24 (no board is left to keep whole). The door is held still on the
// closing screen's dots while the minute passes.
TEST(ClosingWarning, FollowsTheTextNotRowTwentyFour) {
  const std::string kWarning = "Time is running short: [3] min. left";
  const int settle = static_cast<int>(20 * Slack());
  Installation inst;
  // Four whole minutes left until `settle` seconds have passed, then three.
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Quentin Late", 240 + settle));
  Node n;
  n.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
  ToTheBoard(n);
  n.Type("q");
  ASSERT_TRUE(n.WaitForScreen("Do you wish to quit (y/N)")) << n.Screen();
  ASSERT_TRUE(n.Answer("y"));
  ASSERT_TRUE(n.WaitForText("after a game of Peg Solitaire")) << n.received;
  ASSERT_EQ(kill(n.pid, SIGSTOP), 0);
  const size_t closing = n.received.rfind("V O L T A R I");
  if (WithoutEscapes(n.received).find("Time is running short") != std::string::npos) {
    kill(n.pid, SIGCONT);
    GTEST_SKIP() << "the machine took more than " << settle << " s to reach the closing screen";
  }
  // The minute passes while the door stands still.
  const double due = n.startedAt + settle + 2;
  while (SteadySeconds() < due) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(kill(n.pid, SIGCONT), 0);
  EXPECT_EQ(n.WaitExit(), 0);
  n.Pump(50);
  const std::string after = n.received.substr(closing);
  const size_t warning = WithoutEscapes(after).find(kWarning);
  ASSERT_NE(warning, std::string::npos) << after;
  EXPECT_EQ(after.find("\x1b[24;1H"), std::string::npos) << after;
  // It starts a line of its own below the closing text and the screen shows it there.
  EXPECT_GT(warning, WithoutEscapes(after).find("after a game of Peg Solitaire"));
  EXPECT_NE(n.Screen().find(kWarning), std::string::npos) << n.Screen();
  EXPECT_EQ(n.Row(24).find(kWarning), std::string::npos) << n.Screen();
}

}  // namespace
