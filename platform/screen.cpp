// The local PC text screen: cells, the BIOS cursor, the text window and direct writes.
#include "platform/screen.h"

#include <algorithm>

#include "platform/pccolor.h"
#include "platform/screen_cells.h"

namespace {

constexpr uint8_t kDefaultAttr = kLightGrey;  // on black

// Rows and columns are 1-based, so cell (row, col) sits at cells[row - 1][col - 1]. A row keeps
// room for kScreenMaxCols cells at either width, and only the first `width` of them show.
struct Screen {
  ScreenCell cells[kScreenRows][kScreenMaxCols];
  int width = 80;
  int row = 1;
  int col = 1;
  bool cursorVisible = true;
  int windowTop = 1;
  int windowBottom = kScreenRows;
  uint8_t attr = kDefaultAttr;
  uint64_t generation = 1;
  bool bell = false;  // a bell for the sysop's terminal, apart from the cells
};

Screen& S() {
  // The cells have no initial value of their own, so the first use fills them with blanks; the
  // model can be read before a ScreenReset.
  static Screen screen = [] {
    Screen s;
    for (auto& r : s.cells)
      for (auto& c : r) c = ScreenCell{' ', kDefaultAttr};
    return s;
  }();
  return screen;
}

// RenderFlush skips drawing while this count matches the one it last drew, so a change to what is
// seen that does not come through here stays undrawn until a later one does.
void Changed() { ++S().generation; }

void FillRows(int top, int bottom, uint8_t attr) {
  Screen& s = S();
  for (int r = top; r <= bottom; ++r)
    for (auto& c : s.cells[r - 1]) c = ScreenCell{' ', attr};
  Changed();
}

}  // namespace

// [SECTION] Model

void ScreenReset(int width) {
  // The generation counts on through a reset; starting it over could match the renderer's last
  // count and hide the blanked screen.
  Screen& s = S();
  s.width = width == 40 ? 40 : 80;
  s.row = 1;
  s.col = 1;
  s.cursorVisible = true;
  s.windowTop = 1;
  s.windowBottom = kScreenRows;
  s.attr = kDefaultAttr;
  FillRows(1, kScreenRows, kDefaultAttr);
  s.bell = false;
}

int ScreenWidth() { return S().width; }

void ScreenSetWidth(int width) {
  Screen& s = S();
  s.width = width == 40 ? 40 : 80;
  s.row = 1;
  s.col = 1;
  FillRows(1, kScreenRows, kDefaultAttr);
}

ScreenCell ScreenCellAt(int row, int col) {
  const Screen& s = S();
  if (row < 1 || row > kScreenRows || col < 1 || col > s.width) return ScreenCell{' ', kDefaultAttr};
  return s.cells[row - 1][col - 1];
}

std::string ScreenRowText(int row) {
  std::string text;
  const Screen& s = S();
  if (row < 1 || row > kScreenRows) return std::string(static_cast<size_t>(s.width), ' ');
  for (int c = 0; c < s.width; ++c) text += static_cast<char>(s.cells[row - 1][c].ch);
  return text;
}

uint64_t ScreenGeneration() { return S().generation; }

// Readers must step by kScreenMaxCols from row to row, not by ScreenWidth(), even at 40 columns.
const ScreenCell* ScreenCells() { return &S().cells[0][0]; }

void ScreenPut(int row, int col, uint8_t ch, uint8_t attr) {
  S().cells[row - 1][col - 1] = ScreenCell{ch, attr};
  Changed();
}

void ScreenScrollRect(int top, int left, int bottom, int right, int lines, uint8_t fill) {
  Screen& s = S();
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, kScreenRows);
  right = std::min(right, s.width);
  if (top > bottom || left > right || lines <= 0) return;
  const int height = bottom - top + 1;
  // With rows 1-24 and 30 lines this gives 24, so each source row lies past the bottom and the
  // whole rectangle is blanked.
  if (lines > height) lines = height;
  // Going from the top down reads each source row before it is overwritten. For rows 1-24 and one
  // line, row 1 takes row 2, and row 24 finds source 25 outside and is filled.
  for (int r = top; r <= bottom; ++r) {
    const int from = r + lines;
    for (int c = left; c <= right; ++c)
      s.cells[r - 1][c - 1] = from <= bottom ? s.cells[from - 1][c - 1] : ScreenCell{' ', fill};
  }
  Changed();
}

// [SECTION] BIOS services

void ScreenGetCursor(int& row, int& col) {
  row = S().row;
  col = S().col;
}

void ScreenSetCursor(int row, int col) {
  Screen& s = S();
  s.row = std::clamp(row, 1, kScreenRows);
  s.col = std::clamp(col, 1, s.width);
  Changed();
}

void ScreenSetCursorVisible(bool visible) {
  S().cursorVisible = visible;
  Changed();
}

bool ScreenCursorVisible() { return S().cursorVisible; }

void ScreenSetWindow(int top, int bottom) {
  top = std::clamp(top, 1, kScreenRows);
  // Bounded below by the new top, so the window keeps at least one row: 10 and 5 give rows 10-10.
  bottom = std::clamp(bottom, top, kScreenRows);
  S().windowTop = top;
  S().windowBottom = bottom;
}

void ScreenSetAttr(uint8_t attr) { S().attr = attr; }

uint8_t ScreenAttr() { return S().attr; }

void ScreenClearWindow() {
  Screen& s = S();
  FillRows(s.windowTop, s.windowBottom, s.attr);
  s.row = s.windowTop;
  s.col = 1;
}

void ScreenClearAll() {
  Screen& s = S();
  FillRows(1, kScreenRows, kDefaultAttr);
  s.row = 1;
  s.col = 1;
}

void ScrollWindowUp(int top, int left, int bottom, int right, int lines) {
  // The cursor is read back because setting it clamps it to a real cell; its attribute must be
  // taken before the scroll overwrites it.
  ScreenSetCursor(top, left);
  int row = 0;
  int col = 0;
  ScreenGetCursor(row, col);
  const uint8_t fill = ScreenCellAt(row, col).attr;
  ScreenScrollRect(top, left, bottom, right, lines, fill);
}

void ScreenWriteDirect(std::string_view bytes, uint8_t attr) {
  Screen& s = S();
  for (unsigned char b : bytes) {
    s.cells[s.row - 1][s.col - 1] = ScreenCell{b, attr};
    // At row 25, column 80 neither branch applies: the cursor stays, nothing scrolls, and further
    // bytes overwrite that last cell.
    if (s.col < s.width) {
      ++s.col;
    } else if (s.row < kScreenRows) {
      s.col = 1;
      ++s.row;
    }
  }
  Changed();
}

void ScreenNewLine() {
  Screen& s = S();
  s.col = 1;
  // With window 1-24, row 24 scrolls and the cursor stays there; row 25, below the window, neither
  // scrolls nor moves down.
  if (s.row == s.windowBottom)
    ScreenScrollRect(s.windowTop, 1, s.windowBottom, s.width, 1, s.attr);
  else if (s.row < kScreenRows)
    ++s.row;
  Changed();
}

// [SECTION] Bell

void ScreenRingBell() { S().bell = true; }

bool ScreenTakeBell() {
  // Reading clears the flag, so one ring reaches the renderer once, however many presents follow.
  const bool rung = S().bell;
  S().bell = false;
  return rung;
}
