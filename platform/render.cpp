// Draws the local screen model on the sysop's terminal. Only cells reach the terminal, so
// nothing a caller or a file sends can drive it; every flush goes out in one write.
#include "platform/render.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <sys/ioctl.h>
#include <ctime>
#include <unistd.h>

#include "platform/ansi.h"
#include "platform/cp437.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/pccolor.h"
#include "platform/screen.h"
#include "platform/screen_cells.h"
#include "platform/signals.h"
#include "util/monotonic.h"

namespace {

// PC colour number -> ANSI colour digit.

struct Renderer {
  int fd = -1;
  bool utf8 = false;
  bool atExitRegistered = false;
  bool bell = false;
  // Held: nothing reaches the terminal yet. Entered: it is on the alternate screen.
  bool held = false;
  bool entered = false;
  // What the terminal shows now; made when a terminal attaches, so a node without one (the
  // usual node a BBS runs) keeps no copy of a screen it never draws.
  std::unique_ptr<ScreenCell[][kScreenMaxCols]> shown;
  int shownWidth = 0;
  bool shownValid = false;
  uint64_t shownGeneration = 0;
  std::string out;
  // Resizes: the count of SIGWINCH last seen, and the moment of the last one while the window
  // is still being dragged. The screen is drawn again once it has kept its size a moment.
  unsigned seenResizes = 0;
  bool resizing = false;
  double resizedAt = 0;
  // The terminal's size, when it is too small for the screen's 25 rows of 80 (0 when it fits).
  int smallRows = 0;
  int smallCols = 0;
};

// A window dragged by its edge sends a burst of SIGWINCH; the screen is drawn once this long
// after the last of them.
constexpr double kResizeSettleSeconds = 0.2;

Renderer& R() {
  static Renderer r;
  return r;
}

// Set from a signal handler, so it lives outside the renderer and is only ever stored to there.
volatile sig_atomic_t redrawRequested = 0;

bool LocaleIsUtf8() {
  const char* names[] = {kEnvLcAll, kEnvLcCtype, kEnvLang};
  for (const char* name : names) {
    std::string s = EnvValue(name);
    if (s.empty()) continue;
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s.find("UTF-8") != std::string::npos || s.find("UTF8") != std::string::npos;
  }
  return false;
}

void AppendNumber(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out += buf[--len];
}

void AppendMove(std::string& out, int row, int col) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, col);
  out += 'H';
}

// The complete attribute as SGR: reset, bright, blink, foreground, background.
void AppendAttr(std::string& out, uint8_t attr) {
  out += "\x1b[0";
  if (attr & 0x08) out += ";1";
  if (attr & 0x80) out += ";5";
  out += ";3";
  out += static_cast<char>('0' + kPcAnsiColor[attr & 0x07]);
  out += ";4";
  out += static_cast<char>('0' + kPcAnsiColor[(attr >> 4) & 0x07]);
  out += 'm';
}

// `dec`: whether the terminal's DEC special graphics set is in use (ESC ( 0 sent).
void AppendGlyph(std::string& out, uint8_t ch, bool utf8, bool& dec) {
  if (utf8) {
    out += Cp437GlyphUtf8(ch);
    return;
  }
  // A line-drawing character the locale's set lacks is drawn with the terminal's own line
  // drawing, which every VT-family terminal has, not as "?".
  const std::string_view local = ch >= 0x80 ? Cp437GlyphLocale(ch) : std::string_view();
  const char graphic = local == "?" ? Cp437DecGraphic(ch) : 0;
  if (graphic != 0) {
    if (!dec) out += "\x1b(0";
    dec = true;
    out += graphic;
    return;
  }
  if (dec) out += "\x1b(B";
  dec = false;
  if (ch < 0x20 || ch == 0x7F)
    out += ' ';  // a control byte would drive the terminal instead of showing a glyph
  else if (ch >= 0x80)
    out += local;  // never a raw byte an 8-bit terminal reads as a command
  else
    out += static_cast<char>(ch);
}

// Appends the cells that differ from `shown` (all of them when `shown` is null), then the
// cursor. Leaves the terminal's attribute unknown to the next call.
void AppendCells(std::string& out, const ScreenCell (*shown)[kScreenMaxCols], bool utf8) {
  const ScreenCell* cells = ScreenCells();
  const int width = ScreenWidth();
  int attr = -1;
  int termRow = -1;
  int termCol = -1;
  bool dec = false;
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= width; ++c) {
      const ScreenCell cell = cells[(r - 1) * kScreenMaxCols + (c - 1)];
      if (shown && shown[r - 1][c - 1].ch == cell.ch && shown[r - 1][c - 1].attr == cell.attr) continue;
      if (r != termRow || c != termCol) AppendMove(out, r, c);
      if (cell.attr != attr) {
        AppendAttr(out, cell.attr);
        attr = cell.attr;
      }
      AppendGlyph(out, cell.ch, utf8, dec);
      termRow = r;
      termCol = c + 1;  // past the last column the terminal's position is not trusted
    }
  }
  if (dec) out += "\x1b(B";
  int row = 0;
  int col = 0;
  ScreenGetCursor(row, col);
  AppendMove(out, row, col);
  if (ScreenCursorVisible()) out += "\x1b[?25h";
}

void WriteAll(int fd, std::string_view bytes) {
  // The sysop's terminal is gone; the door goes on for its caller without a local view.
  if (!WriteAllBytes(fd, bytes)) R().fd = -1;
}

void DetachAtExit() { RenderDetach(); }

// Notes whether the terminal has room for the whole screen (a size it does not tell fits).
void MeasureTerminal(Renderer& r) {
  winsize ws{};
  const bool known = ioctl(r.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
  const bool fits = !known || (ws.ws_row >= kScreenRows && ws.ws_col >= ScreenWidth());
  r.smallRows = fits ? 0 : ws.ws_row;
  r.smallCols = fits ? 0 : ws.ws_col;
}

// What a terminal too small for the screen shows instead of it: the door's rows and its status
// line cannot be kept whole there, and a screen cut short would mislead the sysop.
void AppendTooSmall(std::string& out, const Renderer& r) {
  out += "\x1b[?25l\x1b[0m\x1b[2J\x1b[1;1H";
  out += "This screen needs ";
  AppendNumber(out, kScreenRows);
  out += " rows of ";
  AppendNumber(out, ScreenWidth());
  out += " columns;\r\nthis terminal has ";
  AppendNumber(out, r.smallRows);
  out += " of ";
  AppendNumber(out, r.smallCols);
  out += ". Make it larger\r\nand the screen comes back.";
}

}  // namespace

bool RenderAttach(int fd) {
  Renderer& r = R();
  if (!isatty(fd)) return false;
  if (!r.shown) r.shown = std::make_unique<ScreenCell[][kScreenMaxCols]>(kScreenRows);
  r.fd = fd;
  r.utf8 = LocaleIsUtf8();
  r.shownValid = false;
  r.bell = false;
  if (!r.atExitRegistered) {
    std::atexit(DetachAtExit);
    r.atExitRegistered = true;
  }
  r.entered = false;
  r.resizing = false;
  r.seenResizes = ResizeSignals();
  MeasureTerminal(r);
  RenderFlush();
  return r.fd >= 0;
}

void RenderHold(bool hold) { R().held = hold; }

bool RenderAttached() { return R().fd >= 0; }

void RenderFlush() {
  Renderer& r = R();
  if (r.fd < 0 || r.held) return;
  if (!r.entered) {
    // alternate screen, no automatic margins (writing the last cell must not scroll)
    WriteAll(r.fd, "\x1b[?1049h\x1b[?7l");
    r.entered = true;
    r.shownValid = false;
    if (r.fd < 0) return;
  }
  if (redrawRequested) {
    redrawRequested = 0;
    r.shownValid = false;
  }
  const unsigned resizes = ResizeSignals();
  if (resizes != r.seenResizes) {
    r.seenResizes = resizes;
    r.resizing = true;
    r.resizedAt = RealMonotonicSeconds();
  }
  if (r.resizing) {
    if (RealMonotonicSeconds() - r.resizedAt < kResizeSettleSeconds) return;
    r.resizing = false;
    r.shownValid = false;
    MeasureTerminal(r);
  }
  const uint64_t gen = ScreenGeneration();
  if (r.smallRows > 0) {
    if (r.shownValid) return;
    std::string& out = r.out;
    out.clear();
    AppendTooSmall(out, r);
    r.shownValid = true;
    r.shownGeneration = gen;
    r.bell = false;
    WriteAll(r.fd, out);
    return;
  }
  if (r.shownValid && gen == r.shownGeneration && !r.bell) return;
  std::string& out = r.out;
  out.clear();
  if (!r.shownValid || r.shownWidth != ScreenWidth()) {
    out += "\x1b[?25l\x1b[0m\x1b[2J";
    AppendCells(out, nullptr, r.utf8);
  } else if (gen != r.shownGeneration) {
    out += "\x1b[?25l";
    AppendCells(out, r.shown.get(), r.utf8);
  }
  if (r.bell) out += '\a';
  std::memcpy(r.shown.get(), ScreenCells(), sizeof(ScreenCell) * kScreenRows * kScreenMaxCols);
  r.shownWidth = ScreenWidth();
  r.shownValid = true;
  r.shownGeneration = gen;
  r.bell = false;
  WriteAll(r.fd, out);
}

void RenderRequestRedraw() { redrawRequested = 1; }

void RenderRestoreInSignal() {
  static constexpr char kBack[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
  const Renderer& r = R();
  if (r.fd < 0 || !r.entered) return;
  // Best effort: the process is ending on this path whatever the terminal does with it.
  if (write(r.fd, kBack, sizeof kBack - 1) < 0) return;
}

void RenderDetach() {
  Renderer& r = R();
  if (r.fd < 0) return;
  // A terminal that was never drawn on gets nothing back either.
  if (r.entered) WriteAll(r.fd, "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l");
  r.fd = -1;
  r.entered = false;
  r.held = false;
}

std::string RenderFullFrame(bool utf8) {
  std::string out = "\x1b[?25l\x1b[0m\x1b[2J";
  AppendCells(out, nullptr, utf8);
  return out;
}

bool RenderLocaleIsUtf8() { return LocaleIsUtf8(); }

void RenderBell() {
  if (R().fd >= 0) R().bell = true;
}

void PlatformScreenReset() {
  RenderDetach();
  Renderer& r = R();
  // The exit hook stays registered: the C library keeps it for the process.
  const bool atExitRegistered = r.atExitRegistered;
  r = Renderer{};
  r.atExitRegistered = atExitRegistered;
  redrawRequested = 0;
  ConsoleReset(80);
}
