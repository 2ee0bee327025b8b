// The score file's format, apart from the file itself, its lock and the screens: its lines
// parsed into the score table, and the table formatted as the file's bytes.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "scores/scoretable.h"

// The most lines the format holds for this table: header, six texts, the entries, the closing
// line and the optional line 21 (the ANSI bulletin's name).
size_t ScoreFileMaxLines(const ScoreTable& table);
// Fills the table from the file's lines (without their line ends), in file order, taking them
// over; a missing line is 62 (input past end) and a header item that starts with no number 9.
void ParseScoreFile(std::vector<std::string> lines, ScoreTable& table);
// The file's bytes for the table: CR LF lines, line 21 only when the file read had one.
std::string FormatScoreFile(const ScoreTable& table);
