// The score file and its lock file: reading the table under a shared lock, and the steps of a
// save under an exclusive one. The end of a game (scores/scorerecord.h) puts them together.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/lock.h"

// The game's score set-up, right after the door's start-up: the score file's name, the list and
// the caller's own entry, then the placeholder entry a full table shows below its last place.
void StartScores();
// Loads the list and fetches the caller's own entry.
void LoadCallerScore();
// Reads the whole score file (under a shared lock; a symlink as its name is 75). A caller who
// hangs up while the lock is held elsewhere ends the door there.
void LoadScores(std::string_view path);
// A failure after a game was saved: logged, and the door goes on, the game being in the table.
struct SavedGameFault {
  int16_t code;
  int32_t where;
  std::string what;  // what was not done
};
// Logs the failures after one save as one line (nothing when there are none).
void LogSavedGameFaults(const std::vector<SavedGameFault>& faults);
// The lock file of the score transaction on `scoreFile`: that name with the extension .LCK.
std::string ScoreLockPath(std::string_view scoreFile);

// [SECTION] A save
// One try at saving the table (scores.scoreFileName) under the exclusive lock (ScoreLockPath),
// from ScoreSaveBegin until the record leaves scope, which releases the lock.
struct ScoreSave {
  FileLock lock;
  FileIdentity file;        // the score file as read under the lock
  uint64_t generation = 0;  // the save count of the lock file's note read with it
  std::string path;         // the score file's POSIX path, once written
  ScoreSave() = default;
  ScoreSave(const ScoreSave&) = delete;
  ScoreSave& operator=(const ScoreSave&) = delete;
  ~ScoreSave();
};
// Before the first try, the checks LoadScores makes (a symlink as the score file's name is 75;
// with no lock file beside it, a score file that is missing or unreadable ends the door as at
// start-up). Returns the save's deadline on FileLockClock: the lock limit from now, which bounds
// the whole save in real time, time blocked in the filesystem included.
double ScoreSaveStart();
// Takes the lock exclusively (waiting up to the deadline), reads the table afresh and removes
// the temporaries that killed saves left of the score file and the bulletins.
void ScoreSaveBegin(ScoreSave& save, double deadline);
// Writes the table in force over the score file (flushed, then renamed; its folder not flushed
// yet) and notes it in the lock file; a note not written is added to `faults`. False, with
// nothing written, when the lock file or the score file was replaced since ScoreSaveBegin: the
// save must start over on them as they are now.
bool ScoreSaveCommit(ScoreSave& save, std::vector<SavedGameFault>& faults);
