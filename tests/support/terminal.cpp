/*
 * Bytes bound for a caller's screen go through libvterm, and the resulting cells are read back and
 * compared. Feed turns CP437 into UTF-8 where needed, so libvterm gets UTF-8 in both modes; CellAt
 * then reduces its cells to a glyph and PC-style colours, on which the row, screen and comparison
 * functions are built. The cells a Resize adds are tracked in fresh_, which the damage callback
 * clears as libvterm draws on them. FirstDifference sets a terminal against the door's own screen
 * model or against a second terminal.
 */
#include "testkit/terminal.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/screen.h"

namespace {

// [SECTION] Code page 437
// The glyphs of bytes 128-255, written out here rather than taken from the door.
constexpr const char* kHighHalf =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// Decodes one UTF-8 sequence at `at`, moving past it; U+FFFD for a broken one.
uint32_t DecodeUtf8(std::string_view s, size_t& at) {
  // `at` must be inside the string. It moves on by at least one byte whatever follows, so a loop
  // over the text always ends.
  const auto lead = static_cast<unsigned char>(s[at++]);
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  // The lead byte keeps 5, 4 or 3 payload bits for 1, 2 or 3 following bytes. C3 87, for example,
  // gives 3, then 3 << 6 | 7 = U+00C7.
  uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    // The offending byte is not consumed; the next call reads it as a new lead.
    if (at >= s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) return 0xFFFD;
    code = code << 6 | (static_cast<unsigned char>(s[at++]) & 0x3F);
  }
  return code;
}

void AppendUtf8(uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // U+2591 takes this branch and becomes E2 96 91.
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

const std::vector<uint32_t>& HighHalf() {
  // Decoded once, at first use; entry 0 is byte 0x80.
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t;
    const std::string_view s(kHighHalf);
    for (size_t at = 0; at < s.size();) t.push_back(DecodeUtf8(s, at));
    return t;
  }();
  return table;
}

// ANSI colour order from PC order: red and blue change places.
int AnsiFromPc(int pc) { return (pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2; }

// U+00A0 is what byte 0xFF shows as, so it counts as a blank like a space or an empty cell.
bool Blank(uint32_t code) { return code == ' ' || code == 0 || code == 0xA0; }

std::string Describe(const TerminalCell& c) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "U+%04X fg %d%s bg %d%s", c.code, c.fg, c.bright ? " bright" : "", c.bg,
                c.blink ? " blink" : "");
  return buf;
}

// Whether a person sees the two cells alike: a blank shows its background only; its
// foreground and blink cannot be seen.
bool LookAlike(const TerminalCell& a, const TerminalCell& b) {
  // Testing only b is enough: when a alone is blank, the code comparison below already fails.
  if (Blank(b.code)) return Blank(a.code) && a.bg == b.bg;
  return a.code == b.code && a.fg == b.fg && a.bright == b.bright && a.bg == b.bg && a.blink == b.blink;
}

std::string DoorRow(int row) {
  std::string s;
  for (int col = 1; col <= ScreenWidth(); ++col) s += static_cast<char>(ScreenCellAt(row, col).ch);
  return s;
}

}  // namespace

// at() throws rather than reading past the end should the glyph table ever lose an entry.
uint32_t Cp437ToUnicode(uint8_t b) { return b < 0x80 ? b : HighHalf().at(b - 0x80); }

// Built by inverting Cp437ToUnicode, so the two directions cannot drift apart. ASCII and control
// codes never reach the map.
int UnicodeToCp437(uint32_t code) {
  static const std::map<uint32_t, int> reverse = [] {
    std::map<uint32_t, int> m;
    for (int b = 0x80; b < 0x100; ++b) m[Cp437ToUnicode(static_cast<uint8_t>(b))] = b;
    return m;
  }();
  if (code < 0x80) return static_cast<int>(code);
  const auto found = reverse.find(code);
  return found == reverse.end() ? -1 : found->second;
}

// [SECTION] The terminal

int Terminal::Damaged(int startRow, int endRow, int startCol, int endCol, void* self) {
  Terminal& t = *static_cast<Terminal*>(self);
  // An empty fresh_ means that no cell is waiting to be drawn on, and it must not be indexed.
  if (t.fresh_.empty()) return 1;
  for (int row = std::max(startRow, 0); row < std::min(endRow, t.rows_); ++row)
    for (int col = std::max(startCol, 0); col < std::min(endCol, t.cols_); ++col)
      t.fresh_[static_cast<size_t>(row * t.cols_ + col)] = false;
  return 1;
}

namespace {

// Every cell drawn, erased, scrolled or moved is reported as damage.
int OnDamage(VTermRect rect, void* self) {
  return Terminal::Damaged(rect.start_row, rect.end_row, rect.start_col, rect.end_col, self);
}

// Only damage is handled. With no move callback libvterm reports a moved area as damage too, which
// is what fresh_ relies on.
const VTermScreenCallbacks kScreenCallbacks = {OnDamage, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

Terminal::Terminal(int rows, int cols, bool utf8) : rows_(rows), cols_(cols), utf8_(utf8) {
  vt_ = vterm_new(rows, cols);
  // UTF-8 whatever utf8_ says, because Feed converts CP437 before libvterm sees it.
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_reset(screen_, 1);
}

// The screen belongs to the VTerm and goes with it.
Terminal::~Terminal() { vterm_free(vt_); }

void Terminal::Reset(int rows, bool utf8) {
  rows_ = rows;
  utf8_ = utf8;
  // Emptied before libvterm is called: the damage callback would otherwise index a vector of the
  // old height with the new one.
  fresh_.clear();
  vterm_set_size(vt_, rows, cols_);
  vterm_screen_reset(screen_, 1);
}

void Terminal::Resize(int rows, int cols) {
  // libvterm fills the cells a window gains with the colours set last, as if erased; a
  // terminal window shows its own background there until something is drawn on them.
  std::vector<bool> fresh(static_cast<size_t>(rows * cols), false);
  bool any = false;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const bool kept = row < rows_ && col < cols_;
      // The old index uses the old width, the new one below the new width, so cols_ must not
      // change before this loop is done. Going from 24x80 to 25x80 marks the 80 cells of the added
      // row; a cell marked by an earlier resize and still untouched stays marked.
      const bool was = kept && !fresh_.empty() && fresh_[static_cast<size_t>(row * cols_ + col)];
      fresh[static_cast<size_t>(row * cols + col)] = !kept || was;
      any = any || !kept || was;
    }
  }
  // Kept empty while libvterm resizes, so the damage it reports for the new area does not count as
  // drawing. The new marks are put in place only afterwards.
  fresh_.clear();
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  if (any) fresh_ = std::move(fresh);
}

// Goes byte by byte, since the cursor has to be compared before and after each one. escape_ lives
// in the object, so a sequence may be split between two calls.
void Terminal::FeedWrappingAtOnce(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    int row = 0, before = 0, after = 0;
    Cursor(row, before);
    Feed(bytes.substr(i, 1));
    // Decided before escape_ is updated: the "m" that ends a colour sequence still finds state 2
    // here and is not taken for a printed character.
    const bool printed = escape_ == 0 && b >= 0x20 && b != 0x7F && !(utf8_ && (b & 0xC0) == 0x80);
    if (escape_ == 0 && b == 0x1b) {
      escape_ = 1;
    } else if (escape_ == 1) {
      // The "[" itself lies in the range of final bytes, but is used up in this state and so
      // cannot end the sequence it opens.
      escape_ = b == '[' ? 2 : b == '(' || b == ')' ? 3 : 0;
    } else if ((escape_ == 2 && b >= 0x40 && b <= 0x7E) || escape_ == 3) {
      escape_ = 0;
    }
    if (!printed) continue;
    // A character written in the last column leaves a VT cursor there, its wrap pending; this
    // terminal goes to the next line at once.
    int rowAfter = 0;
    Cursor(rowAfter, after);
    // With 80 columns, a character that moves the cursor from 79 to 80 leaves column 80 free and
    // nothing is added. One written at 80 leaves the cursor at 80 on the same row, and the line
    // break follows.
    if (before == cols_ && after == cols_ && rowAfter == row) Feed("\r\n");
  }
}

void Terminal::Feed(std::string_view bytes) {
  if (utf8_) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    return;
  }
  std::string converted;
  // Each glyph of the table needs at most three UTF-8 bytes; 0xB0, for example, becomes E2 96 91.
  converted.reserve(bytes.size() * 3);
  for (char c : bytes) AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)), converted);
  vterm_input_write(vt_, converted.data(), converted.size());
}

TerminalCell Terminal::CellAt(int row, int col) const {
  VTermScreenCell cell{};
  TerminalCell out;
  // Fresh cells are answered without asking libvterm, whose colours for them are not what a window
  // shows. The range check guards the index below.
  if (!fresh_.empty() && row >= 1 && row <= rows_ && col >= 1 && col <= cols_ &&
      fresh_[static_cast<size_t>((row - 1) * cols_ + col - 1)]) {
    out.defaultBg = true;
    return out;
  }
  // A position outside the screen yields the default blank cell.
  if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell)) return out;
  out.code = cell.chars[0] ? cell.chars[0] : ' ';
  // Default colours become 7 on 0, palette colours their index, and a direct RGB colour -1, which
  // matches no PC colour.
  auto colour = [](const VTermColor& c, int fallback) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return fallback;
    return VTERM_COLOR_IS_INDEXED(&c) ? static_cast<int>(c.indexed.idx) : -1;
  };
  int fg = colour(cell.fg, 7);
  int bg = colour(cell.bg, 0);
  // Swapped after the defaults are resolved, so reversed default text reads as 0 on 7.
  if (cell.attrs.reverse) std::swap(fg, bg);
  out.bright = cell.attrs.bold || fg >= 8;
  // Palette colour 12 becomes 4 with bright set, the same as bold 4.
  out.fg = fg >= 8 ? fg - 8 : fg;
  out.bg = bg;
  out.blink = cell.attrs.blink;
  out.defaultBg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
  return out;
}

std::string Terminal::Row(int row) const {
  std::string s;
  for (int col = 1; col <= cols_; ++col) {
    const int b = UnicodeToCp437(CellAt(row, col).code);
    // One byte per column, so column n is at index n - 1. RowUtf8 has no such fixed offsets.
    s += b < 0 ? '?' : static_cast<char>(b);
  }
  return s;
}

std::string Terminal::RowUtf8(int row) const {
  std::string s;
  for (int col = 1; col <= cols_; ++col) AppendUtf8(CellAt(row, col).code, s);
  return s;
}

std::string Terminal::Screen() const {
  std::string s;
  // The last row gets its newline too.
  for (int r = 1; r <= rows_; ++r) s += Row(r) + "\n";
  return s;
}

std::string Terminal::ScreenUtf8() const {
  std::string s;
  for (int r = 1; r <= rows_; ++r) s += RowUtf8(r) + "\n";
  return s;
}

void Terminal::Cursor(int& row, int& col) const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  // libvterm counts from 0, the door's screen from 1.
  row = pos.row + 1;
  col = pos.col + 1;
}

// [SECTION] The keyboard side
std::string Terminal::Answers() {
  std::string out;
  char buf[256];
  // Reading empties libvterm's output buffer, so a reply is handed over once, in pieces of up to
  // 256 bytes.
  for (size_t n; (n = vterm_output_read(vt_, buf, sizeof buf)) > 0;) out.append(buf, n);
  return out;
}

std::string Terminal::KeyBytes(VTermKey key) {
  // Called for its effect alone: without it an unread cursor report would be returned in front of
  // the key's bytes.
  Answers();
  vterm_keyboard_key(vt_, key, VTERM_MOD_NONE);
  return Answers();
}

std::string Terminal::CharBytes(uint32_t c) {
  Answers();
  vterm_keyboard_unichar(vt_, c, VTERM_MOD_NONE);
  return Answers();
}

// [SECTION] Comparison
std::string FirstDifference(const Terminal& caller) {
  for (int row = 1; row <= 24; ++row) {
    for (int col = 1; col <= ScreenWidth(); ++col) {
      const ScreenCell d = ScreenCellAt(row, col);
      TerminalCell door;
      door.code = Cp437ToUnicode(d.ch == 0xFF ? ' ' : d.ch);
      // The attribute byte holds the foreground in bits 0-2, bright in 3, the background in 4-6
      // and blink in 7. 0x9E is PC colour 6 (ANSI 3), bright, on PC colour 1 (ANSI 4), blinking.
      door.fg = AnsiFromPc(d.attr & 7);
      door.bright = (d.attr & 8) != 0;
      door.bg = AnsiFromPc(d.attr >> 4 & 7);
      door.blink = (d.attr & 0x80) != 0;
      const TerminalCell c = caller.CellAt(row, col);
      // The door's cell goes second, because LookAlike takes its blank rule from the second one.
      if (LookAlike(c, door)) continue;
      char where[64];
      std::snprintf(where, sizeof where, "row %d, column %d: ", row, col);
      return std::string(where) + "caller " + Describe(c) + ", sysop " + Describe(door) + "\n  caller: [" +
             caller.Row(row) + "]\n  sysop:  [" + DoorRow(row) + "]";
    }
  }
  // Then the cursor: on the board it is the only mark of the hole chosen.
  int cr = 0, cc = 0, dr = 0, dc = 0;
  // Reached only when all cells agree, so a cursor message means that the picture itself is right.
  caller.Cursor(cr, cc);
  ScreenGetCursor(dr, dc);
  if (cr != dr || cc != dc) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "cursor: caller %d,%d, sysop %d,%d", cr, cc, dr, dc);
    return buf;
  }
  return "";
}

std::string FirstDifference(const Terminal& shown, const Terminal& expected) {
  // Only the area both terminals have is compared; a difference in size is not reported.
  const int rows = std::min(shown.Rows(), expected.Rows());
  const int cols = std::min(shown.Cols(), expected.Cols());
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= cols; ++col) {
      const TerminalCell a = shown.CellAt(row, col);
      const TerminalCell b = expected.CellAt(row, col);
      if (LookAlike(a, b)) continue;
      char where[64];
      std::snprintf(where, sizeof where, "row %d, column %d: ", row, col);
      return std::string(where) + "shown " + Describe(a) + ", expected " + Describe(b) + "\n  shown:    [" +
             shown.Row(row) + "]\n  expected: [" + expected.Row(row) + "]";
    }
  }
  return "";
}
