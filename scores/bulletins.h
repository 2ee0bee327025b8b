// Leader bulletins and the score screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scores/scorefile.h"

// Fills scoreHeading1 to scoreHeading3.
void BuildScoreHeadings();
// The score screen; returns after the caller has pressed a key.
void ShowScores();
// Rewrites the plain and @X-coded bulletin files, and the ANSI one when the score file names it,
// each renamed into place (its folder not flushed yet); returns the POSIX paths written. One
// that cannot be written is added to `faults` and the others are still written.
std::vector<std::string> WriteBulletins(std::vector<SavedGameFault>& faults);
// Applies colour line n of the library text file to the screen (default foreground f).
void ScreenColorLine(int16_t n, int16_t f);
