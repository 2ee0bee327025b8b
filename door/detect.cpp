// UTF-8 detection. The probe is sent to the caller only (the local screen never shows it) and
// as raw bytes, so the output path's own CP437-to-UTF-8 conversion does not touch it.
#include "door/detect.h"

#include "door/session.h"
#include "platform/comm.h"

namespace {

// The longest the probe waits for its two answers.
constexpr int kAnswerMs = 1000;
// The biggest row or column a report is read with; a longer number is no report of ours.
constexpr int kMaxPosition = 9999;

// From column 1: the device attributes asked for, a report, "é" (two bytes in UTF-8, both
// printable in CP437 and Latin-1, and neither a C1 control that an 8-bit terminal would act
// on), a second report. Terminals answer in order, so when the second report has come, so has
// any answer to the attributes: a terminal that gives none costs no wait.
constexpr char kProbe[] = "\r\x1b[c\x1b[6n\xC3\xA9\x1b[6n";
// Back to column 1 and the line cleared: the probe leaves nothing on the caller's screen.
constexpr char kErase[] = "\r\x1b[K";

// Reads cursor position reports (ESC "[" row ";" column "R") off the line until two have come
// or the time is up, noting in `vt` whether a VT-family answer to the device attributes came
// (ESC "[?" ... "c"; an ANSI-BBS terminal answers as CTerm, ESC "[=" ... "c", or not at all).
// Every byte read is swallowed, so none of it becomes a key.
int ReadReports(int rows[2], int cols[2], bool& vt) {
  enum class State { Idle, Esc, Row, Col, Attributes, Other };
  State state = State::Idle;
  int row = 0;
  int col = 0;
  int reports = 0;
  for (int left = kAnswerMs; reports < 2 && (left = ComWaitChar(left)) >= 0;) {
    const int b = ComReadChar();
    const bool digit = b >= '0' && b <= '9';
    if (b == 0x1b) {
      state = State::Esc;
    } else if (state == State::Esc && b == '[') {
      state = State::Row;
      row = 0;
      col = 0;
    } else if ((state == State::Row || state == State::Col) && digit) {
      int& n = state == State::Row ? row : col;
      n = n * 10 + (b - '0');
      if (n > kMaxPosition) state = State::Idle;
    } else if (state == State::Row && b == ';') {
      state = State::Col;
    } else if (state == State::Col && b == 'R') {
      rows[reports] = row;
      cols[reports] = col;
      ++reports;
      state = State::Idle;
    } else if (state == State::Row && row == 0 && (b == '?' || b == '=' || b == '>')) {
      state = b == '?' ? State::Attributes : State::Other;
    } else if ((state == State::Attributes || state == State::Other) && (digit || b == ';')) {
      // the answer's parameters
    } else if (state == State::Attributes && b == 'c') {
      vt = true;
      state = State::Idle;
    } else {
      state = State::Idle;
    }
  }
  return reports;
}

}  // namespace

int16_t Utf8Verdict(int reports, const int rows[2], const int cols[2]) {
  return reports == 2 && rows[0] == rows[1] && cols[1] - cols[0] == 1 ? 1 : 0;
}

void DoorDetectUtf8() {
  if (door.detectUtf8 != 1) return;
  door.utf8Output = 0;
  if (door.ansiEnabled == 0 || door.comPort == 0 || ComLineKind() == LineKind::None) return;
  ComSendString(kProbe);
  int rows[2] = {0, 0};
  int cols[2] = {0, 0};
  bool vt = false;
  const int reports = ReadReports(rows, cols, vt);
  // A second report still on its way after the time is up would otherwise arrive as keys.
  ComFlushInput();
  ComSendString(kErase);
  door.utf8Output = Utf8Verdict(reports, rows, cols);
  // A VT terminal that is not UTF-8 shows neither CP437 nor UTF-8 line drawing: it gets its own
  // (or ASCII, where the sysop chose that for the node).
  const int16_t chosen = door.vtOutput;
  door.vtOutput = 0;
  if (door.utf8Output == 0 && vt) door.vtOutput = chosen == kVtAscii ? kVtAscii : kVtDecLines;
}
