/*
 * Checks the door's text effects against tables of inputs and expected results, where centring and
 * spreading are requests raised as flags in the shared door session and the text is changed in
 * place.
 */
#include <gtest/gtest.h>

#include "door/libtext.h"
#include "door/session.h"
#include "door/textfx.h"

namespace {

TEST(DoorCenter, PadsOnlyWhenThereIsRoom) {
  struct Case {
    size_t length;
    int16_t width;
    const char* bracketColor;
    size_t pad;
  };
  // The pad is half the width less half the length, each rounded down: 3 on 80 gives 40 - 1 = 39.
  // A pad of 1 counts as no room, so 78 on 80 expects 0. With "FF" a text of 5 is padded like one
  // of 3.
  const Case cases[] = {
      {3, 80, "0F", 39}, {3, 40, "0F", 19}, {77, 80, "0F", 2}, {78, 80, "0F", 0}, {79, 80, "0F", 0}, {80, 80, "0F", 0},
      {81, 80, "0F", 0}, {0, 80, "0F", 40}, {5, 80, "FF", 39}, {80, 80, "FF", 0}, {38, 40, "0F", 0}, {37, 40, "0F", 2},
  };
  for (const auto& c : cases) {
    DoorTextReset();
    door.screenWidth = c.width;
    door.bracketColor = c.bracketColor;
    door.centerFlag = 1;
    const std::string original(c.length, 'x');
    std::string text = original;
    DoorCenter(text);
    EXPECT_EQ(text, std::string(c.pad, ' ') + original) << c.length << " on " << c.width;
    // A text that was not moved keeps the request for the next line.
    EXPECT_EQ(door.centerFlag, c.pad == 0 ? 1 : 0) << c.length << " on " << c.width;
  }
}

TEST(DoorSpread, CapitalsWithBlanksBetween) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // A blank in the text is spread like a letter, hence three between A and B.
  const Case cases[] = {{"ab", "A B"}, {"", ""}, {"x", "X"}, {"Voltari", "V O L T A R I"}, {"a b", "A   B"}};
  for (const auto& c : cases) {
    door.spreadFlag = 1;
    std::string text = c.text;
    DoorSpread(text);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(door.spreadFlag, 0);
  }
}

TEST(Descramble, UndoesScrambleForEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string text = Scramble(all);
  // Without this, two functions that change nothing would pass the round trip.
  EXPECT_NE(text, all);
  Descramble(text);
  EXPECT_EQ(text, all);
}

TEST(ExtractFieldText, FieldsOfAScoreEntry) {
  struct Case {
    const char* text;
    const char* delimiter;
    int16_t n;
    const char* expected;
  };
  // Fields count from 1, and empty ones count too, which makes the date number 10.
  const Case cases[] = {
      {"5,JOHN SMITH,0,3,,,1,,0,01-01-1980", ",", 2, "JOHN SMITH"},
      {"5,JOHN SMITH,0,3,,,1,,0,01-01-1980", ",", 10, "01-01-1980"},
      {"5,JOHN SMITH,0,3,,,1,,0,01-01-1980", ",", 5, ""},
      {"5,JOHN SMITH", ",", 11, ""},
      {"a,b", ",", 0, ""},
      {"a,b", "", 1, ""},
      {"", ",", 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractFieldText(c.text, c.delimiter, c.n), c.expected) << c.n;
}

}  // namespace
