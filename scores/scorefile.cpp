// The score file VOLTARI.SCR: a header line, six text lines, twelve entries and a closing
// line, shared by every node. Nodes replace the file whole (temporary file and rename) and
// run the whole read-update-write of a finished game under one exclusive lock.
#include "scores/scorefile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "door/input.h"
#include "door/libtext.h"
#include "door/output.h"
#include "door/session.h"
#include "door/textfx.h"
#include "door/textlines.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "scores/bulletins.h"
#include "scores/scoreformat.h"
#include "scores/scoretable.h"
#include "util/rt_error.h"
#include "util/strutil.h"

namespace {

// [SECTION] Location numbers (scores: 1000-1999; this file and the format 1000-1199)
constexpr int32_t kLocOpen = 1001;
constexpr int32_t kLocSharedLock = 1020;
constexpr int32_t kLocExclusiveLock = 1021;
constexpr int32_t kLocWrite = 1030;
constexpr int32_t kLocEntryNumber = 1040;
constexpr int32_t kLocEntryGames = 1041;
constexpr int32_t kLocUpdateCount = 1050;
constexpr int32_t kLocSortCount = 1051;
constexpr int32_t kLocGamesPlayed = 1060;
constexpr int32_t kLocLink = 1070;

// A temporary of a save older than this was left by a save that was killed (a live save holds
// the lock and takes milliseconds).
constexpr int64_t kStaleTemporarySecs = 300;

// [SECTION] Guards
// Releases the lock on every way out.
struct LockGuard {
  FileLock lock;
  ~LockGuard() { FileLockRelease(lock); }
};

// [SECTION] Helpers
int16_t TableSize() { return ScoreTableEntries(scores); }

std::string Field(std::string_view entry, int16_t n) { return ExtractFieldText(entry, ",", n); }

// Reads the file without locking; the callers hold the lock that fits their use.
// It probes nothing itself: with the lock held, every extra open and close of the file counts.
void ReadScoreFile(std::string_view path) {
  TextReader reader;
  TextOpenOwned(reader, path, kLocOpen);
  // The lines the format can hold, and no more: a file with extra lines reads as before.
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() < ScoreFileMaxLines(scores) && TextReadLine(reader, line)) lines.push_back(line);
  TextClose(reader);
  ParseScoreFile(lines, scores);
}

}  // namespace

// [SECTION] Entries
std::string ScoreValueText(double value) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

std::string ScoreEntryName(std::string_view name) {
  std::string out(name);
  // A comma would split the entry's fields; a CR or LF (a binary drop file or the command line
  // can hand one over) would split the line and shift every later line of the file. Every
  // other control byte, ESC above all, would reach other callers' terminals as a command
  // through the score screen and the bulletins the BBS shows to everyone.
  std::replace_if(
      out.begin(), out.end(),
      [](char c) { return c == ',' || static_cast<unsigned char>(c) < 32 || c == 127; }, ' ');
  // An @X code would colour other callers' screens; with a small x it reads the same and is
  // shown as text by the door and by the BBSes that know @X codes.
  for (size_t p = out.find("@X"); p != std::string::npos; p = out.find("@X", p + 2)) out[p + 1] = 'x';
  return out;
}

std::string ScoreLockPath(std::string_view scoreFile) {
  const std::string path(scoreFile);
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + ".LCK";
}

double EntryLeadingNumber(std::string_view entry) { return NumberFromText(entry); }

int16_t FindScoreEntry(std::string_view name) {
  for (int16_t i = 1; i <= TableSize() + 1; ++i) {
    // In the form names are stored and shown: an entry an older door wrote with raw control
    // bytes still belongs to the caller whose name now reads that way.
    if (ScoreEntryName(Field(scores.scoreList[i], 2)) == name) return i;
  }
  return 0;
}

void ParseScoreEntry(int16_t position) {
  const std::string& entry = scores.scoreList[position];
  scores.parsedScoreText = Field(entry, 1);
  scores.parsedName = Field(entry, 2);
  scores.entryNumber = TextToInt16(Field(entry, 7), kLocEntryNumber);
  scores.parsedField8 = Field(entry, 8);
  scores.parsedGames = TextToInt16(Field(entry, 9), kLocEntryGames);
}

std::string BuildScoreEntry() {
  return ScoreValueText(scores.gameScore) + "," + ScoreEntryName(door.callerName) + ",,,,," +
         std::to_string(scores.entryNumber) + "," + scores.entryDataText + "," + std::to_string(scores.gamesPlayed) +
         "," + DateText();
}

// [SECTION] The table
void SortScores() {
  if (scores.scoreCount < 2) return;
  if (scores.scoreCount > TableSize() + 1) RaiseError(kErrSubscript, kLocSortCount);
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int16_t j = scores.scoreCount; j >= 2; --j) {
      if (EntryLeadingNumber(scores.scoreList[j]) < EntryLeadingNumber(scores.scoreList[j - 1])) {
        std::swap(scores.scoreList[j], scores.scoreList[j - 1]);
        swapped = true;
      }
    }
  }
}

void UpdateScores() {
  // A hand-edited count outside the table would index past the list.
  if (scores.scoreCount < 0 || scores.scoreCount > TableSize()) RaiseError(kErrSubscript, kLocUpdateCount);
  scores.scoreOrder = -1;
  const std::string name = ScoreEntryName(door.callerName);
  if (scores.onePerCaller == 1) scores.callerEntry = FindScoreEntry(name);
  bool fresh = false;
  if (scores.callerEntry == 0 || scores.onePerCaller == 0) {
    scores.scoreCount = static_cast<int16_t>(scores.scoreCount + 1);
    scores.callerEntry = scores.scoreCount;
    fresh = true;
  }
  std::string& entry = scores.scoreList[scores.callerEntry];
  if (fresh || scores.gameScore <= EntryLeadingNumber(entry)) {
    entry = BuildScoreEntry();
  } else {
    // Only games and date change; fields 1-8 are kept (padded when the entry is short of them).
    std::string kept;
    for (int16_t n = 1; n <= 8; ++n) kept += Field(entry, n) + ",";
    entry = kept + std::to_string(scores.gamesPlayed) + "," + DateText();
  }
  SortScores();
  if (scores.scoreCount > TableSize()) scores.scoreCount = TableSize();
  if (scores.onePerCaller == 1) scores.callerEntry = FindScoreEntry(name);
}

// [SECTION] The file
void LoadScores(std::string_view path) {
  RefuseSymlink(path, kLocLink);
  RequireFile(path);
  LockGuard g;
  FileLockAcquire(g.lock, ScoreLockPath(path), false, kLocSharedLock);
  ReadScoreFile(path);
}

void SaveScores(std::string_view path) { WriteFileAtomic(path, FormatScoreFile(scores), kLocWrite); }

void RecordScoreUpdate() {
  RefuseSymlink(scores.scoreFileName, kLocLink);
  RequireFile(scores.scoreFileName);
  LockGuard g;
  FileLockAcquire(g.lock, ScoreLockPath(scores.scoreFileName), true, kLocExclusiveLock);
  ReadScoreFile(scores.scoreFileName);
  // Under the lock no other node is saving, so an old temporary is one a killed save left.
  for (const std::string* written :
       {&scores.scoreFileName, &scores.plainBulletinPath, &scores.colorBulletinPath, &scores.ansiBulletinPath}) {
    if (!written->empty()) RemoveStaleTemporaries(*written, kStaleTemporarySecs);
  }
  UpdateScores();
  SaveScores(scores.scoreFileName);
  WriteBulletins();
}

// [SECTION] Start-up and end of a game
void StartScores() {
  scores.scoreFileName = door.gameBaseName + ".SCR";
  LoadCallerScore();
  // Set only after the first load, so the list read at start-up holds no placeholder entry.
  scores.scoreRecordTemplate = "0," + ConfigLine(kTextScorePlaceholder) + ",0,0,,,1,,0,01-01-1980";
}

void LoadCallerScore() {
  LoadScores(scores.scoreFileName);
  scores.callerEntry = FindScoreEntry(ScoreEntryName(door.callerName));
  scores.gameScore = 0;
  scores.entryDataText = "";
  scores.gamesPlayed = 0;
  if (scores.callerEntry == 0) return;
  ParseScoreEntry(scores.callerEntry);
  std::string_view score = scores.parsedScoreText;
  if (!score.empty() && score.front() == '$') score.remove_prefix(1);
  scores.gameScore = NumberFromText(score);
  scores.entryDataText = scores.parsedField8;
  scores.gamesPlayed = scores.parsedGames;
}

void RecordScore() {
  scores.gamesPlayed = ToInt16(scores.gamesPlayed + 1.0, kLocGamesPlayed);
  DoorPrint("");
  const int16_t fg = door.currentFg;
  const int16_t bg = door.currentBg;
  std::string result = ConfigLine(kTextScoreResult);
  ReplaceAll(result, "@OPTEXT@", ScoreValueText(scores.gameScore));
  door.atCodeFlag = 1;
  door.bracketColor = "FF";
  door.overrideColor = "0C";
  DoorColor(10, 0);
  DoorPrint(result);
  RecordScoreUpdate();
  door.atCodeFlag = 1;
  door.inputMaxLen = 1;
  DoorColor(10, 0);
  if (DoorInput(ConfigLine(kTextScoreQuestion)) != "N") ShowScores();
  DoorColor(fg, bg);
}
