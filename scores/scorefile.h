// The score file: twelve entries shared by every node, with the texts of the score screen.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The game's score set-up, right after the door's start-up: the score file's name, the list and
// the caller's own entry, then the placeholder entry a full table shows below its last place.
void StartScores();
// Loads the list and fetches the caller's own entry.
void LoadCallerScore();
// End of a game (gameScore set): result line, update and save under one lock, bulletins,
// the score question and the score screen; true when the score screen was shown.
bool RecordScore();
// The locked part of RecordScore: under one exclusive lock (ScoreLockPath), reads the score
// file, removes temporaries of killed saves, puts the finished game in, writes the file back
// and rewrites the bulletins.
void RecordScoreUpdate();
// Reads the whole score file (under a shared lock; a symlink as its name is 75). A caller who
// hangs up while the lock is held elsewhere ends the door there.
void LoadScores(std::string_view path);
// Writes the whole score file, replaced atomically (RecordScoreUpdate holds the lock around it).
void SaveScores(std::string_view path);
// A failure after a game was saved: logged, and the door goes on, the game being in the table.
struct SavedGameFault {
  int16_t code;
  int32_t where;
  std::string what;  // what was not done
};
// Logs the failures after one save as one line (nothing when there are none).
void LogSavedGameFaults(const std::vector<SavedGameFault>& faults);
// Position 1-13 of the entry whose name, in the form ScoreEntryName gives, is `name` (case counts),
// 0 when none.
int16_t FindScoreEntry(std::string_view name);
// Sets the parsed-entry fields and entryNumber from scoreList(position).
void ParseScoreEntry(int16_t position);
// The caller's entry text.
std::string BuildScoreEntry();
// Puts the finished game into scoreList.
void UpdateScores();
// Orders scoreList(1..scoreCount) by leading number, stable.
void SortScores();
// The leading number of an entry text (field 1's value, unrounded).
double EntryLeadingNumber(std::string_view entry);
// A score as decimal text without a leading blank (whole numbers carry no point).
std::string ScoreValueText(double value);
// A caller name in the form an entry holds, is compared and is shown: commas, bytes below 32
// and 127 become blanks, and an @X code becomes @x (text, not a colour).
std::string ScoreEntryName(std::string_view name);
// The lock file of the score transaction on `scoreFile`: that name with the extension .LCK.
std::string ScoreLockPath(std::string_view scoreFile);
