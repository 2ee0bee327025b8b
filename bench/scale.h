// The scale run: N door nodes on one installation and one score file, each with a caller of
// its own on a mix of line kinds, and what they cost together. Their key latency is compared
// with that of lone nodes (one per kind of line, nothing else typing) measured in alternating
// windows of the same round.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <vector>

struct ScaleSettings {
  std::vector<int> counts = {1, 16, 64, 256};  // the N of each round; targets at the last
  double idleSeconds = 10;                     // window of the idle figures
  double typeSeconds = 10;                     // every caller typing 2 keys a second
  double loneSeconds = 20;                     // the lone reference nodes typing the same way
  int alternations = 3;                        // windows of each, in turn (the blocks)
  int keysPerBlock = 1000;                     // at the last N, each window goes on to this many
  int smallKeysPerBlock = 300;                 // at every other N
  int recordBlocks = 3;                        // games recorded together, then one by one, in turn
  int recordHundred = 100;                     // at the last N when it has as many: that many at once
};
// The shorter run: N up to 64, shorter windows.
ScaleSettings QuickScaleSettings();

// Proportional set size of a process in KiB (Pss of /proc/<pid>/smaps_rollup), -1 when unknown.
int64_t ProportionalKb(pid_t pid);
// Runs every round and adds its rows to the table: every N's rows are judged.
void MeasureScale(const ScaleSettings& s);
