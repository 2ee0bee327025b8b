/*
 * Runs the byte-string helpers over small tables of inputs and expected results. Positions count
 * from 1, with 0 for not found, and the flags REPLACST hands back are -1 for yes and 0 for no.
 * Output arguments are preset before each call, so that a value left unwritten can be told from
 * one that was set. Overflow is checked through the code and location of the thrown
 * DoorRuntimeError.
 */
#include "util/strutil.h"

#include <gtest/gtest.h>

#include "util/rt_error.h"

namespace {

struct ExtractCase {
  const char* text;
  const char* delimiter;
  int16_t n;
  int16_t start;
  int16_t length;
};

TEST(Extract, FieldsOfDelimitedTexts) {
  // In "12,JOHN SMITH,7" the commas stand at 3 and 14, so field 2 starts at 4 and is 14 - 4 = 10
  // long. A field past the last one, such as field 3 of "a,b", gives length 0 and the start of the
  // last field found.
  const ExtractCase cases[] = {
      {"a,,c", ",", 1, 1, 1},
      {"a,,c", ",", 2, 3, 0},
      {"a,,c", ",", 3, 4, 1},
      {"a,b", ",", 3, 3, 0},
      {"", ",", 1, 1, 0},
      {"12,JOHN SMITH,7", ",", 2, 4, 10},
      {"one<>two<>three", "<>", 3, 11, 5},
      {"abc", ",", 1, 1, 3},
      {"a,", ",", 2, 3, 0},
  };
  for (const auto& c : cases) {
    // No row expects 99, so an output that EXTRACT fails to write shows up as a mismatch.
    int16_t start = 99;
    int16_t length = 99;
    EXTRACT(c.text, c.delimiter, c.n, start, length);
    EXPECT_EQ(start, c.start) << c.text << " field " << c.n;
    EXPECT_EQ(length, c.length) << c.text << " field " << c.n;
  }
}

// A field number below 1 or an empty delimiter is reported by length -1 alone; start keeps the 42
// it held before the call.
TEST(Extract, BadRequestLeavesStartAlone) {
  const ExtractCase cases[] = {
      {"a,b", ",", 0, 42, -1},
      {"a,b", ",", -3, 42, -1},
      {"a,b", "", 1, 42, -1},
  };
  for (const auto& c : cases) {
    int16_t start = 42;
    int16_t length = 0;
    EXTRACT(c.text, c.delimiter, c.n, start, length);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(length, c.length);
  }
}

struct ReplaceCase {
  const char* text;
  const char* find;
  const char* replacement;
  const char* result;
  int16_t replaced;
  int16_t failed;
};

TEST(Replacst, EveryOccurrenceLeftToRight) {
  // Matches do not overlap: "aaaa" holds "aa" at 1 and 3, which gives "bb". Inserted text is not
  // searched again, or "@" to "@@" would never end. Replacing "b" by itself counts as nothing
  // replaced.
  const ReplaceCase cases[] = {
      {"Score @OPTEXT@ of @OPTEXT@", "@OPTEXT@", "7", "Score 7 of 7", -1, 0},
      {"a@b@", "@", "@@", "a@@b@@", -1, 0},
      {"abc", "", "x", "abc", 0, -1},
      {"abc", "b", "b", "abc", 0, 0},
      {"abc", "z", "y", "abc", 0, 0},
      {"aaaa", "aa", "b", "bb", -1, 0},
      {"%NODE%%NODE%", "%NODE%", "", "", -1, 0},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    int16_t replaced = 5;
    int16_t failed = 5;
    REPLACST(text, c.find, c.replacement, replaced, failed);
    EXPECT_EQ(text, c.result) << c.text;
    EXPECT_EQ(replaced, c.replaced) << c.text;
    EXPECT_EQ(failed, c.failed) << c.text;
  }
}

TEST(Replacst, BytesAreComparedExactly) {
  // The length 5 is given because the zero byte would otherwise end the text after "A". The
  // literal is split after \xFF so that the following "a" is not read as another hex digit.
  std::string text(
      "A\0b\xFF"
      "a",
      5);
  ReplaceAll(text, std::string("\0b", 2), "\xB0");
  EXPECT_EQ(text,
            "A\xB0\xFF"
            "a");
  ReplaceAll(text, "A", "z");
  EXPECT_EQ(text,
            "z\xB0\xFF"
            "a");
}

TEST(Rinstr, LastOccurrence) {
  struct Case {
    const char* text;
    const char* pattern;
    int16_t position;
  };
  const Case cases[] = {
      {"C:\\BBS\\DOOR.SYS", "\\", 7},
      {"C:\\BBS\\DOOR.SYS", "/", 0},
      {"DOOR.SYS", ".", 5},
      {"abab", "ab", 3},
      {"ab", "abc", 0},
      {"", "x", 0},
      {"abc", "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RINSTR(c.text, c.pattern), c.position) << c.text << " / " << c.pattern;
}

TEST(FindText, PositionsFromStart) {
  struct Case {
    const char* text;
    const char* pattern;
    int32_t start;
    int32_t position;
  };
  // From position 3 the search passes the match at 2 and finds the one at 5. The last row gives 0
  // even for an empty pattern, since position 1 already lies past the end of an empty text.
  const Case cases[] = {
      {"abcabc", "bc", 1, 2}, {"abcabc", "bc", 3, 5}, {"abcabc", "bc", 6, 0},
      {"abc", "a", 4, 0},     {"abc", "x", 1, 0},     {"", "", 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FindText(c.text, c.pattern, c.start), c.position) << c.text;
}

TEST(NumberFromText, LongestLeadingNumber) {
  struct Case {
    const char* text;
    double value;
  };
  // An exponent counts only with a digit in it, so "3e+" is 3. A blank between sign and digits
  // leaves no number, so "- 5" is 0.
  const Case cases[] = {
      {"42", 42}, {"   42abc", 42}, {"-7", -7},    {"+3", 3},        {"2.5", 2.5},   {".5", 0.5},
      {"5.", 5},  {"1.2.3", 1.2},   {"1e3", 1000}, {"1E+2x", 100},   {"25e-1", 2.5}, {"3e", 3},
      {"3e+", 3}, {"3ex", 3},       {"", 0},       {"abc", 0},       {"-", 0},       {".", 0},
      {"- 5", 0}, {"YES", 0},       {"  ", 0},     {"3600\r", 3600}, {"1 2", 1},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(NumberFromText(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberFromText, RoundsHalfToEvenIntoTheFieldWidth) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // 2.5 goes down to 2 and 3.5 up to 4, both to the even neighbour, while 2.51 is past the half
  // and goes to 3.
  const Case cases[] = {
      {"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"2.51", 3}, {"0.4", 0}, {"32767", 32767}, {"-32768", -32768},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextToInt16(c.text, 1), c.value) << c.text;
    EXPECT_EQ(TextToInt32(c.text, 1), c.value) << c.text;
  }
  EXPECT_EQ(TextToInt32("86400", 1), 86400);
  EXPECT_EQ(TextToInt32("2147483647", 1), 2147483647);
}

TEST(NumberFromText, TooLargeForTheFieldIsOverflow) {
  struct Case {
    const char* text;
    bool wide;
  };
  // The range is checked after rounding: 32767.5 becomes 32768 and no longer fits. 1e999 is too
  // large even for a double and arrives as infinity.
  const Case cases[] = {
      {"32768", false},     {"-32769", false}, {"32767.5", false}, {"1e10", false},
      {"2147483648", true}, {"-3e9", true},    {"1e999", true},
  };
  for (const auto& c : cases) {
    try {
      if (c.wide)
        TextToInt32(c.text, 60123);
      else
        TextToInt16(c.text, 60123);
      // Reached only when nothing was thrown; ADD_FAILURE records it and lets the remaining rows
      // run.
      ADD_FAILURE() << c.text << " did not overflow";
    } catch (const DoorRuntimeError& e) {
      EXPECT_EQ(e.code, kErrOverflow) << c.text;
      EXPECT_EQ(e.location, 60123) << c.text;
    }
  }
}

TEST(NumberText, BlankBeforeValuesNotNegative) {
  EXPECT_EQ(NumberText(5), " 5");
  EXPECT_EQ(NumberText(0), " 0");
  EXPECT_EQ(NumberText(-12), "-12");
}

TEST(Casing, OnlyAsciiLettersChange) {
  // "{", "@" and "[" are the direct neighbours of the letter ranges, so a bound that is off by one
  // would change them.
  EXPECT_EQ(UpperCase("john smith-\x84z{"), "JOHN SMITH-\x84Z{");
  EXPECT_EQ(LowerCase("ANN-MARIE \x8E@["), "ann-marie \x8E@[");
}

}  // namespace
