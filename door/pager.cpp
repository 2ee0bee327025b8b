// The text viewer: a display file shown page by page (rows 1-23) with a key legend on row 24,
// read to the end before the caller may leave it; and the text macros of display lines.
#include "door/pager.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "door/colorcode.h"
#include "door/errortrap.h"
#include "door/exit.h"
#include "door/keys.h"
#include "door/libtext.h"
#include "door/output.h"
#include "door/owntexts.h"
#include "door/prompts.h"
#include "door/services.h"
#include "door/session.h"
#include "door/timekeep.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/files.h"
#include "platform/pccolor.h"
#include "util/rt_error.h"
#include "util/strutil.h"

namespace {

constexpr int32_t kWhereOpen = 60600;
constexpr int32_t kWhereSeek = 60601;
constexpr int32_t kWhereRead = 60602;
constexpr size_t kMaxLines = 16384;
// Bytes of one line kept for display; 80 columns plus the colour codes of any sane line fit.
constexpr size_t kMaxLineBytes = 65536;
// Bytes indexed between two looks at the carrier and the time.
constexpr int64_t kWatchEveryBytes = 65536;
constexpr int32_t kPageRows = 23;
constexpr int kLineColumns = 80;

// [SECTION] Reading
// The next line, at most kMaxLineBytes of it: a file without line ends could otherwise hold the
// door for all its gigabytes.
bool ReadDisplayLine(TextReader& file, std::string& line, int64_t& consumed, bool& cut) {
  return TextReadLineCapped(file, line, kMaxLineBytes, consumed, cut, kWhereRead);
}

// The carrier and the time, watched while a file is indexed as every key poll watches them, so a
// caller who hangs up (or whose time runs out) during a long index ends the door at once.
void WatchWhileIndexing() {
  if (door.comPort != 0) {
    ComCharsWaiting();  // a hang-up on a socket or pipe shows only when the line is read
    if (ComCarrierLost() != 0) DoorExit();
  }
  DoorCheck();
}

// [SECTION] Indexing
void ShowSlowNotice() {
  DoorCls();
  for (int i = 0; i < 11; ++i) DoorPrint("");
  DoorColor(kWhite, kBlack);
  DoorPrintWith({.centre = true}, kTextPagerReading);
}

// Byte offsets of the first byte of every line, taken from what was actually read, so LF-only
// lines index as well as CR LF ones. Stops at 16,384 lines, at offsets beyond 32 bits and at a
// line that reaches the line cap; watches the carrier and the time as it goes.
// The position is asked for once and then counted: asking the stream for every line costs a
// system call each.
std::vector<int32_t> IndexLines(TextReader& file) {
  std::vector<int32_t> index;
  const int32_t t0 = static_cast<int32_t>(DoorClock() + 0.5f);
  bool noticeShown = false;
  std::string line;
  int64_t next = TextTell(file);
  int64_t watchedAt = next;
  while (index.size() < kMaxLines) {
    if (!noticeShown && DoorClock() > static_cast<float>(t0 + 3)) {
      ShowSlowNotice();
      noticeShown = true;
    }
    const int64_t start = next;
    if (start > std::numeric_limits<int32_t>::max()) break;
    bool cut = false;
    if (!ReadDisplayLine(file, line, next, cut)) break;
    index.push_back(static_cast<int32_t>(start));
    if (services.pagerTestLineCost > 0 && ClockIsTest()) ClockAdvance(services.pagerTestLineCost);
    if (next - watchedAt >= kWatchEveryBytes) {
      watchedAt = next;
      WatchWhileIndexing();
    }
    // The file ends, for the viewer, with the line that reached the cap.
    if (cut) break;
  }
  if (noticeShown) {
    for (int i = 0; i < 11; ++i) DoorPrint("");
    DoorPause();
  }
  return index;
}

// [SECTION] Page drawing
// `line` cut or filled to exactly `columns` screen columns: colour codes count for nothing and
// are all kept (a code after the cut still sets the colour the next line starts in), so no line
// is wider than its columns, whatever codes it holds.
std::string FitToColumns(const std::string& line, size_t columns) {
  std::string out;
  out.reserve(line.size() + columns);
  size_t shown = 0;
  for (size_t i = 0; i < line.size();) {
    if (line.compare(i, 2, "@X") == 0) {
      out.append(line, i, 4);
      i += 4;
      continue;
    }
    if (shown < columns) {
      out += line[i];
      ++shown;
    }
    ++i;
  }
  out.append(columns - shown, ' ');
  return out;
}

// A display line as it goes to the screen: markers and macros done, centred on request, cut
// or filled to cover exactly 80 columns once its colour codes are removed.
std::string PrepareLine(std::string line) {
  if (line.find('@') != std::string::npos) {
    ReplaceAll(line, "@CLS@", "");
    DoorMacros(line);
    DoorExpandShortCodes(line);
    int16_t replaced = 0;
    int16_t failed = 0;
    REPLACST(line, "@CENTER@", "", replaced, failed);
    door.centerFlag = replaced == -1 ? 1 : 0;
    if (door.centerFlag == 1) {
      const int64_t visible = static_cast<int64_t>(line.size()) - 4 * CountOccurrences(line, "@X");
      const int64_t width = door.screenWidth;
      if (visible <= width) {
        const int64_t pad = (width - visible + 1) / 2;
        if (pad >= 2 && pad + visible <= width) {
          line.insert(0, static_cast<size_t>(pad), ' ');
          door.centerFlag = 0;
        }
      }
    }
  }
  return FitToColumns(line, kLineColumns);
}

// One row of a page (1-24). With ANSI each row is placed before it is written, so the page
// does not lean on the terminal's wrap at column 80: a wider window (which does not wrap
// there) and a terminal that wraps the moment column 80 is written show the same page. Row 1
// follows the clear, which leaves the cursor there. A plain-text terminal gets the line
// without its trailing blanks and a line break instead, so no line is wider than the screen;
// its legend row ends without one, or the 24 lines would scroll the page's first line off a
// screen of 24 rows.
void PrintPageLine(std::string line, int16_t row) {
  if (door.ansiEnabled != 0) {
    if (row > 1) DoorLocate(row, 1);
    DoorPrint(line + ";");
    return;
  }
  line.erase(line.find_last_not_of(' ') + 1);
  DoorPrint(line + ";");
  if (row <= kPageRows) DoorPrint("");
}

void DrawPage(TextReader& file, const std::vector<int32_t>& index, int32_t top) {
  const int32_t count = static_cast<int32_t>(index.size());
  if (top <= count) TextSeek(file, index[static_cast<size_t>(top - 1)], kWhereSeek);
  DoorCls();
  bool more = top <= count;
  std::string line;
  int64_t readBytes = 0;
  for (int32_t row = 0; row < kPageRows; ++row) {
    // Only indexed lines are shown: a file cut at 16,384 lines ends there.
    if (more && top + row <= count) {
      bool cut = false;
      more = ReadDisplayLine(file, line, readBytes, cut);
      if (!more) line.clear();
    } else {
      line.clear();
    }
    PrintPageLine(PrepareLine(line), static_cast<int16_t>(row + 1));
  }

  const int32_t last = std::min(top + kPageRows - 1, count);
  if (last == count) door.readToEnd = 0;
  const std::string status =
      std::string(kTextPagerLine) + std::to_string(last) + std::string(kTextPagerOf) + std::to_string(count);
  const std::string legend =
      std::string(kTextPagerKeys) + std::string(28 - status.size(), ' ') + status + DoorColorCode();
  constexpr int16_t kLegendRow = kPageRows + 1;
  if (door.readToEnd == 1) {
    PrintPageLine(std::string(15, ' ') + legend, kLegendRow);
  } else {
    PrintPageLine(std::string(kTextPagerLeaveKeys) + legend, kLegendRow);
  }
}

// [SECTION] Paging keys
bool IsQuitKey(const std::string& key) { return key == "Q" || key == "E" || key == "X" || key == "\x1b"; }

// The top line a paging key asks for (the current top when the key does nothing).
int32_t NewTop(const std::string& key, int32_t top, int32_t count) {
  const int32_t lastFullPage = std::max(count - (kPageRows - 1), 1);
  if (key == "2") return top + kPageRows <= count ? top + 1 : top;
  if (key == "3") return top + kPageRows <= count ? top + kPageRows : lastFullPage;
  if (key == "8") return std::max(top - 1, 1);
  if (key == "9") return std::max(top - kPageRows, 1);
  if (key == "7") return 1;
  if (key == "1") return door.readToEnd == 1 ? top : lastFullPage;
  return top;
}

}  // namespace

void PagerSetTestLineCost(double seconds) { services.pagerTestLineCost = seconds; }

void DoorShowFile(std::string_view fileName) {
  door.readToEnd = 1;
  const int16_t fg = door.currentFg;
  const int16_t bg = door.currentBg;
  TextReader file;
  RequireOpen(file, fileName, kWhereOpen);
  const std::vector<int32_t> index = IndexLines(file);
  const int32_t count = static_cast<int32_t>(index.size());

  int32_t top = 1;
  DrawPage(file, index, top);
  for (;;) {
    const std::string key = DoorGetKey();
    if (key.empty()) continue;
    if (IsQuitKey(key)) {
      if (door.readToEnd == 1) continue;
      break;
    }
    const int32_t next = NewTop(key, top, count);
    if (next == top) continue;
    top = next;
    DrawPage(file, index, top);
  }

  TextClose(file);
  DoorColor(fg, bg);
  door.readToEnd = 0;
  // A centring mark that could not centre its line leaves the request set; it must not shift
  // the caller's next output.
  door.centerFlag = 0;
}

void DoorMacros(std::string& text) {
  if (text.find('@') == std::string::npos) return;
  ReplaceAll(text, "@SYSOPNAME@", door.sysopName);
  ReplaceAll(text, "@BBSNAME@", door.bbsName);
  ReplaceAll(text, "@NAME@", door.callerName);
  if (text.find("@DATE@") != std::string::npos) ReplaceAll(text, "@DATE@", DateText());
  if (text.find("@TIME@") != std::string::npos) ReplaceAll(text, "@TIME@", TimeText().substr(0, 5));
  int16_t replaced = 0;
  int16_t failed = 0;
  REPLACST(text, "@LCASE@", "", replaced, failed);
  if (replaced == -1) text = LowerCase(text);
  REPLACST(text, "@UCASE@", "", replaced, failed);
  if (replaced == -1) text = UpperCase(text);
}

int32_t CountOccurrences(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return 0;
  int32_t found = 0;
  for (size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1)) {
    ++found;
  }
  return found;
}
