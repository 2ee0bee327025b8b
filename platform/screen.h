// The local PC text screen: 25 rows of 80 (or 40) cells, each a CP437 byte and a PC attribute,
// with the BIOS cursor and the text window that clears and scrolls. The model only keeps the
// cells; the present unit shows them on the sysop's terminal and to the watchers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kScreenRows = 25;

// One character cell: a CP437 byte and a PC attribute (background << 4 | foreground, bit 7 blink).
struct ScreenCell {
  uint8_t ch;
  uint8_t attr;
};

// [SECTION] Model
// Blanks the whole screen with attribute 7, cursor at 1,1, window rows 1-25 (the model alone:
// ConsoleReset also puts the ANSI driver back).
void ScreenReset(int width = 80);
// Current width in columns (40 or 80).
int ScreenWidth();
// Switches to 40 or 80 columns and clears the screen, as a video mode change does.
void ScreenSetWidth(int width);
// The cell at row, column (1-based); a blank cell outside the screen.
ScreenCell ScreenCellAt(int row, int col);
// The characters of one row as CP437 bytes (width characters).
std::string ScreenRowText(int row);
// Bumped on every change of a cell, the cursor or the width; the renderer compares it.
uint64_t ScreenGeneration();

// [SECTION] BIOS services
// The BIOS cursor position (1-based).
void ScreenGetCursor(int& row, int& col);
// Moves the BIOS cursor (clamped to the screen).
void ScreenSetCursor(int row, int col);
// Shows or hides the cursor.
void ScreenSetCursorVisible(bool visible);
// Whether the cursor is shown.
bool ScreenCursorVisible();
// Limits clearing and scrolling to rows top..bottom (the door uses 1-24, and 1-25 at the end).
void ScreenSetWindow(int top, int bottom);
// The attribute used for console text and for clearing.
void ScreenSetAttr(uint8_t attr);
// The attribute in force.
uint8_t ScreenAttr();
// Clears the text window with the attribute in force and homes the cursor to its top row.
void ScreenClearWindow();
// Clears all 25 rows with attribute 7 and homes the cursor.
void ScreenClearAll();
// Scrolls the window (top, left)-(bottom, right) up by `lines`, filling with the attribute
// found at (top, left); lines at least the height clear it. The cursor goes to (top, left).
void ScrollWindowUp(int top, int left, int bottom, int right, int lines);
// Writes bytes at the cursor as glyphs (nothing interpreted), in `attr`, advancing and wrapping.
void ScreenWriteDirect(std::string_view bytes, uint8_t attr);
// Moves the cursor to column 1 of the next row, scrolling the window when it is the last row.
void ScreenNewLine();

// [SECTION] Bell
// Notes a bell for the sysop's terminal (the console met BEL, or a tone sounds).
void ScreenRingBell();
// Whether a bell was noted since the last call; the call forgets it.
bool ScreenTakeBell();
