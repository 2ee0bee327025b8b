// Leader bulletins and the score screen.
#pragma once
#include <cstdint>
#include <string>

// Fills scoreHeading1 to scoreHeading3.
void BuildScoreHeadings();
// The score screen; returns after the caller has pressed a key.
void ShowScores();
// Rewrites the plain and @X-coded bulletin files, and the ANSI one when the score file names it.
void WriteBulletins();
// Applies colour line n of the library text file to the screen (default foreground f).
void ScreenColorLine(int16_t n, int16_t f);
// The table line of position p (1-12): position part, name part and score part.
std::string ScoreTableLine(int16_t p, std::string& positionPart, std::string& namePart, std::string& scorePart);
