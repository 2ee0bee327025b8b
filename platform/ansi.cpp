// The DOS console with its ANSI driver: what ANSI.SYS makes of the bytes the door writes
// locally. The parser keeps its state between calls, so a sequence may arrive in pieces.
#include "platform/ansi.h"

#include <algorithm>
#include <cstdint>

#include "platform/pccolor.h"
#include "platform/screen.h"
#include "platform/screen_cells.h"

namespace {

constexpr int kMaxParams = 16;
constexpr int kMaxParamValue = 9999;
// A sequence longer than this is not one the driver knows; it is dropped.
constexpr int kMaxSequenceBytes = 64;

// EscapeMore: inside ESC, intermediate bytes, final byte (a charset choice such as ESC ( B).
enum class State : uint8_t { Text, Escape, EscapeMore, Csi };

struct Driver {
  State state = State::Text;
  int params[kMaxParams] = {};
  int count = 0;           // parameters started
  bool isPrivate = false;  // "=" or "?" right after the bracket
  int length = 0;
  int savedRow = 1;
  int savedCol = 1;
};

Driver driver;

// ANSI colour digit -> PC colour number.

int Param(int i, int missing) { return i < driver.count && driver.params[i] > 0 ? driver.params[i] : missing; }

void ScrollWholeScreen() { ScreenScrollRect(1, 1, kScreenRows, ScreenWidth(), 1, ScreenAttr()); }

void LineFeed(int& row) {
  if (row < kScreenRows)
    ++row;
  else
    ScrollWholeScreen();
}

void PutGlyph(uint8_t b, int& row, int& col) {
  ScreenPut(row, col, b, ScreenAttr());
  if (++col > ScreenWidth()) {
    col = 1;
    LineFeed(row);
  }
}

void SelectGraphic() {
  uint8_t attr = ScreenAttr();
  const int n = std::max(driver.count, 1);
  for (int i = 0; i < n; ++i) {
    const int p = i < driver.count ? driver.params[i] : 0;
    if (p == 0) {
      attr = kLightGrey;  // on black
    } else if (p == 1) {
      attr |= 0x08;
    } else if (p == 5) {
      attr |= 0x80;
    } else if (p == 7) {
      attr = static_cast<uint8_t>((attr & 0x88) | ((attr & 0x07) << 4) | ((attr >> 4) & 0x07));
    } else if (p >= 30 && p <= 37) {
      attr = static_cast<uint8_t>((attr & 0xF8) | kPcAnsiColor[static_cast<size_t>(p - 30)]);
    } else if (p >= 40 && p <= 47) {
      attr = static_cast<uint8_t>((attr & 0x8F) | (kPcAnsiColor[static_cast<size_t>(p - 40)] << 4));
    }
  }
  ScreenSetAttr(attr);
}

void ClearToLineEnd(int row, int col) {
  for (int c = col; c <= ScreenWidth(); ++c) ScreenPut(row, c, ' ', ScreenAttr());
}

// Carries out a complete CSI sequence ending in `final`.
void RunSequence(char final, int& row, int& col) {
  if (driver.isPrivate) {
    if (final == 'h' && driver.count >= 1) {
      const int mode = driver.params[0];
      if (mode == 0 || mode == 1 || mode == 2 || mode == 3) {
        ScreenSetWidth(mode <= 1 ? 40 : 80);
        row = 1;
        col = 1;
      }
    }
    return;
  }
  const int width = ScreenWidth();
  switch (final) {
    case 'H':
    case 'f':
      row = std::clamp(Param(0, 1), 1, kScreenRows);
      col = std::clamp(Param(1, 1), 1, width);
      break;
    case 'A': row = std::max(1, row - Param(0, 1)); break;
    case 'B': row = std::min(kScreenRows, row + Param(0, 1)); break;
    case 'C': col = std::min(width, col + Param(0, 1)); break;
    case 'D': col = std::max(1, col - Param(0, 1)); break;
    case 's':
      driver.savedRow = row;
      driver.savedCol = col;
      break;
    case 'u':
      row = driver.savedRow;
      col = std::min(driver.savedCol, width);
      break;
    case 'J':
      if (driver.count >= 1 && driver.params[0] == 2) {
        ScreenClearWindow();
        ScreenGetCursor(row, col);
      }
      break;
    case 'K': ClearToLineEnd(row, col); break;
    case 'm': SelectGraphic(); break;
    default: break;  // unknown: swallowed
  }
}

void ControlOrGlyph(uint8_t b, int& row, int& col) {
  switch (b) {
    case '\r': col = 1; break;
    case '\n': LineFeed(row); break;
    case '\b':
      if (col > 1) --col;
      break;
    case '\a': ScreenRingBell(); break;
    case '\t':
      do PutGlyph(' ', row, col);
      while ((col - 1) % 8 != 0);
      break;
    case 0xFF: PutGlyph(' ', row, col); break;
    default: PutGlyph(b, row, col); break;
  }
}

void StartCsi() {
  driver.state = State::Csi;
  driver.count = 0;
  driver.isPrivate = false;
  driver.length = 0;
  for (int& p : driver.params) p = 0;
}

// One byte of a CSI sequence.
void CsiByte(uint8_t b, int& row, int& col) {
  if (++driver.length > kMaxSequenceBytes) {
    driver.state = State::Text;
    return;
  }
  if (b >= '0' && b <= '9') {
    if (driver.count == 0) driver.count = 1;
    int& p = driver.params[driver.count - 1];
    p = std::min(p * 10 + (b - '0'), kMaxParamValue);
  } else if (b == ';') {
    if (driver.count == 0) driver.count = 1;
    if (driver.count < kMaxParams) driver.params[driver.count++] = 0;
  } else if ((b == '=' || b == '?') && driver.length == 1) {
    driver.isPrivate = true;
  } else if (b >= 0x20 && b <= 0x3F) {
    // other parameter and intermediate bytes: part of a sequence the driver ignores
  } else if (b >= 0x40 && b <= 0x7E) {
    driver.state = State::Text;
    RunSequence(static_cast<char>(b), row, col);
  } else {
    // a control byte breaks the sequence off and is itself carried out
    driver.state = State::Text;
    if (b == 0x1B)
      driver.state = State::Escape;
    else
      ControlOrGlyph(b, row, col);
  }
}

}  // namespace

void ConsoleDriverReset() { driver = Driver{}; }

void ConsoleReset(int width) {
  ScreenReset(width);
  ConsoleDriverReset();
}

void ConsoleWrite(std::string_view bytes) {
  int row = 0;
  int col = 0;
  ScreenGetCursor(row, col);
  for (unsigned char b : bytes) {
    switch (driver.state) {
      case State::Text:
        if (b == 0x1B) {
          driver.state = State::Escape;
        } else {
          ControlOrGlyph(b, row, col);
        }
        break;
      case State::Escape:
        if (b == '[') {
          StartCsi();
        } else if (b >= 0x20 && b <= 0x2F) {
          driver.state = State::EscapeMore;
        } else if (b >= 0x30 && b <= 0x7E) {
          driver.state = State::Text;  // an escape the driver does not know
        } else if (b != 0x1B) {
          driver.state = State::Text;
          ControlOrGlyph(b, row, col);
        }
        break;
      case State::EscapeMore:
        if (b >= 0x30 && b <= 0x7E) {
          driver.state = State::Text;
        } else if (b == 0x1B) {
          driver.state = State::Escape;
        } else if (b < 0x20 || b > 0x7E) {
          driver.state = State::Text;
          ControlOrGlyph(b, row, col);
        }
        break;
      case State::Csi: CsiByte(b, row, col); break;
    }
  }
  ScreenSetCursor(row, col);
}
