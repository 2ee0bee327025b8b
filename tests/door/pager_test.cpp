// The text viewer over a real line: paging keys, reading to the end, the legend, centring,
// macros and short codes, line ends, the slow-index notice, empty and oversized files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "door/output.h"
#include "door/pager.h"
#include "door/session.h"
#include "testkit/scripted_caller.h"
#include "testkit/session_fixture.h"
#include "platform/ansi.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "util/strutil.h"

namespace {

std::string gShownFile;
void ShowTheFile() { DoorShowFile(gShownFile); }

// Lines "text 1" to "text n".
std::vector<std::string> Numbered(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("text " + std::to_string(i));
  return lines;
}

struct Viewer : DoorLineSession {
  // Shows the file with the keys typed as soon as the viewer starts; true when the viewer
  // returned (a quit key was accepted), false when it was still waiting when the keys ran out.
  bool Show(const std::string& content, const std::string& keys) {
    WriteFile(dir / "SHOW.TXT", content);
    gShownFile = dir / "SHOW.TXT";
    DoorColor(7, 0);
    ScriptedCaller script(caller->fd, {{"", keys}});
    bool returned = RunUntilExit(ShowTheFile) == -1;
    sent = script.Finish();
    return returned;
  }
  std::string sent;
};

// Each page the caller was shown, as text on a fresh screen model fed the page's bytes.
struct Page {
  std::vector<std::string> rows;  // rows 1-24
};
std::vector<Page> Pages(std::string stream) {
  // A caller who leaves while the viewer waits makes the door hang the modem up; those bytes
  // are no part of a page.
  stream = stream.substr(0, stream.find("+++"));
  std::vector<Page> pages;
  const std::string cls = "\x1b[2J";
  size_t at = stream.find(cls);
  while (at != std::string::npos) {
    size_t next = stream.find(cls, at + cls.size());
    ConsoleReset(80);
    ConsoleWrite(
        stream.substr(at + cls.size(), next == std::string::npos ? std::string::npos : next - at - cls.size()));
    Page p;
    for (int r = 1; r <= 24; ++r) p.rows.push_back(RowText(r));
    pages.push_back(p);
    at = next;
  }
  return pages;
}

// The number n of the "text n" line on the first row of a page (0 when empty).
int TopOf(const Page& p) { return p.rows[0].rfind("text ", 0) == 0 ? std::stoi(p.rows[0].substr(5)) : 0; }

// The position text at the right of the legend.
std::string StatusOf(const Page& p) {
  const std::string& legend = p.rows[23];
  size_t at = legend.rfind("Line ");
  return at == std::string::npos ? "" : legend.substr(at);
}

bool OffersQuit(const Page& p) { return p.rows[23].rfind("Q=Quit  1=End  ", 0) == 0; }

// The ANSI form of the legend's colour codes.
std::string Ansi(std::string text) {
  const std::vector<std::pair<std::string, std::string>> codes = {{"@X0C", "\x1b[0;1;31;40m"},
                                                                  {"@X0F", "\x1b[0;1;37;40m"},
                                                                  {"@X0A", "\x1b[0;1;32;40m"},
                                                                  {"@X0E", "\x1b[0;1;33;40m"},
                                                                  {"@X07", "\x1b[0;37;40m"}};
  for (const auto& [code, seq] : codes) {
    for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + seq.size())) {
      text.replace(at, code.size(), seq);
    }
  }
  return text;
}

}  // namespace

TEST(Pager, PagingKeysAndReadingToTheEnd) {
  struct Case {
    const char* name;
    int lines;
    bool lfOnly;
    std::string keys;
    std::vector<int> tops;  // the first line of each page drawn
    std::string lastStatus;
  };
  const std::vector<Case> cases = {
      {"a short file shows everything; moves that keep top 1 are ignored", 23, false, "2389711Q", {1}, "Line 23 of 23"},
      {"PgDn, PgDn to the end, PgDn to the last full page, Down ignored there",
       50,
       false,
       "3332Q",
       {1, 24, 47, 28},
       "Line 50 of 50"},
      {"Quit and End are refused until the last line was shown, then Quit works after Home",
       50,
       false,
       "QEX\x1b"
       "1337Q",
       {1, 24, 47, 1},
       "Line 23 of 50"},
      {"End goes to the last full page once the end was shown",
       50,
       false,
       "3371Q",
       {1, 24, 47, 1, 28},
       "Line 50 of 50"},
      {"Down and Up by single lines, Down stops at the last full page",
       30,
       false,
       "289"
       "22222222"
       "Q",
       {1, 2, 1, 2, 3, 4, 5, 6, 7, 8},
       "Line 30 of 30"},
      {"PgUp never goes above the first line", 50, false, "339999Q", {1, 24, 47, 24, 1}, "Line 23 of 50"},
      {"a file with LF line ends pages by the bytes read", 50, true, "33Q", {1, 24, 47}, "Line 50 of 50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer v;
    std::string content = CrLfLines(Numbered(c.lines));
    if (c.lfOnly) ReplaceAll(content, "\r\n", "\n");
    EXPECT_TRUE(v.Show(content, c.keys));
    std::vector<Page> pages = Pages(v.sent);
    std::vector<int> tops;
    for (const Page& p : pages) tops.push_back(TopOf(p));
    EXPECT_EQ(tops, c.tops);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(StatusOf(pages.back()), c.lastStatus);
    EXPECT_EQ(door.readToEnd, 0);
    EXPECT_EQ(door.currentFg, 7);
  }
}

TEST(Pager, QuitWaitsWhileTheEndWasNotShown) {
  Viewer v;
  EXPECT_FALSE(v.Show(CrLfLines(Numbered(50)), "Q1EX\x1b"));
  std::vector<Page> pages = Pages(v.sent);
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(TopOf(pages.front()), 1);
  // Only the first page and then the door's own end: no key moved the viewer.
  EXPECT_FALSE(OffersQuit(pages.front()));
}

TEST(Pager, APageShowsLinesAndBlankRows) {
  Viewer v;
  EXPECT_TRUE(v.Show(CrLfLines(Numbered(50)), "33Q"));
  std::vector<Page> pages = Pages(v.sent);
  ASSERT_EQ(pages.size(), 3u);
  const Page& last = pages[2];
  for (int r = 0; r < 4; ++r) EXPECT_EQ(last.rows[r], "text " + std::to_string(47 + r));
  for (int r = 4; r < 23; ++r) EXPECT_EQ(last.rows[r], "") << r;
  EXPECT_TRUE(OffersQuit(last));
  EXPECT_FALSE(OffersQuit(pages[0]));
}

TEST(Pager, TheLegendOnRow24ByteForByte) {
  struct Case {
    int lines;
    std::string front;  // the Quit and End part, or its blanks
    std::string status;
  };
  const std::string keysPart =
      "@X0E2@X0F=@X0ADown  @X0E3@X0F=@X0APgDn  @X0E7@X0F=@X0AHome  @X0E8@X0F=@X0AUp  @X0E9@X0F=@X0APgUp@X0E";
  const std::vector<Case> cases = {
      {23, "@X0CQ@X0F=@X0AQuit  @X0E1@X0F=@X0AEnd  ", "Line 23 of 23"},
      {120, std::string(15, ' '), "Line 23 of 120"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Viewer v;
    v.Show(CrLfLines(Numbered(c.lines)), "Q");
    const std::string legend = c.front + keysPart + std::string(28 - c.status.size(), ' ') + c.status + "@X07";
    EXPECT_NE(v.sent.find(Ansi(legend)), std::string::npos);
    std::vector<Page> pages = Pages(v.sent);
    ASSERT_FALSE(pages.empty());
    std::string shown = c.front.size() == 15 ? std::string(15, ' ') : "Q=Quit  1=End  ";
    shown += "2=Down  3=PgDn  7=Home  8=Up  9=PgUp" + std::string(28 - c.status.size(), ' ') + c.status;
    EXPECT_EQ(pages[0].rows[23], shown);
    EXPECT_EQ(shown.size(), 79u);
  }
}

TEST(Pager, DisplayLinesWithMarkersCodesAndMacros) {
  struct Case {
    const char* name;
    std::string line;
    std::string shown;  // row 1 as the caller sees it
    int colourCol;      // a column whose colour is checked (0: none)
    uint8_t colourAttr;
  };
  const std::vector<Case> cases = {
      {"centred", "@CENTER@Hello", std::string(38, ' ') + "Hello", 0, 0},
      {"centred with a long code in front", "@X0E@CENTER@Hello", std::string(38, ' ') + "Hello", 39, 0x0E},
      {"centred with a short code in front", "@0E@@CENTER@Hello", std::string(38, ' ') + "Hello", 39, 0x0E},
      {"a screen clear mark is dropped", "@CLS@plain", "plain", 0, 0},
      {"lower case: the long code becomes text, the short one still colours", "@LCASE@@X0EHELLO @0B@World",
       "@x0ehello world", 11, 0x0B},
      {"upper case and the caller's name", "@UCASE@hi @NAME@", "HI SYSOP", 0, 0},
      {"a line too long is cut at 80 columns", std::string(100, 'x'), std::string(80, 'x'), 0, 0},
      {"codes after the cut still count", std::string(90, 'y') + "@X0E", std::string(80, 'y'), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer v;
    v.Show(CrLfLines({c.line, "next"}), "Q");
    std::vector<Page> pages = Pages(v.sent);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].rows[0], c.shown);
    if (c.colourCol) {
      EXPECT_EQ(ScreenCellAt(1, c.colourCol).attr, c.colourAttr);
    }
  }
}

TEST(Pager, ACentringMarkThatCannotCentreDoesNotLeakIntoLaterOutput) {
  Viewer v;
  v.Show(CrLfLines({"@CENTER@" + std::string(79, 'w')}), "Q");
  EXPECT_EQ(door.centerFlag, 0);
  v.caller->Drain();
  DoorPrint("after");
  EXPECT_EQ(v.caller->Drain(), "after\r\n");
}

TEST(Pager, AnEmptyFileShowsOnePageThatOffersQuit) {
  Viewer v;
  EXPECT_TRUE(v.Show("", "2371Q"));
  std::vector<Page> pages = Pages(v.sent);
  ASSERT_EQ(pages.size(), 1u);
  for (int r = 0; r < 23; ++r) EXPECT_EQ(pages[0].rows[r], "");
  EXPECT_TRUE(OffersQuit(pages[0]));
  EXPECT_EQ(StatusOf(pages[0]), "Line 0 of 0");
}

TEST(Pager, AFileBeyond16384LinesEndsAtLine16384) {
  Viewer v;
  std::vector<std::string> lines = Numbered(16400);
  // PgDn 712 times reaches the page that starts at line 16,377.
  EXPECT_TRUE(v.Show(CrLfLines(lines), "1Q" + std::string(712, '3') + "Q"));
  std::vector<Page> pages = Pages(v.sent);
  ASSERT_EQ(pages.size(), 713u);
  EXPECT_EQ(StatusOf(pages.front()), "Line 23 of 16384");
  const Page& last = pages.back();
  EXPECT_EQ(TopOf(last), 16377);
  EXPECT_EQ(last.rows[7], "text 16384");
  EXPECT_EQ(last.rows[8], "");
  EXPECT_EQ(StatusOf(last), "Line 16384 of 16384");
}

// A line past the 64 KB cap ends the file for the viewer: the rest of it is not read, so a file
// without line ends costs no more than its first 64 KB.
TEST(Pager, AHugeLineIsCutAndEndsTheFile) {
  Viewer v;
  EXPECT_TRUE(v.Show(std::string(300000, 'z') + "\r\nsecond\r\n", "Q"));
  std::vector<Page> pages = Pages(v.sent);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].rows[0], std::string(80, 'z'));
  EXPECT_EQ(pages[0].rows[1], "");
  EXPECT_EQ(StatusOf(pages[0]), "Line 1 of 1");
}

TEST(Pager, PagesAfterALongLineAndMixedLineEndsStartWhereTheirLinesStart) {
  Viewer v;
  // 65,536 bytes is the cap itself: the line is whole and the lines after it are shown.
  std::string content = std::string(65536, 'z') + "\r\n";
  for (int i = 1; i <= 30; ++i) content += "text " + std::to_string(i) + (i % 2 ? "\n" : "\r\n");
  EXPECT_TRUE(v.Show(content, "23Q"));
  std::vector<Page> pages = Pages(v.sent);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].rows[0], std::string(80, 'z'));
  EXPECT_EQ(TopOf(pages[1]), 1);
  EXPECT_EQ(TopOf(pages[2]), 24);
  EXPECT_EQ(pages[2].rows[6], "text 30");
  EXPECT_EQ(StatusOf(pages[2]), "Line 31 of 31");
}

TEST(Pager, ASlowIndexShowsTheNoticeAndWaitsForAKey) {
  struct Case {
    double secondsPerLine;
    bool notice;
  };
  for (const Case& c : {Case{1.0, true}, Case{0.0, false}}) {
    SCOPED_TRACE(c.secondsPerLine);
    Viewer v;
    PagerSetTestLineCost(c.secondsPerLine);
    WriteFile(v.dir / "SLOW.TXT", CrLfLines(Numbered(10)));
    gShownFile = v.dir / "SLOW.TXT";
    std::vector<ScriptStep> steps;
    if (c.notice) steps.push_back({"go on", " "});
    steps.push_back({"Line 10 of 10", "Q"});
    ScriptedCaller script(v.caller->fd, steps);
    EXPECT_EQ(RunUntilExit(ShowTheFile), -1);
    PagerSetTestLineCost(0);
    std::string sent = script.Finish();
    std::vector<Page> pages = Pages(sent);
    ASSERT_EQ(pages.size(), c.notice ? 2u : 1u);
    EXPECT_EQ(sent.find("Reading file...") != std::string::npos, c.notice);
    if (c.notice) {
      // Centred on row 12; the press-a-key prompt follows on row 24.
      EXPECT_EQ(pages[0].rows[11], std::string(22, ' ') + "Reading file...  One moment please...");
      EXPECT_EQ(TopOf(pages[1]), 1);
      EXPECT_LT(sent.find("go on"), sent.find("text 1"));
    }
  }
}

// [SECTION] Huge files
// Bytes this process has read so far (the kernel's count, sparse parts included).
int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// A sparse file of `size` bytes with a line end every `lineBytes` bytes (none when 0).
void WriteSparse(const std::string& path, int64_t size, int64_t lineBytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  for (int64_t at = lineBytes - 1; lineBytes > 0 && at < size; at += lineBytes) ASSERT_EQ(pwrite(fd, "\n", 1, at), 1);
  close(fd);
}

// A 4 GB help file without a line end, and a gigabyte of lines just under the cap while the
// caller hangs up or the time runs out: the viewer reads a bounded part of it and the door
// ends with the carrier or the time, as everywhere else.
TEST(Pager, HugeFilesAreReadOnlyAsFarAsTheViewerNeeds) {
  if (BytesRead() < 0) GTEST_SKIP() << "no /proc/self/io here";
  struct Case {
    const char* what;
    int64_t size;
    int64_t lineBytes;
    bool hangUp;
    int32_t allowedSecs;
    bool ends;
  };
  constexpr int64_t kGiB = 1LL << 30;
  const Case cases[] = {
      {"4 GB without a line end, shown and left", 4 * kGiB, 0, false, 3600, false},
      {"4 GB without a line end, caller gone", 4 * kGiB, 0, true, 3600, true},
      {"a gigabyte of long lines, caller gone", kGiB, 65000, true, 3600, true},
      {"a gigabyte of long lines, time running out", kGiB, 65000, false, 90, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Viewer v;
    WriteSparse(v.dir / "HUGE.TXT", c.size, c.lineBytes);
    gShownFile = v.dir / "HUGE.TXT";
    door.timeAllowedSecs = c.allowedSecs;
    // Each indexed line takes a second of the door's clock, so the allowance runs out early.
    PagerSetTestLineCost(c.allowedSecs < 3600 ? 1.0 : 0.0);
    std::optional<ScriptedCaller> script;
    if (c.hangUp)
      v.caller->HangUp();
    else
      script.emplace(v.caller->fd, std::vector<ScriptStep>{{c.ends ? "" : "Line 1 of 1", c.ends ? "" : "Q"}});
    const int64_t before = BytesRead();
    const int code = RunUntilExit(ShowTheFile);
    const int64_t read = BytesRead() - before;
    PagerSetTestLineCost(0);
    if (script) script->Finish();
    EXPECT_EQ(code >= 0, c.ends) << code;
    EXPECT_LT(read, 64LL << 20) << read;
  }
}

TEST(Pager, AMissingFileEndsTheDoor) {
  Viewer v;
  gShownFile = v.dir / "NOSUCH.TXT";
  EXPECT_NE(RunUntilExit(ShowTheFile), -1);
}

TEST(Pager, MacrosAreReplacedInTheirOrder) {
  struct Case {
    const char* name;
    std::string callerName, sysopName;
    std::string text, expected;
  };
  const std::vector<Case> cases = {
      {"names", "Ada", "Sam", "@NAME@ on @BBSNAME@ run by @SYSOPNAME@", "Ada on The Haldren BBS run by Sam"},
      {"date and time", "Ada", "Sam", "@DATE@ @TIME@", "01-02-2027 12:00"},
      {"no @ leaves the text alone", "Ada", "Sam", "plain text", "plain text"},
      {"a name holding a later macro is expanded again", "@DATE@", "Sam", "@NAME@", "01-02-2027"},
      {"a name holding an earlier macro is not", "@SYSOPNAME@", "Sam", "@NAME@", "@SYSOPNAME@"},
      {"small letters first: a capitals mark is lowered with the line and stays", "Ada", "Sam",
       "@LCASE@Hello @UCASE@World", "hello @ucase@world"},
      {"capitals alone", "Ada", "Sam", "Hello @UCASE@World", "HELLO WORLD"},
      {"small letters reach the codes", "Ada", "Sam", "@LCASE@@X0EHi @NAME@", "@x0ehi ada"},
      {"case changes touch ASCII letters only", "Ada", "Sam", "@UCASE@\x84t\xE9", "\x84T\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshSession();
    door.callerName = c.callerName;
    door.sysopName = c.sysopName;
    std::string text = c.text;
    DoorMacros(text);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(Pager, CountOccurrencesStepsOnePastEachMatch) {
  struct Case {
    std::string text, pattern;
    int32_t count;
  };
  const std::vector<Case> cases = {
      {"@X0E@X0Fab", "@X", 2}, {"aaaa", "aa", 3}, {"", "@X", 0}, {"abc", "", 0}, {"abc", "abcd", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CountOccurrences(c.text, c.pattern), c.count) << c.text;
}
