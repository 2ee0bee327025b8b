// Output routing: every line to the caller's line and the local screen, ANSI or plain.
#include "door/output.h"

#include <cstdio>

#include "door/colorcode.h"
#include "door/exit.h"
#include "door/session.h"
#include "door/textfx.h"
#include "door/timekeep.h"
#include "platform/ansi.h"
#include "platform/comm.h"
#include "platform/cp437.h"
#include "platform/pccolor.h"
#include "platform/present.h"
#include "platform/screen.h"
#include "util/strutil.h"

namespace {

// The rows of the caller's screen (row 25 is the sysop's status line).
constexpr int kCallerRows = 24;

// [SECTION] Line buffers
// Every line passes through these, so they keep their capacity from line to line and a line
// costs no allocation once they have grown (how DoorSend is re-entered: door/exit.h). Each use
// starts by assigning or clearing its buffer: no text passes from one line to the next, or
// from one session to the next.
std::string printCopy;
std::string ansiCopy;
std::string plainCopy;
std::string scratch;
std::string remotePart;
std::string localPart;
std::string utf8Part;

// Both copies of a line: each @X code becomes its colour sequence in the ANSI copy and is
// removed from the plain copy. A line without codes is used as it stands.
void TranslateCodes(std::string_view text, std::string_view& ansi, std::string_view& plain) {
  size_t p = text.find("@X");
  if (p == std::string_view::npos) {
    ansi = text;
    plain = text;
    return;
  }
  ansiCopy.assign(text);
  plainCopy.assign(text);
  while (p != std::string_view::npos) {
    std::string_view code = text.substr(p, 4);
    int bg = code.size() > 2 ? HexDigitValue(code[2]) : 0;
    int fg = code.size() > 3 ? HexDigitValue(code[3]) : 0;
    std::string seq = ColorSequence(static_cast<int16_t>(fg % 8), static_cast<int16_t>(bg % 8), fg > 7, bg > 7);
    ReplaceAllUsing(ansiCopy, code, seq, scratch);
    ReplaceAllUsing(plainCopy, code, "", scratch);
    p = text.find("@X", p + 1);
  }
  ansi = ansiCopy;
  plain = plainCopy;
}

bool LocalColorInEffect() { return door.colorOption == 1 || (door.colorOption != 0 && door.ansiEnabled == 1); }

void CarrierCheck() {
  if (DoorCallerGone()) DoorExit();
}

// Sends CP437 output to the caller in the character set of the caller's terminal.
void SendToCaller(std::string_view cp437) {
  if (door.utf8Output == 1) {
    utf8Part.clear();
    Cp437AppendUtf8(cp437, utf8Part);
    ComSendString(utf8Part);
  } else if (door.vtOutput != 0) {
    utf8Part.clear();
    Cp437AppendVt(cp437, door.vtOutput == kVtDecLines, utf8Part);
    ComSendString(utf8Part);
  } else {
    ComSendString(cp437);
  }
}

}  // namespace

// [SECTION] Reset

void DoorCoreReset() {
  // Emptied with their capacity kept: the first lines of the next session cost no allocation
  // either. The time check and the exit keep their state in the session record.
  for (std::string* buffer : {&printCopy, &ansiCopy, &plainCopy, &scratch, &remotePart, &localPart, &utf8Part})
    buffer->clear();
}

// [SECTION] Colour helpers

std::string ColorSequence(int16_t f, int16_t b, bool bright, bool blink) {
  std::string seq = "\x1b[0";
  if (bright) seq += ";1";
  if (blink) seq += ";5";
  seq += ";3";
  seq += static_cast<char>('0' + kPcAnsiColor[static_cast<size_t>(f & 7)]);
  seq += ";4";
  seq += static_cast<char>('0' + kPcAnsiColor[static_cast<size_t>(b & 7)]);
  seq += 'm';
  return seq;
}

uint8_t PcAttribute(int16_t fg, int16_t bg) {
  int attr = (fg & 15) | ((bg & 7) << 4);
  if (fg >= kBlink) attr |= 0x80;
  return static_cast<uint8_t>(attr);
}

// [SECTION] Lines

void DoorPrint(std::string_view text) {
  printCopy.assign(text);
  door.noLineBreak = 0;
  if (!printCopy.empty() && printCopy.back() == ';') {
    door.noLineBreak = 1;
    printCopy.pop_back();
  }
  if (door.spreadFlag == 1) DoorSpread(printCopy);
  if (door.centerFlag == 1) DoorCenter(printCopy);
  if (door.atCodeFlag == 1) DoorHighlight(printCopy);
  DoorSend(printCopy);
}

void DoorPrintWith(const LineRequests& requests, std::string_view text) {
  if (requests.spread) door.spreadFlag = 1;
  if (requests.centre) door.centerFlag = 1;
  if (requests.highlight) door.atCodeFlag = 1;
  if (!requests.upperColor.empty()) door.upperColor = requests.upperColor;
  if (!requests.lowerColor.empty()) door.lowerColor = requests.lowerColor;
  if (!requests.bracketColor.empty()) door.bracketColor = requests.bracketColor;
  if (!requests.overrideColor.empty()) door.overrideColor = requests.overrideColor;
  DoorPrint(text);
}

void DoorSend(std::string_view text) {
  std::string_view ansi;
  std::string_view plain;
  TranslateCodes(text, ansi, plain);

  std::string_view lineEnd = door.noLineBreak == 1 ? std::string_view() : std::string_view(door.crlfText);

  remotePart.clear();
  if (door.ansiEnabled == 0) {
    remotePart.append(plain);
  } else {
    remotePart.append(door.pendingCursorSeq);
    remotePart.append(door.pendingColorSeq);
    remotePart.append(ansi);
  }
  remotePart.append(lineEnd);

  const std::string* local = &remotePart;
  if (door.colorOption == 0 || (door.colorOption == 1 && door.ansiEnabled == 0)) {
    localPart.clear();
    if (door.colorOption == 0) {
      localPart.append(plain);
    } else {
      localPart.append(door.pendingCursorSeq);
      localPart.append(door.pendingColorSeq);
      localPart.append(ansi);
    }
    localPart.append(lineEnd);
    local = &localPart;
  }

  DoorScrollGuard();
  ConsoleWrite(*local);
  SendToCaller(remotePart);
  CarrierCheck();
  door.pendingCursorSeq.clear();
  door.pendingColorSeq.clear();
  DoorCheck();
  // The end of a send is one of the points where the sysop's terminal and the watchers catch
  // up, the status line DoorCheck may have redrawn included.
  PresentViews();
}

// [SECTION] Colour and cursor

std::string CurrentColorSequence() {
  const bool blink = door.currentFg >= kBlink;
  int16_t f = blink ? static_cast<int16_t>(door.currentFg - kBlink) : door.currentFg;
  const bool bright = f > 7;
  if (bright) f = static_cast<int16_t>(f - 8);
  return ColorSequence(f, door.currentBg, bright, blink);
}

void DoorColor(int16_t fg, int16_t bg) {
  if (fg == door.currentFg && bg == door.currentBg) return;
  door.currentFg = fg;
  door.currentBg = bg;
  door.pendingColorSeq = CurrentColorSequence();
  DoorCheck();
}

void DoorLocate(int16_t row, int16_t col) {
  door.cursorRow = row;
  door.cursorCol = col;
  char seq[24];
  int n = std::snprintf(seq, sizeof seq, "\x1b[%d;%dH", row, col);
  door.pendingCursorSeq.assign(seq, static_cast<size_t>(n));
  DoorCheck();
}

void DoorCls() {
  ScreenSetWindow(1, 24);
  if (LocalColorInEffect()) ScreenSetAttr(PcAttribute(door.currentFg, door.currentBg));
  ScreenClearWindow();
  // The colour goes first even when it is already in force: a terminal whose own background
  // is white or grey clears to that until it is given one, and the screen must be black.
  if (door.ansiEnabled != 0)
    ComSendString(CurrentColorSequence() + door.clearScreenSeq);
  else
    ComSendString(door.formFeedText);
  door.cursorRow = 1;
  door.cursorCol = 1;
  DoorSetCursor();
  CarrierCheck();
  DoorCheck();
}

void DoorGetCursor() {
  int row = 1;
  int col = 1;
  ScreenGetCursor(row, col);
  door.cursorRow = static_cast<int16_t>(row);
  door.cursorCol = static_cast<int16_t>(col);
}

void DoorSetCursor() { ScreenSetCursor(door.cursorRow, door.cursorCol); }

int16_t DoorCursorRow() {
  DoorGetCursor();
  return door.cursorRow;
}

int16_t DoorCursorCol(int16_t) {
  DoorGetCursor();
  return door.cursorCol;
}

void DoorScrollGuard() {
  DoorGetCursor();
  if (door.cursorRow > 24) {
    ScrollWindowUp(1, 1, 24, 80, 1);
    door.cursorRow = 24;
    door.cursorCol = 1;
    DoorSetCursor();
  }
}

// [SECTION] Screen width and bell

void DoorWidth(int16_t width) {
  if ((width != 40 && width != 80) || width == door.screenWidth) return;
  if (door.ansiEnabled == 1)
    ComSendString(width == 40 ? "\x1b[=1h" : "\x1b[=3h");
  else
    ComSendString(width == 40 ? "\x1b[=0h" : "\x1b[=2h");
  if (door.colorOption != 0) ScreenSetWidth(width);
  door.screenWidth = width;
  DoorStatusLine();
}

void DoorBeep() {
  if (door.soundOption != 0 && (door.soundOption == 1 || door.soundEnabled == 1)) ConsoleWrite("\a");
  if (door.soundEnabled == 1) ComSendString("\a");
  DoorCheck();
}

// [SECTION] Repaint

void DoorRepaint() {
  // The local screen is the caller's screen cell for cell only when it was given the same
  // stream: an ANSI caller, and local colour not switched off.
  if (door.ansiEnabled == 0 || door.comPort == 0 || door.colorOption == 0) return;
  // Black, as every clear of the door is: a window grown wider is background to its edge.
  std::string out = ColorSequence(kLightGrey, kBlack, false, false) + door.clearScreenSeq;
  int attr = PcAttribute(kLightGrey, kBlack);
  for (int row = 1; row <= kCallerRows; ++row) {
    // Up to the last cell that is more than a blank on black; the last cell of row 24 never,
    // which a terminal that wraps at once would scroll.
    int last = row == kCallerRows ? 79 : 80;
    while (last > 0) {
      const ScreenCell c = ScreenCellAt(row, last);
      if (!((c.ch == ' ' || c.ch == 0 || c.ch == 0xFF) && (c.attr & 0x70) == 0)) break;
      --last;
    }
    if (last == 0) continue;
    char move[16];
    const int n = std::snprintf(move, sizeof move, "\x1b[%d;1H", row);
    out.append(move, static_cast<size_t>(n));
    for (int col = 1; col <= last; ++col) {
      const ScreenCell c = ScreenCellAt(row, col);
      if (c.attr != attr) {
        attr = c.attr;
        out += ColorSequence(static_cast<int16_t>(attr & 7), static_cast<int16_t>(attr >> 4 & 7), (attr & 8) != 0,
                             (attr & 0x80) != 0);
      }
      // A control byte in a cell is shown as what it is on the PC's screen: a blank here.
      out += c.ch < 0x20 || c.ch == 0x7F ? ' ' : static_cast<char>(c.ch);
    }
  }
  // The colour the door had sent last, and the cursor where the door left it: the output that
  // follows goes on as if nothing had happened.
  out += CurrentColorSequence();
  int row = 1;
  int col = 1;
  ScreenGetCursor(row, col);
  char move[16];
  const int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row, col);
  out.append(move, static_cast<size_t>(n));
  SendToCaller(out);
  CarrierCheck();
}
