// The score file's format: a header line of numbers, six text lines, the entries, a closing
// line and an optional line 21, parsed and formatted without touching a file.
#include "scores/scoreformat.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "util/rt_error.h"
#include "util/strutil.h"

namespace {

// [SECTION] Location numbers (scores: 1000-1999; the score file 1000-1199)
constexpr int32_t kLocReadHeader = 1002;
constexpr int32_t kLocReadTexts = 1003;
constexpr int32_t kLocReadEntries = 1004;
constexpr int32_t kLocReadFoot = 1005;
constexpr int32_t kLocOnePerCaller = 1010;
constexpr int32_t kLocScoreCount = 1011;
constexpr int32_t kLocNumber6 = 1012;
constexpr int32_t kLocNumber7 = 1013;

// Ctrl-Z: DOS's end of a text file.
constexpr char kEndOfFileMark = 26;

// [SECTION] The end of the text
// Cuts the lines at a Ctrl-Z that a DOS editor left, whichever reader handed them over, keeping
// the part of its own line before it: the mark must not become a line 21 (the ANSI bulletin's
// name) and be written back.
void CutAtEndMark(std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t mark = lines[i].find(kEndOfFileMark);
    if (mark == std::string::npos) continue;
    lines[i].resize(mark);
    lines.resize(mark > 0 ? i + 1 : i);
    return;
  }
}

// [SECTION] The header line
bool IsItemBlank(char c) { return c == ' ' || c == '\t'; }

// Header items are read as a BASIC INPUT# reads them: from the current position up to the
// next comma, leading blanks and tabs skipped. A missing item reads as empty.
std::string NextHeaderItem(std::string_view line, size_t& pos) {
  while (pos < line.size() && IsItemBlank(line[pos])) ++pos;
  size_t comma = line.find(',', pos);
  if (comma == std::string_view::npos) comma = line.size();
  std::string item(line.substr(pos, comma - pos));
  pos = comma < line.size() ? comma + 1 : line.size();
  return item;
}

// Whether an item can be read by the number rule: it starts with a number (" 1E0" and "3x"
// included, read as the number rule reads them, up to the first character that is no part of
// it), or holds nothing but blanks. An item that starts with something that can begin no
// number ("x3", "-x") means the file is not a score table, and reading it as 0 would let the
// next save overwrite the leader and reset the count.
bool IsNumberItem(std::string_view item) {
  size_t begin = 0;
  if (LeadingNumberEnd(item, begin) != 0) return true;
  return std::all_of(item.begin(), item.end(), IsItemBlank);
}

void ParseHeader(std::string_view line, ScoreTable& table) {
  size_t pos = 0;
  std::string items[7];
  constexpr int32_t kItemLocations[7] = {kLocOnePerCaller, 0, 0, 0, kLocScoreCount, kLocNumber6, kLocNumber7};
  // Items 2-4 are read and dropped whatever they hold; items missing because the line ends
  // early read as 0.
  bool present = true;
  for (size_t i = 0; i < 7 && present; ++i) {
    items[i] = NextHeaderItem(line, pos);
    if (kItemLocations[i] != 0 && !IsNumberItem(items[i]))
      RaiseErrorFor(
          kErrSubscript, kItemLocations[i],
          "the score file's header item " + std::to_string(i + 1) + " starts with no number: \"" + items[i] + "\"");
    present = pos > 0 && line[pos - 1] == ',';
  }
  table.onePerCaller = TextToInt16(items[0], kLocOnePerCaller);
  table.scoreCount = TextToInt16(items[4], kLocScoreCount);
  table.headerNumber6 = TextToInt32(items[5], kLocNumber6);
  table.headerNumber7 = TextToInt32(items[6], kLocNumber7);
  // Item 8 is the rest of the line: a comma in it would otherwise end it early and push the
  // remainder of line 1 into line 2, shifting every later line of the file.
  while (pos < line.size() && line[pos] == ' ') ++pos;
  table.headerText8 = std::string(line.substr(pos));
}

}  // namespace

// [SECTION] Parse and format
size_t ScoreFileMaxLines(const ScoreTable& table) {
  return static_cast<size_t>(1 + 6 + ScoreTableEntries(table) + 1 + 1);
}

void ParseScoreFile(std::vector<std::string> lines, ScoreTable& table) {
  CutAtEndMark(lines);
  size_t next = 0;
  // A missing line leaves its field empty, as reading past the end of the file did. The lines
  // become the table's texts: copies would leave a freed copy of the file in every node's heap.
  auto take = [&](std::string& into, int32_t where) {
    into.clear();
    if (next >= lines.size()) RaiseError(kErrReadPastEnd, where);
    into = std::move(lines[next++]);
  };
  std::string header;
  take(header, kLocReadHeader);
  ParseHeader(header, table);
  for (std::string* t : {&table.plainBulletinPath, &table.colorBulletinPath, &table.leaderLine, &table.scoreTitleText,
                         &table.scoreHeadText1, &table.scoreHeadText2}) {
    take(*t, kLocReadTexts);
  }
  const int16_t entries = ScoreTableEntries(table);
  for (int16_t i = 1; i <= entries; ++i) take(table.scoreList[i], kLocReadEntries);
  take(table.scoreFootText, kLocReadFoot);
  // A line 21, which a sysop adds to have the ANSI bulletin written, is kept; a file of 20
  // lines stays one of 20 lines.
  table.ansiBulletinLine = next < lines.size() ? 1 : 0;
  table.ansiBulletinPath = table.ansiBulletinLine == 1 ? std::move(lines[next]) : std::string();
  table.scoreList[entries + 1] = table.scoreRecordTemplate;
}

std::string FormatScoreFile(const ScoreTable& table) {
  std::string out;
  int64_t numbers[] = {table.onePerCaller,  table.scoreOrder,   0, 0, table.scoreCount,
                       table.headerNumber6, table.headerNumber7};
  for (int64_t n : numbers) out += NumberText(n) + ",";
  out += table.headerText8 + "\r\n";
  for (const std::string* t : {&table.plainBulletinPath, &table.colorBulletinPath, &table.leaderLine,
                               &table.scoreTitleText, &table.scoreHeadText1, &table.scoreHeadText2}) {
    out += *t + "\r\n";
  }
  for (int16_t i = 1; i <= ScoreTableEntries(table); ++i) out += table.scoreList[i] + "\r\n";
  out += table.scoreFootText + "\r\n";
  if (table.ansiBulletinLine == 1) out += table.ansiBulletinPath + "\r\n";
  return out;
}
