// The score table's one instance and its entries: an entry's fields, the caller's entry put in
// after a game, the order, and the table lines the score screen and the bulletins show.
#include "scores/scoretable.h"

#include <algorithm>
#include <cstdio>

#include "door/session.h"
#include "door/textfx.h"
#include "platform/clock.h"
#include "util/rt_error.h"
#include "util/strutil.h"

ScoreTable scores;

namespace {

// [SECTION] Location numbers (scores: 1000-1999; the score file and its entries 1000-1199)
constexpr int32_t kLocEntryNumber = 1040;
constexpr int32_t kLocEntryGames = 1041;
constexpr int32_t kLocUpdateCount = 1050;
constexpr int32_t kLocSortCount = 1051;

constexpr size_t kNameScoreWidth = 40;

int16_t TableSize() { return ScoreTableEntries(scores); }

std::string Field(std::string_view entry, int16_t n) { return ExtractFieldText(entry, ",", n); }

}  // namespace

// The score library's only mutable state is the table.
void ScoresReset() { scores = ScoreTable{}; }

int16_t ScoreTableEntries(const ScoreTable& table) {
  // The highest position scoreList can hold is the spare one after a full table.
  constexpr int16_t kLastSlot = static_cast<int16_t>(std::tuple_size_v<decltype(table.scoreList)> - 1);
  return std::min<int16_t>(table.scoreTableSize, kLastSlot - 1);
}

int16_t FindCallerEntry(std::string_view name, std::string_view realName) {
  const int16_t found = FindScoreEntry(name);
  if (found != 0 || realName.empty() || realName == name) return found;
  // The drop file vouches for both names: an entry under the real name is this caller's from
  // before handles were recorded. It moves to the handle; a second entry would break "one per
  // caller" and leave the old one for good.
  const int16_t old = FindScoreEntry(realName);
  if (old == 0) return 0;
  std::string& entry = scores.scoreList[old];
  const size_t first = entry.find(',');
  if (first == std::string::npos) {
    entry = entry + "," + std::string(name);
  } else {
    const size_t second = entry.find(',', first + 1);
    entry.replace(first + 1, second == std::string::npos ? std::string::npos : second - first - 1, name);
  }
  return old;
}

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
      out.begin(), out.end(), [](char c) { return c == ',' || static_cast<unsigned char>(c) < 32 || c == 127; }, ' ');
  // An @X code would colour other callers' screens; with a small x it reads the same and is
  // shown as text by the door and by the BBSes that know @X codes.
  for (size_t p = out.find("@X"); p != std::string::npos; p = out.find("@X", p + 2)) out[p + 1] = 'x';
  return out;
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
  // A negative hand-edited count would index before the list.
  if (scores.scoreCount < 0) RaiseError(kErrSubscript, kLocUpdateCount);
  // A count above the table (a hand edit) is a full table: counted as it stands, the spare
  // position's placeholder would be sorted in as an entry (with a score of 0, to the top), and
  // a new caller's entry would go past the spare position.
  if (scores.scoreCount > TableSize()) scores.scoreCount = TableSize();
  scores.scoreOrder = -1;
  const std::string name = ScoreEntryName(door.callerName);
  if (scores.onePerCaller == 1) scores.callerEntry = FindCallerEntry(name, ScoreEntryName(door.callerRealName));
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

// [SECTION] Table lines
std::string ScoreTableLine(int16_t p, std::string& positionPart, std::string& namePart, std::string& scorePart) {
  ParseScoreEntry(p);
  positionPart = std::string(18, ' ') + (p < 10 ? " " : "") + std::to_string(p) + ". ";
  // Shown as an entry holds it: a file written by hand or by an older door may still carry
  // control bytes or @X codes in a name, which must not reach the callers' terminals.
  namePart = ScoreEntryName(scores.parsedName);
  const size_t used = namePart.size() + scores.parsedScoreText.size();
  scorePart = std::string(used < kNameScoreWidth ? kNameScoreWidth - used : 0, ' ') + scores.parsedScoreText;
  return positionPart + namePart + scorePart;
}
