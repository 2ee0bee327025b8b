// The score file VOLTARI.SCR: a header line, six text lines, twelve entries and a closing
// line, shared by every node. Nodes replace the file whole (temporary file and rename) and
// run the whole read-update-write of a finished game under one exclusive lock.
#include "scores/scorefile.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/startup.h"
#include "door/textfx.h"
#include "door/textlines.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "scores/bulletins.h"
#include "util/rt_error.h"
#include "util/strutil.h"

namespace {

// [SECTION] Location numbers (scores: 1000-1999; this file 1000-1199)
constexpr int32_t kLocOpen = 1001;
constexpr int32_t kLocReadHeader = 1002;
constexpr int32_t kLocReadTexts = 1003;
constexpr int32_t kLocReadEntries = 1004;
constexpr int32_t kLocReadFoot = 1005;
constexpr int32_t kLocOnePerCaller = 1010;
constexpr int32_t kLocScoreCount = 1011;
constexpr int32_t kLocNumber6 = 1012;
constexpr int32_t kLocNumber7 = 1013;
constexpr int32_t kLocIgnoredItems = 1014;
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

// The highest position scoreList can hold (the spare position after a full table).
constexpr int16_t kLastSlot = static_cast<int16_t>(std::tuple_size_v<decltype(door.scoreList)> - 1);

// [SECTION] Guards
// Closes the reader on every way out, a read past the end included.
struct ReaderGuard {
  TextReader reader;
  ~ReaderGuard() { TextClose(reader); }
};

// Releases the lock on every way out.
struct LockGuard {
  FileLock lock;
  ~LockGuard() { FileLockRelease(lock); }
};

// [SECTION] Helpers
int16_t TableSize() { return std::min<int16_t>(door.scoreTableSize, kLastSlot - 1); }

std::string Field(std::string_view entry, int16_t n) { return ExtractFieldText(entry, ",", n); }

// Header items are read as a BASIC INPUT# reads them: from the current position up to the
// next comma, leading blanks skipped. A missing item reads as empty.
std::string NextHeaderItem(std::string_view line, size_t& pos) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  size_t comma = line.find(',', pos);
  if (comma == std::string_view::npos) comma = line.size();
  std::string item(line.substr(pos, comma - pos));
  pos = comma < line.size() ? comma + 1 : line.size();
  return item;
}

// Whether a header item is a number as the door writes one: a sign, digits, perhaps a fraction,
// perhaps trailing blanks. Anything else means the file is not a score table, and reading it
// as 0 would let the next save overwrite the leader and reset the count.
bool IsNumberItem(std::string_view item) {
  while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
  size_t i = 0;
  if (i < item.size() && (item[i] == '-' || item[i] == '+')) ++i;
  size_t digits = 0;
  for (; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i) ++digits;
  if (i < item.size() && item[i] == '.') {
    for (++i; i < item.size() && item[i] >= '0' && item[i] <= '9'; ++i) ++digits;
  }
  return digits > 0 && i == item.size();
}

void ParseHeader(std::string_view line) {
  size_t pos = 0;
  std::string items[7];
  constexpr int32_t kItemLocations[7] = {kLocOnePerCaller, kLocIgnoredItems, kLocIgnoredItems, kLocIgnoredItems,
                                         kLocScoreCount,   kLocNumber6,      kLocNumber7};
  // Items missing because the line ends early read as 0; an item that is there must be a number.
  bool present = true;
  for (size_t i = 0; i < 7 && present; ++i) {
    items[i] = NextHeaderItem(line, pos);
    if (!IsNumberItem(items[i])) RaiseError(kErrSubscript, kItemLocations[i]);
    present = pos > 0 && line[pos - 1] == ',';
  }
  door.onePerCaller = TextToInt16(items[0], kLocOnePerCaller);
  door.scoreCount = TextToInt16(items[4], kLocScoreCount);
  door.headerNumber6 = TextToInt32(items[5], kLocNumber6);
  door.headerNumber7 = TextToInt32(items[6], kLocNumber7);
  // Item 8 is the rest of the line: a comma in it would otherwise end it early and push the
  // remainder of line 1 into line 2, shifting every later line of the file.
  while (pos < line.size() && line[pos] == ' ') ++pos;
  door.headerText8 = std::string(line.substr(pos));
}

// Reads the file without locking; the callers hold the lock that fits their use.
// It probes nothing itself: with the lock held, every extra open and close of the file counts.
void ReadScoreFile(std::string_view path) {
  ReaderGuard g;
  TextOpenOwned(g.reader, path, kLocOpen);
  std::string line;
  TextReadLineOrFail(g.reader, line, kLocReadHeader);
  ParseHeader(line);
  std::string* texts[] = {&door.plainBulletinPath, &door.colorBulletinPath, &door.leaderLine,
                          &door.scoreTitleText,    &door.scoreHeadText1,    &door.scoreHeadText2};
  for (std::string* t : texts) TextReadLineOrFail(g.reader, *t, kLocReadTexts);
  for (int16_t i = 1; i <= TableSize(); ++i) TextReadLineOrFail(g.reader, door.scoreList[i], kLocReadEntries);
  TextReadLineOrFail(g.reader, door.scoreFootText, kLocReadFoot);
  // A line 21, which a sysop adds to have the ANSI bulletin written, is kept; a file of 20
  // lines stays one of 20 lines.
  door.ansiBulletinLine = TextReadLine(g.reader, door.ansiBulletinPath) ? 1 : 0;
  if (door.ansiBulletinLine == 0) door.ansiBulletinPath.clear();
  TextClose(g.reader);
  door.scoreList[TableSize() + 1] = door.scoreRecordTemplate;
}

std::string ScoreFileContent() {
  std::string out;
  int64_t numbers[] = {door.onePerCaller, door.scoreOrder, 0, 0, door.scoreCount, door.headerNumber6,
                       door.headerNumber7};
  for (int64_t n : numbers) out += NumberText(n) + ",";
  out += door.headerText8 + "\r\n";
  for (const std::string* t : {&door.plainBulletinPath, &door.colorBulletinPath, &door.leaderLine,
                               &door.scoreTitleText, &door.scoreHeadText1, &door.scoreHeadText2}) {
    out += *t + "\r\n";
  }
  for (int16_t i = 1; i <= TableSize(); ++i) out += door.scoreList[i] + "\r\n";
  out += door.scoreFootText + "\r\n";
  if (door.ansiBulletinLine == 1) out += door.ansiBulletinPath + "\r\n";
  return out;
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

std::string ScoreLockPath() {
  const std::string& path = door.scoreFileName;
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
    if (ScoreEntryName(Field(door.scoreList[i], 2)) == name) return i;
  }
  return 0;
}

void ParseScoreEntry(int16_t position) {
  const std::string& entry = door.scoreList[position];
  door.parsedScoreText = Field(entry, 1);
  door.parsedName = Field(entry, 2);
  door.entryNumber = TextToInt16(Field(entry, 7), kLocEntryNumber);
  door.parsedField8 = Field(entry, 8);
  door.parsedGames = TextToInt16(Field(entry, 9), kLocEntryGames);
  door.parsedDate = Field(entry, 10);
}

std::string BuildScoreEntry() {
  return ScoreValueText(door.gameScore) + "," + ScoreEntryName(door.callerName) + ",,,,," +
         std::to_string(door.entryNumber) + "," + door.entryDataText + "," + std::to_string(door.gamesPlayed) +
         "," + DateText();
}

// [SECTION] The table
void SortScores() {
  if (door.scoreCount < 2) return;
  if (door.scoreCount > TableSize() + 1) RaiseError(kErrSubscript, kLocSortCount);
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int16_t j = door.scoreCount; j >= 2; --j) {
      if (EntryLeadingNumber(door.scoreList[j]) < EntryLeadingNumber(door.scoreList[j - 1])) {
        std::swap(door.scoreList[j], door.scoreList[j - 1]);
        swapped = true;
      }
    }
  }
}

void UpdateScores() {
  // A hand-edited count outside the table would index past the list.
  if (door.scoreCount < 0 || door.scoreCount > TableSize()) RaiseError(kErrSubscript, kLocUpdateCount);
  door.scoreOrder = -1;
  const std::string name = ScoreEntryName(door.callerName);
  if (door.onePerCaller == 1) door.callerEntry = FindScoreEntry(name);
  bool fresh = false;
  if (door.callerEntry == 0 || door.onePerCaller == 0) {
    door.scoreCount = static_cast<int16_t>(door.scoreCount + 1);
    door.callerEntry = door.scoreCount;
    fresh = true;
  }
  std::string& entry = door.scoreList[door.callerEntry];
  if (fresh || door.gameScore <= EntryLeadingNumber(entry)) {
    entry = BuildScoreEntry();
  } else {
    // Only games and date change; fields 1-8 are kept (padded when the entry is short of them).
    std::string kept;
    for (int16_t n = 1; n <= 8; ++n) kept += Field(entry, n) + ",";
    entry = kept + std::to_string(door.gamesPlayed) + "," + DateText();
  }
  SortScores();
  if (door.scoreCount > TableSize()) door.scoreCount = TableSize();
  if (door.onePerCaller == 1) door.callerEntry = FindScoreEntry(name);
}

// [SECTION] The file
void LoadScores(std::string_view path) {
  RefuseSymlink(path, kLocLink);
  RequireFile(path);
  LockGuard g;
  FileLockAcquire(g.lock, ScoreLockPath(), false, kLocSharedLock);
  ReadScoreFile(path);
}

void SaveScores(std::string_view path) { WriteFileAtomic(path, ScoreFileContent(), kLocWrite); }

void RecordScoreUpdate() {
  RefuseSymlink(door.scoreFileName, kLocLink);
  RequireFile(door.scoreFileName);
  LockGuard g;
  FileLockAcquire(g.lock, ScoreLockPath(), true, kLocExclusiveLock);
  ReadScoreFile(door.scoreFileName);
  // Under the lock no other node is saving, so an old temporary is one a killed save left.
  for (const std::string* written : {&door.scoreFileName, &door.plainBulletinPath, &door.colorBulletinPath}) {
    if (!written->empty()) RemoveStaleTemporaries(*written, kStaleTemporarySecs);
  }
  UpdateScores();
  SaveScores(door.scoreFileName);
  WriteBulletins();
}

// [SECTION] Start-up and end of a game
void LoadCallerScore() {
  LoadScores(door.scoreFileName);
  door.callerEntry = FindScoreEntry(ScoreEntryName(door.callerName));
  door.gameScore = 0;
  door.entryDataText = "";
  door.gamesPlayed = 0;
  if (door.callerEntry == 0) return;
  ParseScoreEntry(door.callerEntry);
  std::string_view score = door.parsedScoreText;
  if (!score.empty() && score.front() == '$') score.remove_prefix(1);
  door.gameScore = NumberFromText(score);
  door.entryDataText = door.parsedField8;
  door.gamesPlayed = door.parsedGames;
}

void RecordScore() {
  door.gamesPlayed = ToInt16(door.gamesPlayed + 1.0, kLocGamesPlayed);
  DoorPrint("");
  const int16_t fg = door.currentFg;
  const int16_t bg = door.currentBg;
  std::string result = ConfigLine(kTextScoreResult);
  ReplaceAll(result, "@OPTEXT@", ScoreValueText(door.gameScore));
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
