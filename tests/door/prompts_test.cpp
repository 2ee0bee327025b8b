// The press-a-key prompt and the opening title screen, over a real line and on the local
// screen model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/output.h"
#include "door/prompts.h"
#include "door/session.h"
#include "testkit/scripted_caller.h"
#include "testkit/session_fixture.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace {

void Pause() { DoorPause(); }

// A text centred on 80 columns as the door centres it.
std::string Centred(const std::string& text) {
  // The + 1 puts an odd blank on the left: the 13 characters of "V O L T A R I" get (80 - 13 + 1)
  // / 2 = 34 blanks. The text has to fit the row, since a negative count would turn into a huge
  // size_t.
  return std::string(static_cast<size_t>((80 - static_cast<int>(text.size()) + 1) / 2), ' ') + text;
}

}  // namespace

TEST(PausePrompt, ShowsTheCentredPromptWaitsForAKeyAndErasesIt) {
  struct Case {
    const char* name;
    std::string prompt;
    // The 24-character prompt gets (80 - 24 + 1) / 2 = 28 blanks, which makes 52; the 78-character
    // one is sent without padding.
    size_t shownLength;  // after centring
  };
  const std::string wide = "Press (any key) " + std::string(62, '.');
  const std::vector<Case> cases = {
      {"a short prompt is centred", "Press (any key) to go on", 52},
      {"a prompt of 78 characters stays where it is", wide, 78},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorLineSession s;
    std::vector<std::string> lines = TestLibraryLines();
    lines[12] = c.prompt;
    WriteFile(s.dir / "BRISTOK.TXT", CrLfLines(lines));
    DoorColor(7, 0);
    // Discards what the set-up and the colour change sent, so that the prefix check below begins
    // at the prompt itself.
    s.Received();

    ScriptedCaller caller(s.caller->fd, {{"(", "x"}});
    EXPECT_EQ(RunUntilExit(Pause), -1);
    std::string sent = caller.Finish();

    const size_t n = c.shownLength;
    // Backspaces go to the start of the prompt, blanks overwrite it and more backspaces return the
    // cursor: 3 * 52 = 156 bytes for the short prompt.
    const std::string erase = std::string(n, '\b') + std::string(n, ' ') + std::string(n, '\b');
    ASSERT_GE(sent.size(), erase.size());
    EXPECT_EQ(sent.substr(sent.size() - erase.size()), erase);
    // With position 0, rfind can match only at the very start, so this is a prefix test for
    // colour, padding and text together.
    EXPECT_EQ(sent.rfind("\x1b[0;1;32;40m" + std::string(n - c.prompt.size(), ' ') + "Press ", 0), 0u);
    // The small letters inside the brackets blink in magenta, the slot then goes back.
    EXPECT_NE(sent.find("(\x1b[0;1;5;35;40many key\x1b[0;1;37;40m)"), std::string::npos);
    EXPECT_EQ(door.lowerColor, "0A");
    EXPECT_EQ(door.currentFg, 7);
    EXPECT_EQ(RowText(1), "");
    int row = 0, col = 0;
    ScreenGetCursor(row, col);
    EXPECT_EQ(col, 1);
  }
}

TEST(PausePrompt, ShowsNothingOnceTheIdleTimeIsUsedUp) {
  DoorLineSession s;
  door.idleLeftSecs = 0;
  EXPECT_EQ(RunUntilExit(Pause), -1);
  EXPECT_EQ(s.Received(), "");
}

TEST(TitleScreen, CentredLinesWithTheSpreadTitleAndThisYear) {
  DoorLineSession s;
  ClockSetTest(9 * 3600, 0, "07-04-2031");
  door.startSecs = door.lastKeySecs = 9 * 3600;
  door.gameTitle = "Voltari";
  door.gameVersion = "v3.0";
  door.textLine1 = "Peg Solitaire";
  door.titleAuthorText = "the Voltari developers";
  door.titleCreditTag = "2026-";
  door.titleCreditLines = {"A peg solitaire for", "bulletin boards", "Shared freely by the", "Voltari team."};
  DoorTitleScreen();
  const std::string sent = s.Received();
  // The clear comes first, made on black (the colour in force is sent with it).
  EXPECT_EQ(sent.find("\x1b[0;30;40m\x1b[2J"), 0u);

  struct Row {
    int row;
    std::string text;
    uint8_t attr;
  };
  const std::vector<Row> rows = {
      {1, Centred("V O L T A R I"), 0x0F},
      {2, "", 0},
      {3, Centred("Written by the Voltari developers"), 0x0A},
      {4, Centred("Copyright (c) 2026-2031"), 0x0A},
      {5, Centred("All rights reserved"), 0x0A},
      {6, "", 0},
      {7, "", 0},
      {8, Centred("v3.0 -=- Peg Solitaire =-= "), 0x0B},
      {9, Centred("A peg solitaire for"), 0x0B},
      {10, Centred("bulletin boards"), 0x0B},
      {11, Centred("Shared freely by the"), 0x0B},
      {12, Centred("Voltari team."), 0x0B},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    std::string expected = r.text;
    // On an empty row find_last_not_of gives npos, and npos + 1 wraps to 0, so the text simply
    // stays empty.
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(RowText(r.row), expected);
    if (r.attr) {
      // String indexes count from 0 and screen columns from 1: the title's 34 blanks put its first
      // letter in column 35.
      EXPECT_EQ(ScreenCellAt(r.row, static_cast<int>(r.text.find_first_not_of(' ')) + 1).attr, r.attr);
    }
  }
  // Four empty lines close the screen: the cursor stands on row 17.
  int row = 0, col = 0;
  ScreenGetCursor(row, col);
  EXPECT_EQ(row, 17);
}
