// Benchmarks run inside this process on the door's own routines: the bytes the screen
// routines send, and many nodes recording a game in the score file at the same moment.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// What a screen routine sent over the line: every write the door made, in order.
struct LineWrites {
  std::vector<size_t> sizes;  // bytes of each write
  size_t Bytes() const;
};

// The full game screen (the R redraw) and the first jump of the known solution (23 over 32
// into 41), each followed by the chooser's cursor mark, from the state a caller's door is in
// at that moment; the same steps the door takes for those keys.
struct ScreenWrites {
  LineWrites redraw;
  LineWrites jump;
};
ScreenWrites DrawScreensInProcess(const std::string& bbsName, const std::string& libraryText);

// One round of `nodes` processes recording a game at the same moment under the score file's
// lock (a folder holding the shipped score file and library text).
struct ScoreRound {
  double totalSeconds = 0;            // from the start signal to the last node's finish
  std::vector<double> recordSeconds;  // each node's own recording
  int failedNodes = 0;                // nodes whose recording raised an error
  bool tableRight = false;            // the table holds exactly the best twelve, in order
};
ScoreRound RecordScoresTogether(const std::string& folder, int nodes, unsigned seed);
