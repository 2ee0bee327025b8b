// The game screen: hole boxes, pegs, the title panel, counters, minutes left and help lines.
#pragma once
#include <cstdint>

// Clears both screens and draws the complete game screen.
void DrawGameScreen();
// Leaves the board for a screen of text (the help, the score table, the questions after a
// game): a low-time warning then goes where the text goes, no longer on the row the board
// leaves free. Every screen that leaves the board calls it.
void LeaveBoard();
// Draws pegChar for cell code 5, else holeChar, at row, col in the current colour.
void DrawCell(int16_t row, int16_t col, int16_t cellCode);
// After a jump: redraws source, target and the jumped hole, then the counters.
void RedrawJump();
// Recounts pegsLeft and draws both counters.
void ShowCounters();
// Draws the minutes-left display when minutesLeft changed since it was last drawn.
void CheckMinutesLeft();
// Draws the minutes-left display.
void ShowMinutesLeft();
// Whether the caller gets plain text (no ANSI): the board is then lines of text instead.
bool PlainBoard();
// A plain-text caller's board: the cross, the counters and the keys, sent again whenever what it
// shows changed since it was last sent (always with `force`). Lines of at most 80 columns.
void ShowPlainBoard(bool force);
