// The lines of the library text file BRISTOK.TXT that the door reads, by role, with the
// placeholders each line is expected to hold. Every reader names its line from here, so this
// list is the door's own record of what a shipped library text file must provide.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

enum LibraryTextLine : int16_t {
  kTextTitle = 1,             // title text of the opening and closing screens
  kTextScorePlaceholder = 2,  // name of the placeholder score entry
  kTextBulletinFirst = 3,     // first line of the coded bulletin
  kTextColorTitle = 4,        // colour of the score title
  kTextColorHeading1 = 5,     // colour of heading 1
  kTextColorHeadings23 = 6,   // colour of headings 2 and 3
  kTextColorHeadText1 = 7,    // colour of the first text above the table
  kTextColorHeadText2 = 8,    // colour of the second text above the table
  kTextColorPosition = 9,     // colour of the position numbers
  kTextColorName = 10,        // colour of the names
  kTextColorScore = 11,       // colour of the scores
  kTextColorFoot = 12,        // colour of the text below the table
  kTextPressKey = 13,         // the press-a-key prompt
  kTextTimeUp = 16,           // time is up
  kTextMinutesLeft = 17,      // few minutes left (the minutes)
  kTextIdle = 18,             // no key for too long
  kTextAnsiQuestion = 20,     // whether the caller sees ANSI colour
  kTextNoConfig = 23,         // no door configuration file on the command line
  kTextMissingFile = 24,      // a required file is missing (its path)
  kTextClosingBbs = 27,       // closing screen, first part (the BBS name)
  kTextClosingTitle = 28,     // closing screen, second part (the title text)
  kTextScoreResult = 29,      // end-of-game result (the score)
  kTextScoreQuestion = 30,    // whether to show the scores
  kTextHeading1 = 32,         // score heading 1 (date and time)
  kTextHeading2 = 33,         // score heading 2 (a number from the score file)
  kTextHeading3 = 35,         // score heading 3 (the previous leader)
  kTextFirstError = 36,       // description of the first run-time error code
  kTextLastError = 90,        // description of any code not in the list
};

// One line the door reads and the placeholders it fills in there.
struct LibraryTextUse {
  int16_t line;
  std::array<std::string_view, 2> placeholders;
};

// Every line the door reads, in line order (the 55 error descriptions included).
constexpr auto kLibraryTextUses = [] {
  constexpr LibraryTextUse kRoles[] = {
      {kTextTitle, {}},
      {kTextScorePlaceholder, {}},
      {kTextBulletinFirst, {}},
      {kTextColorTitle, {}},
      {kTextColorHeading1, {}},
      {kTextColorHeadings23, {}},
      {kTextColorHeadText1, {}},
      {kTextColorHeadText2, {}},
      {kTextColorPosition, {}},
      {kTextColorName, {}},
      {kTextColorScore, {}},
      {kTextColorFoot, {}},
      {kTextPressKey, {}},
      {kTextTimeUp, {}},
      {kTextMinutesLeft, {"@OPTEXT@"}},
      {kTextIdle, {}},
      {kTextAnsiQuestion, {}},
      {kTextNoConfig, {}},
      {kTextMissingFile, {"@OPTEXT@"}},
      {kTextClosingBbs, {"@OPTEXT@"}},
      {kTextClosingTitle, {"@OPTEXT@"}},
      {kTextScoreResult, {"@OPTEXT@"}},
      {kTextScoreQuestion, {}},
      {kTextHeading1, {"@DATE@", "@TIME@"}},
      {kTextHeading2, {"@OPTEXT@"}},
      {kTextHeading3, {"@PREVIOUSLEADERNAME@", "@PREVIOUSLEADERSCORE@"}},
  };
  constexpr size_t kRoleCount = sizeof kRoles / sizeof kRoles[0];
  std::array<LibraryTextUse, kRoleCount + kTextLastError - kTextFirstError + 1> uses{};
  size_t i = 0;
  for (const auto& role : kRoles) uses[i++] = role;
  for (int16_t line = kTextFirstError; line <= kTextLastError; ++line) uses[i++] = {line, {}};
  return uses;
}();
