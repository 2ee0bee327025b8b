// The cells of the local screen as the console driver and the renderer reach them; the rest of
// the door goes through screen.h.
#pragma once
#include <cstdint>

struct ScreenCell;  // screen.h

constexpr int kScreenMaxCols = 80;

// The 25 x 80 cell array (row-major, 0-based); only the first ScreenWidth() columns are shown.
const ScreenCell* ScreenCells();
// Stores one cell (1-based, inside the screen) and counts the change.
void ScreenPut(int row, int col, uint8_t ch, uint8_t attr);
// Scrolls rows top..bottom, columns left..right (1-based, clipped) up by `lines`, filling with
// `fill`; the cursor is not moved.
void ScreenScrollRect(int top, int left, int bottom, int right, int lines, uint8_t fill);
