// The score table's one instance.
#include "scores/scoretable.h"

#include <algorithm>

#include "scores/scorefile.h"

ScoreTable scores;

void ScoreTableReset() { scores = ScoreTable{}; }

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
