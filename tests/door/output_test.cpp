/*
 * Runs the door's print, colour, cursor and clear calls over a test line and compares the bytes
 * the caller gets, the cells of the local screen and the fields of `door`. DoorLocate and
 * DoorColor queue their sequences in `door`, and the next DoorPrint sends them ahead of its text.
 * Received() hands over what has arrived since it was last asked, so a bare call to it throws away
 * the output of the setup. The tables call FreshLine() before each case, since queued sequences,
 * flags and the current colour would otherwise carry over.
 */
#include <gtest/gtest.h>

#include "door/output.h"
#include "door/session.h"
#include "door/timekeep.h"
#include "door_line.h"
#include "platform/screen.h"

namespace {

using OutputTest = DoorLineTest;

// [SECTION] Byte streams to the caller

struct StreamCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture; they work on the global
  // `door`.
  void (*act)();
  const char* expected;
};

TEST_F(OutputTest, CallerReceivesExactBytes) {
  const StreamCase cases[] = {
      {"cursor move then a blank without line break",
       [] {
         DoorLocate(11, 26);
         // One trailing semicolon is taken off the text and holds back the line end, so just the
         // blank follows the cursor sequence.
         DoorPrint(" ;");
       },
       "\x1b[11;26H "},
      {"coloured peg",
       [] {
         DoorLocate(11, 26);
         // Foreground 31 is 16 + 15: the 16 asks for blinking (5), and 15 is bright (1) white
         // (37).
         DoorColor(31, 0);
         DoorPrint("o;");
       },
       "\x1b[11;26H\x1b[0;1;5;37;40mo"},
      {"cursor, colour, text, line end",
       [] {
         // Colour is queued before the cursor here, yet the cursor sequence must go out first: the
         // two wait in separate fields, so call order does not matter. Colour numbers differ from
         // ANSI's: 14 is 8 + 6, sent as 1 and 33, and background 1 is sent as 44.
         DoorColor(14, 1);
         DoorLocate(5, 12);
         DoorPrint("x");
       },
       "\x1b[5;12H\x1b[0;1;33;44mx\r\n"},
      {"empty text is a line break", [] { DoorPrint(""); }, "\r\n"},
      {"a lone semicolon sends nothing", [] { DoorPrint(";"); }, ""},
      {"a lone semicolon still sends the pending sequences",
       [] {
         DoorLocate(2, 3);
         DoorPrint(";");
       },
       "\x1b[2;3H"},
      {"two semicolons keep one", [] { DoorPrint("Done;;"); }, "Done;"},
      {"the second of two colours wins",
       [] {
         DoorColor(14, 0);
         DoorColor(12, 0);
         DoorPrint("x;");
       },
       "\x1b[0;1;31;40mx"},
      {"blinking white on blue",
       [] {
         DoorColor(31, 1);
         DoorPrint(";");
       },
       "\x1b[0;1;5;37;44m"},
      {"light grey on black",
       [] {
         DoorColor(7, 0);
         DoorPrint(";");
       },
       "\x1b[0;37;40m"},
      {"pending sequences go out once",
       [] {
         DoorLocate(1, 1);
         DoorColor(7, 1);
         DoorPrint("a;");
         DoorPrint("b;");
       },
       "\x1b[1;1H\x1b[0;37;44mab"},
      {"colour codes in the text", [] { DoorPrint("@X0EHi @X07there"); }, "\x1b[0;1;33;40mHi \x1b[0;37;40mthere\r\n"},
      {"lower-case digits and a repeated code", [] { DoorPrint("@X1fa@X1Fb@X1fc;"); },
       "\x1b[0;1;37;44ma\x1b[0;1;37;44mb\x1b[0;1;37;44mc"},
      {"blinking background digit", [] { DoorPrint("@X9Ax;"); }, "\x1b[0;1;5;32;44mx"},
      {"a code cut short at the end counts its missing digit as 0", [] { DoorPrint("ab@X1"); }, "ab\x1b[0;30;44m\r\n"},
      {"spread then centre",
       [] {
         door.spreadFlag = 1;
         door.centerFlag = 1;
         DoorPrint("ab;");
       },
       "                                       A B"},
  };
  for (const auto& c : cases) {
    FreshLine();
    c.act();
    EXPECT_EQ(Received(), c.expected) << c.name;
    // Both queues must be empty after each case, even when the text was a lone semicolon; a
    // leftover would be sent again with the next line.
    EXPECT_TRUE(door.pendingColorSeq.empty()) << c.name;
    EXPECT_TRUE(door.pendingCursorSeq.empty()) << c.name;
  }
}

// [SECTION] Requests given with the line

struct RequestCase {
  const char* name;
  LineRequests requests;
  const char* text;
  std::string expected;
};

// What colour 15 on 0 sends, the start value "0F" of the bracket slot; kGrey is colour 7 on 0,
// which the line returns to after a highlighted segment.
const std::string kBrightWhite = "\x1b[0;1;37;40m";
const std::string kGrey = "\x1b[0;37;40m";

// The requests made with a line apply to it, and a highlighted line puts its slots back.
TEST_F(OutputTest, RequestsGivenWithTheLineApplyToIt) {
  // Centring pads with 40 minus half the visible length, rounded down: "ab" and "A B" both get 39
  // blanks. Bracket colour "FF" drops the brackets before the length is taken, so "Quit" counts 4
  // and gets 38.
  const RequestCase cases[] = {
      {"none", {}, "ab;", "ab"},
      {"centre", {.centre = true}, "ab;", std::string(39, ' ') + "ab"},
      {"spread then centre", {.spread = true, .centre = true}, "ab;", std::string(39, ' ') + "A B"},
      {"highlight with the start slots",
       {.highlight = true},
       "(Q)uit;",
       kBrightWhite + "(\x1b[0;1;36;40mQ" + kBrightWhite + ")" + kGrey + "uit"},
      {"hidden brackets, centred without them",
       {.centre = true, .highlight = true, .bracketColor = "FF"},
       "(Q)uit;",
       std::string(38, ' ') + "\x1b[0;1;36;40mQ" + kGrey + "uit"},
      {"one colour for the segment",
       {.highlight = true, .overrideColor = "0C"},
       "(ab1)!;",
       kBrightWhite + "(\x1b[0;1;31;40mab1" + kBrightWhite + ")" + kGrey + "!"},
      {"slots for each class",
       {.highlight = true, .upperColor = "0E", .lowerColor = "0D"},
       "[Ab];",
       kBrightWhite + "[\x1b[0;1;33;40mA\x1b[0;1;35;40mb" + kBrightWhite + "]" + kGrey},
  };
  for (const auto& c : cases) {
    FreshLine();
    // Makes grey on black the current colour and sends it now, so the expected bytes hold just
    // what the line itself adds.
    DoorColor(7, 0);
    DoorPrint(";");
    Received();
    DoorPrintWith(c.requests, c.text);
    EXPECT_EQ(Received(), c.expected) << c.name;
    EXPECT_EQ(door.spreadFlag, 0) << c.name;
    EXPECT_EQ(door.centerFlag, 0) << c.name;
    EXPECT_EQ(door.atCodeFlag, 0) << c.name;
    // The slots are joined as upper, lower, digit, bracket, override; the eight expected
    // characters leave nothing for the override, which must be empty again.
    EXPECT_EQ(door.upperColor + door.lowerColor + door.digitColor + door.bracketColor + door.overrideColor, "0B0A0C0F")
        << c.name;
  }
}

// A warning printed by the time check of the colour call before the line uses its own
// requests; the line's requests, made with the line, are still whole.
TEST_F(OutputTest, AWarningAtTheColourCallLeavesTheLinesRequests) {
  DoorColor(7, 0);
  DoorPrint(";");
  Received();
  // Little enough time is left for a warning, and the colour below differs from the current one,
  // so DoorColor runs the time check that prints it.
  door.timeAllowedSecs = 200;
  DoorColor(10, 0);
  // In "8D" the 8 in the background digit means blinking on black, and D is 13, bright magenta:
  // 0;1;5;35;40.
  DoorPrintWith({.centre = true, .highlight = true, .lowerColor = "8D"}, "(ab);");
  const std::string sent = Received();
  const size_t warning = sent.find(" minutes left!");
  ASSERT_NE(warning, std::string::npos) << sent;
  const std::string line =
      std::string(38, ' ') + kBrightWhite + "(\x1b[0;1;5;35;40mab" + kBrightWhite + ")" + "\x1b[0;1;32;40m";
  EXPECT_NE(sent.find(line, warning), std::string::npos) << sent;
  EXPECT_EQ(door.lowerColor, "0A");
}

TEST_F(OutputTest, PlainCallerGetsNoSequences) {
  door.ansiEnabled = 0;
  DoorLocate(3, 4);
  DoorColor(14, 1);
  // The colour codes are removed from the text, not passed on as characters, when the caller has
  // no ANSI.
  DoorPrint("@X0EHi @X07there");
  EXPECT_EQ(Received(), "Hi there\r\n");
}

TEST_F(OutputTest, CallerOnUtf8GetsGlyphsAsUtf8) {
  door.utf8Output = 1;
  DoorPrint("\xFE\xB0;");
  EXPECT_EQ(Received(), "\xE2\x96\xA0\xE2\x96\x91");
}

// [SECTION] Routing by ansiEnabled and colorOption

struct RoutingCase {
  int16_t ansi;
  int16_t colorOption;
  bool remoteAnsi;
  bool localAnsi;
};

TEST_F(OutputTest, RoutingTable) {
  // The caller's side follows `ansi` alone. Locally, colorOption 0 means plain, 1 means coloured,
  // and -1 follows `ansi`.
  const RoutingCase cases[] = {
      {0, 0, false, false}, {0, -1, false, false}, {0, 1, false, true},
      {1, 0, true, false},  {1, -1, true, true},   {1, 1, true, true},
  };
  for (const auto& c : cases) {
    FreshLine();
    door.ansiEnabled = c.ansi;
    door.colorOption = c.colorOption;
    DoorLocate(3, 5);
    DoorColor(7, 1);
    DoorPrint("@X0Ehi");
    const std::string where = "ansi " + std::to_string(c.ansi) + " colorOption " + std::to_string(c.colorOption);
    EXPECT_EQ(Received(), c.remoteAnsi ? "\x1b[3;5H\x1b[0;37;44m\x1b[0;1;33;40mhi\r\n" : "hi\r\n") << where;
    // The local screen: positioned and coloured, or plain at the console's own position.
    const int row = c.localAnsi ? 3 : 1;
    const int col = c.localAnsi ? 5 : 1;
    EXPECT_EQ(ScreenCellAt(row, col).ch, 'h') << where;
    EXPECT_EQ(ScreenCellAt(row, col + 1).ch, 'i') << where;
    // The text's own @X0E replaces the queued 7 on 1, hence 0x0E and not 0x17.
    EXPECT_EQ(ScreenCellAt(row, col).attr, c.localAnsi ? 0x0E : 0x07) << where;
  }
}

// [SECTION] DoorColor and DoorLocate

TEST_F(OutputTest, SameColourQueuesNothingAndRunsNoCheck) {
  DoorColor(7, 0);
  DoorPrint(";");
  Received();
  // A stale minute count: any DoorCheck would redraw the status line and correct it.
  door.minutesLeft = 99;
  DoorColor(7, 0);
  EXPECT_TRUE(door.pendingColorSeq.empty());
  EXPECT_EQ(door.minutesLeft, 99);
  DoorColor(7, 1);
  EXPECT_EQ(door.pendingColorSeq, "\x1b[0;37;44m");
  // The changed colour ran the check, which replaced the stale 99.
  EXPECT_EQ(door.minutesLeft, 60);
  EXPECT_EQ(door.currentFg, 7);
  EXPECT_EQ(door.currentBg, 1);
}

TEST_F(OutputTest, LocateQueuesThePositionAndSetsTheCursorFields) {
  DoorLocate(24, 80);
  EXPECT_EQ(door.pendingCursorSeq, "\x1b[24;80H");
  EXPECT_EQ(door.cursorRow, 24);
  EXPECT_EQ(door.cursorCol, 80);
  // A second move replaces the queued one; the two are not strung together.
  DoorLocate(1, 2);
  EXPECT_EQ(door.pendingCursorSeq, "\x1b[1;2H");
}

// [SECTION] Clearing and scrolling

TEST_F(OutputTest, ClsSendsFormFeedOrClearScreen) {
  struct Case {
    int16_t ansi;
    const char* expected;
  };
  // With ANSI the queued colour goes out before the clear; without it a form feed is sent alone,
  // though DoorColor still queues the sequence.
  const Case cases[] = {{0, "\f"}, {1, "\x1b[0;1;37;44m\x1b[2J\x1b[H"}};
  for (const auto& c : cases) {
    FreshLine();
    door.ansiEnabled = c.ansi;
    DoorPrint("some text");
    // Puts text on the status row directly, past the door's output, to show that DoorCls clears
    // row 1 but leaves row 25.
    ScreenSetCursor(25, 1);
    ScreenWriteDirect("STATUS", 0x70);
    DoorColor(15, 1);
    DoorCls();
    EXPECT_EQ(Received(), std::string("some text\r\n") + c.expected);
    // The colour stays queued for the next line.
    EXPECT_EQ(door.pendingColorSeq, "\x1b[0;1;37;44m");
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(Row(25).substr(0, 6), "STATUS");
    EXPECT_EQ(door.cursorRow, 1);
    EXPECT_EQ(door.cursorCol, 1);
    int row = 0, col = 0;
    ScreenGetCursor(row, col);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 1);
  }
}

TEST_F(OutputTest, ClsFillsWithTheCurrentBackgroundUnderLocalColour) {
  door.colorOption = 1;
  DoorColor(15, 1);
  DoorCls();
  // The attribute is background * 16 + foreground: 1 * 16 + 15 = 0x1F.
  EXPECT_EQ(ScreenCellAt(10, 10).attr, 0x1F);
}

TEST_F(OutputTest, ScrollGuardKeepsTheStatusRow) {
  DoorStatusLine();
  const std::string status = Row(25);
  // The 24 line ends leave the cursor on row 25 with nothing scrolled yet; the scroll waits for
  // the next print.
  for (int i = 1; i <= 24; ++i) DoorPrint("line " + std::to_string(i));
  EXPECT_EQ(DoorCursorRow(), 25);
  EXPECT_EQ(Row(25), status);
  DoorPrint("next;");
  EXPECT_EQ(Row(1), "line 2");
  EXPECT_EQ(Row(23), "line 24");
  EXPECT_EQ(Row(24), "next");
  EXPECT_EQ(Row(25), status);
  EXPECT_EQ(DoorCursorRow(), 24);
  EXPECT_EQ(DoorCursorCol(), 5);
}

// [SECTION] Carrier

TEST_F(OutputTest, LostCarrierEndsTheDoorAfterTheLine) {
  line->HangUp();
  // RunUntilExit gives the exit code when the door ends and -1 when the call simply returns.
  EXPECT_GE(RunUntilExit([] { DoorPrint("hello"); }), 0);
}

TEST_F(OutputTest, LocalSessionIgnoresTheLine) {
  // Port 0 marks a local session, so neither printing nor clearing may end the door over the
  // dropped line.
  door.comPort = 0;
  line->HangUp();
  EXPECT_EQ(RunUntilExit([] {
              DoorPrint("hello");
              DoorCls();
            }),
            -1);
}

}  // namespace
