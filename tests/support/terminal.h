// An independent terminal for the tests: libvterm (the VT emulator Neovim and others embed)
// draws what a VT-family terminal shows for the bytes it is given. The door's own ANSI driver
// is never the oracle for a caller's screen.
#pragma once
#include <vterm_keycodes.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

// The Unicode code point a CP437 byte shows as (control bytes and ASCII as themselves).
uint32_t Cp437ToUnicode(uint8_t b);
// The CP437 byte that shows `code`, -1 when none does.
int UnicodeToCp437(uint32_t code);

// One cell as a person sees it: a glyph and PC-style colours (ANSI colour numbers 0-7).
struct TerminalCell {
  uint32_t code = ' ';  // the code point shown (a blank is ' ')
  int fg = 7;           // foreground, ANSI order (1 red, 4 blue); reverse video already applied
  int bg = 0;           // background, ANSI order
  bool bright = false;  // bold or a bright colour
  bool blink = false;
  bool defaultBg = false;  // the terminal's own background (no colour was set for the cell)
};

// A libvterm terminal of `rows` x `cols`. Bytes fed to it are UTF-8 when `utf8`, else CP437,
// each byte turned into its Unicode glyph first (control bytes and escapes pass unchanged).
class Terminal {
 public:
  Terminal(int rows, int cols, bool utf8);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  // Feeds bytes as they arrive.
  void Feed(std::string_view bytes);
  // Starts again blank, `rows` high, taking UTF-8 or CP437 from now on.
  void Reset(int rows, bool utf8);
  // The window made `rows` x `cols` with its contents kept, as a dragged terminal window is;
  // the new area shows the terminal's own background.
  void Resize(int rows, int cols);
  // Feeds bytes as a terminal that wraps the moment column `Cols()` is written (an ANSI-BBS
  // terminal: SyncTERM, NetRunner, the DOS ANSI driver), not when the next character comes as
  // a VT terminal does: at the last row it scrolls there and then.
  void FeedWrappingAtOnce(std::string_view bytes);
  // One row (1-based) as CP437 bytes ('?' for a glyph CP437 lacks).
  std::string Row(int row) const;
  // All rows as CP437, joined with newlines.
  std::string Screen() const;
  // One row as UTF-8.
  std::string RowUtf8(int row) const;
  // All rows as UTF-8, joined with newlines.
  std::string ScreenUtf8() const;
  // The cell at row, column (1-based).
  TerminalCell CellAt(int row, int col) const;
  // The cursor (1-based).
  void Cursor(int& row, int& col) const;
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }

  // [SECTION] The keyboard side
  // The bytes this terminal sends when `key` is pressed, in the keypad and cursor modes it is
  // in (ESC = and ESC [?1h fed to it switch on the application modes). Answers the terminal
  // owed (cursor reports) and had not handed over are dropped first.
  std::string KeyBytes(VTermKey key);
  // The bytes it sends when the character `c` is typed.
  std::string CharBytes(uint32_t c);
  // What the terminal has sent back by itself since last asked: its answers to the queries
  // fed to it (ESC [6n gets a cursor position report).
  std::string Answers();

  // libvterm's word to the terminal `self` that the cells of rows [startRow, endRow) and
  // columns [startCol, endCol) (0-based) were drawn on; returns 1 (taken).
  static int Damaged(int startRow, int endRow, int startCol, int endCol, void* self);

 private:
  int rows_;
  int cols_;
  bool utf8_;
  int escape_ = 0;  // FeedWrappingAtOnce: 0 text, 1 after ESC, 2 in a CSI sequence, 3 in ESC ( x
  VTerm* vt_;
  VTermScreen* screen_;
  // Cells a resize added and nothing has drawn on since, row by row: libvterm gives them the
  // colours of the moment, a terminal window its own background.
  std::vector<bool> fresh_;
};

// The door's own model of the screen (the platform's PC screen, as the ANSI driver left it)
// against `caller`: rows 1-24 cell by cell with their colours, then the cursor; "" when alike,
// else where they first differ (and both rows).
std::string FirstDifference(const Terminal& caller);
// Two terminals' screens, cell by cell with their colours as a person sees them (the cursor
// left out): "" when alike, else where they first differ (and both rows).
std::string FirstDifference(const Terminal& shown, const Terminal& expected);
