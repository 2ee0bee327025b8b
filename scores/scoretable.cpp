// The score table's one instance.
#include "scores/scoretable.h"

#include <algorithm>

ScoreTable scores;

void ScoreTableReset() { scores = ScoreTable{}; }

int16_t ScoreTableEntries(const ScoreTable& table) {
  // The highest position scoreList can hold is the spare one after a full table.
  constexpr int16_t kLastSlot = static_cast<int16_t>(std::tuple_size_v<decltype(table.scoreList)> - 1);
  return std::min<int16_t>(table.scoreTableSize, kLastSlot - 1);
}
