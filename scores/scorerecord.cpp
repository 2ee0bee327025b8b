// The end-of-game transaction: the finished game put into the table and saved, with the
// bulletins, under one exclusive lock, then the score question. It stands on the score file
// (scorefile.cpp) and the bulletins, which know nothing of each other's part in it.
#include "scores/scorerecord.h"

#include <algorithm>
#include <string>
#include <vector>

#include "door/input.h"
#include "door/libtext.h"
#include "door/output.h"
#include "door/session.h"
#include "door/textlines.h"
#include "platform/files.h"
#include "platform/pccolor.h"
#include "scores/bulletins.h"
#include "scores/scorefile.h"
#include "scores/scoretable.h"
#include "util/rt_error.h"
#include "util/strutil.h"

namespace {

// [SECTION] Location numbers (scores: 1000-1999; the score file and its save 1000-1199)
constexpr int32_t kLocGamesPlayed = 1060;
constexpr int32_t kLocStartOver = 1080;
constexpr int32_t kLocFolderSync = 1082;

// Flushes each folder a save renamed a file in, once. A folder that cannot be flushed leaves
// the renames in place, read by every node at once, but a crash of the machine may bring the
// old files back: the failure is added to `faults`, and so logged.
void SyncFolders(const std::vector<std::string>& written, std::vector<SavedGameFault>& faults) {
  std::vector<std::string> folders;
  for (const std::string& path : written) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    if (const int err = SyncFolderOf(path); err != 0)
      faults.push_back({ErrorCodeFromErrno(err), kLocFolderSync, folder + " not flushed: a crash may undo the save"});
  }
}

}  // namespace

void RecordScoreUpdate() {
  const double deadline = ScoreSaveStart();
  for (;;) {
    ScoreSave save;
    ScoreSaveBegin(save, deadline);
    UpdateScores();
    std::vector<SavedGameFault> faults;
    if (ScoreSaveCommit(save, faults)) {
      // The game is in the table from here on, and the caller is told it was saved. What
      // fails after this is logged (one line), and what can still be written is. What the save
      // promises, the table and the bulletins and their renames lasting, takes a flush of each
      // new file before its rename and one of each folder after the renames (4 with two
      // bulletins beside the table). The lock file's note needs none: other hosts read it once
      // the lock is released, and one lost in a crash costs a read's wait until the next save.
      std::vector<std::string> written = WriteBulletins(faults);
      written.push_back(save.path);
      SyncFolders(written, faults);
      LogSavedGameFaults(faults);
      return;
    }
    if (FileLockClock() >= deadline) RaiseError(kErrPermissionDenied, kLocStartOver);
  }
}

bool RecordScore() {
  scores.gamesPlayed = ToInt16(scores.gamesPlayed + 1.0, kLocGamesPlayed);
  DoorPrint("");
  const int16_t fg = door.currentFg;
  const int16_t bg = door.currentBg;
  std::string result = ConfigLine(kTextScoreResult);
  ReplaceAll(result, "@OPTEXT@", ScoreValueText(scores.gameScore));
  DoorColor(kLightGreen, kBlack);
  DoorPrintWith({.highlight = true, .bracketColor = "FF", .overrideColor = "0C"}, result);
  // The slots go back as the colour does: a line without brackets leaves them unused, and the
  // bulletins written next centre their headings by the bracket colour.
  DoorResetHighlightSlots();
  RecordScoreUpdate();
  DoorColor(kLightGreen, kBlack);
  const bool shown = DoorAskKey(ConfigLine(kTextScoreQuestion), {.highlight = true}) != "N";
  if (shown) ShowScores();
  DoorColor(fg, bg);
  return shown;
}
