// The score table: the game's one record of the shared score file as read and as it will be
// written back, with the caller's own entry and the texts of the score screen; and its entries,
// apart from the file: an entry's fields, the finished game put in, the order, the table lines.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct ScoreTable {
  // [SECTION] The file and its placeholder entry
  std::string scoreFileName;
  std::string scoreRecordTemplate;
  int16_t scoreTableSize = 12;

  // [SECTION] The game's scoring rules
  int16_t scoreOrder = 0;
  int16_t scoreMode = 0;
  double gameScore = 0;

  // [SECTION] The file's header line and text lines
  int16_t onePerCaller = 0;
  int16_t scoreCount = 0;
  int32_t headerNumber6 = 0;
  int32_t headerNumber7 = 0;
  std::string headerText8;
  std::string plainBulletinPath;
  std::string colorBulletinPath;
  std::string ansiBulletinPath;  // line 21 of the score file, when it has one
  int16_t ansiBulletinLine = 0;  // 1: the score file has a line 21, so it is written back
  std::string leaderLine;
  std::string scoreTitleText;
  std::string scoreHeadText1;
  std::string scoreHeadText2;
  std::string scoreFootText;

  // [SECTION] The entries
  std::array<std::string, 14> scoreList;  // positions 1-13; entry 0 unused

  // [SECTION] The caller's entry and the last entry parsed
  int16_t callerEntry = 0;
  int16_t gamesPlayed = 0;
  std::string entryDataText;
  int16_t entryNumber = 0;
  std::string parsedScoreText;
  std::string parsedName;
  std::string parsedField8;
  int16_t parsedGames = 0;

  // [SECTION] Headings of the score screen and the bulletins
  std::string scoreHeading1;
  std::string scoreHeading2;
  std::string scoreHeading3;
};

// The running game's scores.
extern ScoreTable scores;

// The number of entries the file holds: scoreTableSize, kept one short of the list's room so
// the spare position after a full table is always there.
int16_t ScoreTableEntries(const ScoreTable& table);
// Puts all of the score library's state back to its start values (a new process's).
void ScoresReset();
// Position of the caller's entry in scoreList, 0 when none: the one under `name` (the form
// entries hold); else, when `realName` is given, the one a door that recorded real names left
// under it, whose name is then changed to `name`, so the caller keeps one entry.
int16_t FindCallerEntry(std::string_view name, std::string_view realName);

// [SECTION] Entries
// Position 1-13 of the entry whose name, in the form ScoreEntryName gives, is `name` (case counts),
// 0 when none.
int16_t FindScoreEntry(std::string_view name);
// Sets the parsed-entry fields and entryNumber from scoreList(position).
void ParseScoreEntry(int16_t position);
// The caller's entry text.
std::string BuildScoreEntry();
// The leading number of an entry text (field 1's value, unrounded).
double EntryLeadingNumber(std::string_view entry);
// A score as decimal text without a leading blank (whole numbers carry no point).
std::string ScoreValueText(double value);
// A caller name in the form an entry holds, is compared and is shown: commas, bytes below 32
// and 127 become blanks, and an @X code becomes @x (text, not a colour).
std::string ScoreEntryName(std::string_view name);
// The table line of position p (1-12): position part, name part and score part.
std::string ScoreTableLine(int16_t p, std::string& positionPart, std::string& namePart, std::string& scorePart);

// [SECTION] The table
// Puts the finished game into scoreList.
void UpdateScores();
// Orders scoreList(1..scoreCount) by leading number, stable.
void SortScores();
