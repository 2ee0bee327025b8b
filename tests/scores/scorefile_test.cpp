// The score file: loading, the update rules of a finished game, saving and the header.
#include <gtest/gtest.h>

#include <filesystem>

#include "door/session.h"
#include "platform/files.h"
#include "score_fixture.h"
#include "scores/scorefile.h"
#include "scores/scorerecord.h"
#include "scores/scoreformat.h"
#include "scores/scoretable.h"
#include "util/rt_error.h"
#include "util/strutil.h"

namespace {

std::string Entry(const std::string& score, const std::string& name, const std::string& games = "1",
                  const std::string& date = kToday, const std::string& field7 = "0", const std::string& field8 = "") {
  return score + "," + name + ",,,,," + field7 + "," + field8 + "," + games + "," + date;
}

// Twelve callers P1..P12 with the scores 1..12.
std::vector<std::string> FullTable() {
  std::vector<std::string> t;
  for (int i = 1; i <= 12; ++i) t.push_back(Entry(std::to_string(i), "P" + std::to_string(i), "2", "07-07-1997"));
  return t;
}

std::vector<std::string> FullTableWith(int position, const std::string& entry) {
  std::vector<std::string> t = FullTable();
  t.insert(t.begin() + position - 1, entry);
  t.pop_back();
  return t;
}

// [SECTION] Recording a finished game
struct UpdateCase {
  const char* what;
  int16_t onePerCaller;
  std::vector<std::string> entries;
  std::string caller;
  double score;
  int16_t gamesPlayed;    // already counted for this game
  std::string entryData;  // field 8 carried by the session
  std::vector<std::string> expected;
};

const std::string kBobOld = Entry("4", "BOB", "3", "05-05-1995", "5", "KEEP");
const std::string kCarol = Entry("2", "CAROL", "7", "03-03-1996");

const UpdateCase kUpdateCases[] = {
    {"first game on an empty list", 1, {}, "ALICE", 5, 1, "", {Entry("5", "ALICE")}},
    {"listed with 4, scores 6: only games and date change",
     1,
     {kCarol, kBobOld},
     "BOB",
     6,
     4,
     "KEEP",
     {kCarol, Entry("4", "BOB", "4", kToday, "5", "KEEP")}},
    {"listed with 4, scores 4: the tie rewrites the entry",
     1,
     {kCarol, kBobOld},
     "BOB",
     4,
     4,
     "KEEP",
     {kCarol, Entry("4", "BOB", "4", kToday, "0", "KEEP")}},
    {"listed with 4, scores 1: rewritten and sorted to the top",
     1,
     {kCarol, kBobOld},
     "BOB",
     1,
     4,
     "KEEP",
     {Entry("1", "BOB", "4", kToday, "0", "KEEP"), kCarol}},
    {"one per game: a listed caller gets a second entry",
     0,
     {kCarol},
     "CAROL",
     5,
     8,
     "",
     {kCarol, Entry("5", "CAROL", "8")}},
    {"one per game: the twelfth game fills the table",
     0,
     {Entry("1", "ANN"), Entry("2", "ANN"), Entry("3", "ANN"), Entry("4", "ANN"), Entry("5", "ANN"), Entry("6", "ANN"),
      Entry("7", "ANN"), Entry("8", "ANN"), Entry("9", "ANN"), Entry("10", "ANN"), Entry("12", "ANN")},
     "ANN",
     11,
     12,
     "",
     {Entry("1", "ANN"), Entry("2", "ANN"), Entry("3", "ANN"), Entry("4", "ANN"), Entry("5", "ANN"), Entry("6", "ANN"),
      Entry("7", "ANN"), Entry("8", "ANN"), Entry("9", "ANN"), Entry("10", "ANN"), Entry("11", "ANN", "12"),
      Entry("12", "ANN")}},
    {"full table, worse than all: entry 13 drops out", 1, FullTable(), "NEW", 13, 1, "", FullTable()},
    {"full table, equal to the worst: the older entry stays", 1, FullTable(), "NEW", 12, 1, "", FullTable()},
    {"full table, equal to the fifth: below it, the worst drops", 1, FullTable(), "NEW", 5, 1, "",
     FullTableWith(6, Entry("5", "NEW"))},
    {"a name differing only in case is another caller", 1, {kBobOld}, "bob", 6, 1, "", {kBobOld, Entry("6", "bob")}},
    {"a comma in the name is stored as a blank",
     1,
     {kCarol},
     "SMITH, JOHN",
     7,
     1,
     "",
     {kCarol, Entry("7", "SMITH  JOHN")}},
    {"a comma name is found again on the next game",
     1,
     {Entry("3", "SMITH  JOHN", "2", "01-01-1999")},
     "SMITH, JOHN",
     2,
     3,
     "",
     {Entry("2", "SMITH  JOHN", "3")}},
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.what; }

class RecordUpdate : public testing::TestWithParam<UpdateCase> {};

TEST_P(RecordUpdate, WritesTheExpectedTable) {
  const UpdateCase& c = GetParam();
  ScoreFolder folder;
  folder.Write({.onePerCaller = c.onePerCaller, .entries = c.entries});
  door.callerName = c.caller;
  scores.gameScore = c.score;
  scores.gamesPlayed = c.gamesPlayed;
  scores.entryDataText = c.entryData;

  RecordScoreUpdate();

  std::vector<std::string> lines = folder.Lines();
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0],
            NumberText(c.onePerCaller) + ",-1, 0, 0," + NumberText(static_cast<int>(c.expected.size())) + ", 0, 30,A");
  std::vector<std::string> table(lines.begin() + 7, lines.begin() + 7 + static_cast<long>(c.expected.size()));
  EXPECT_EQ(table, c.expected);
  for (size_t i = 7 + c.expected.size(); i < 19; ++i) EXPECT_EQ(lines[i], kPlaceholder) << "line " << i + 1;
  EXPECT_EQ(scores.scoreCount, static_cast<int16_t>(c.expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordUpdate, testing::ValuesIn(kUpdateCases));

// [SECTION] The caller's own entry at start-up
struct CallerCase {
  const char* what;
  std::vector<std::string> entries;
  std::string caller;
  int16_t entry;
  double score;
  std::string data;
  int16_t games;
};

const CallerCase kCallerCases[] = {
    {"listed", {kCarol, kBobOld}, "BOB", 2, 4, "KEEP", 3},
    {"score with a leading $", {Entry("$7", "ZED", "2")}, "ZED", 1, 7, "", 2},
    {"not listed", {kCarol}, "BOB", 0, 0, "", 0},
    {"listed under another case", {kBobOld}, "bob", 0, 0, "", 0},
    {"a comma name matches its stored form", {Entry("3", "SMITH  JOHN", "6")}, "SMITH, JOHN", 1, 3, "", 6},
    {"an escape in the name matches its stored form", {Entry("5", "EVIL [2J", "2")}, "EVIL\x1b[2J", 1, 5, "", 2},
    {"an @X code matches its stored form", {Entry("5", "A@x1FB", "2")}, "A@X1FB", 1, 5, "", 2},
    {"an entry written raw by an older door", {Entry("5", "OLD\x07ONE", "4")}, "OLD\x07ONE", 1, 5, "", 4},
};

// The form names are stored, compared and shown in: nothing in it reaches a terminal as a
// command or a colour.
TEST(ScoreEntryName, ControlBytesBecomeBlanksAndAtXCodesText) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"PLAIN NAME", "PLAIN NAME"}, {"A,B\rC\nD", "A B C D"},
      {"T\x1b]0;X\x07", "T ]0;X "}, {std::string("N\0UL\x01\x1f\x7f", 7), "N UL   "},
      {"@X1F@X@X0E", "@x1F@x@x0E"}, {"\xff\x80\xb3", "\xff\x80\xb3"},  // CP437 letters and box characters stay
  };
  for (const auto& c : cases) EXPECT_EQ(ScoreEntryName(c.in), c.out) << c.in;
}

void PrintTo(const CallerCase& c, std::ostream* os) { *os << c.what; }

class CallerScore : public testing::TestWithParam<CallerCase> {};

TEST_P(CallerScore, FetchesTheCallersEntry) {
  const CallerCase& c = GetParam();
  ScoreFolder folder;
  folder.Write({.entries = c.entries});
  scores.scoreRecordTemplate = "";  // not yet built at this step of the start-up
  door.callerName = c.caller;
  scores.gameScore = 99;
  scores.gamesPlayed = 99;
  scores.entryDataText = "stale";

  LoadCallerScore();

  EXPECT_EQ(scores.callerEntry, c.entry);
  EXPECT_EQ(scores.gameScore, c.score);
  EXPECT_EQ(scores.entryDataText, c.data);
  EXPECT_EQ(scores.gamesPlayed, c.games);
  EXPECT_EQ(scores.scoreCount, static_cast<int16_t>(c.entries.size()));
  EXPECT_EQ(scores.scoreList[13], "");
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerScore, testing::ValuesIn(kCallerCases));

// [SECTION] The header
struct HeaderCase {
  const char* what;
  std::string header;
  std::string saved;
  int16_t onePerCaller;
  int16_t count;
  int32_t number6;
  int32_t number7;
  std::string text8;
};

const HeaderCase kHeaderCases[] = {
    {"items 2-4 are rewritten, 6-8 carried over", " 1, 1, 5, 2, 3, 7, 30,HELLO", " 1,-1, 0, 0, 3, 7, 30,HELLO", 1, 3, 7,
     30, "HELLO"},
    {"negative numbers and an empty item 8", " 0,-1, 0, 0, 0,-4,-30,", " 0,-1, 0, 0, 0,-4,-30,", 0, 0, -4, -30, ""},
    {"items without blanks", "1,-1,0,0,2,0,5,Z", " 1,-1, 0, 0, 2, 0, 5,Z", 1, 2, 0, 5, "Z"},
    {"a comma in item 8 stays in line 1", " 1,-1, 0, 0, 2, 0, 30,A,B", " 1,-1, 0, 0, 2, 0, 30,A,B", 1, 2, 0, 30, "A,B"},
    {"a header short of items reads them as 0", " 1,-1, 0, 0, 2", " 1,-1, 0, 0, 2, 0, 0,", 1, 2, 0, 0, ""},
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.what; }

class HeaderRoundTrip : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderRoundTrip, LoadsAndSavesTheHeader) {
  const HeaderCase& c = GetParam();
  ScoreFolder folder;
  ScoreFileSpec layout{.entries = {kCarol, kBobOld}, .plainBulletin = "PLAIN.TXT", .header = c.header};
  folder.Write(layout);

  LoadScores(folder.scorePath);
  EXPECT_EQ(scores.onePerCaller, c.onePerCaller);
  EXPECT_EQ(scores.scoreCount, c.count);
  EXPECT_EQ(scores.headerNumber6, c.number6);
  EXPECT_EQ(scores.headerNumber7, c.number7);
  EXPECT_EQ(scores.headerText8, c.text8);
  EXPECT_EQ(scores.plainBulletinPath, "PLAIN.TXT");
  WriteFileAtomic(folder.scorePath, FormatScoreFile(scores), 1);

  std::vector<std::string> expected = ScoreFileLines(layout);
  expected[0] = c.saved;
  EXPECT_EQ(ReadFile(folder.scorePath), CrLfLines(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderRoundTrip, testing::ValuesIn(kHeaderCases));

TEST(ScoreFile, SpareFromTheTemplateAndValuesInDecimal) {
  ScoreFolder folder;
  folder.Write({.entries = {kCarol}});
  LoadScores(folder.scorePath);
  EXPECT_EQ(scores.scoreList[13], kPlaceholder);
  EXPECT_EQ(ScoreValueText(7), "7");
  EXPECT_EQ(ScoreValueText(-3), "-3");
  EXPECT_EQ(ScoreValueText(2.5), "2.5");
  EXPECT_EQ(EntryLeadingNumber("12,X,,,,,0,,1,01-01-1990"), 12);
  EXPECT_EQ(EntryLeadingNumber("--- empty ---"), 0);
}

// A sysop who edits the file with a Unix editor leaves LF line ends; the next save writes CR LF.
TEST(ScoreFile, LfLineEndsLoadAndAreSavedAsCrLf) {
  ScoreFolder folder;
  std::string lf;
  for (const std::string& line : ScoreFileLines({.entries = {kCarol}})) lf += line + "\n";
  WriteFile(folder.scorePath, lf);
  door.callerName = "BOB";
  scores.gameScore = 3;
  scores.gamesPlayed = 1;
  RecordScoreUpdate();
  EXPECT_EQ(ReadFile(folder.scorePath), CrLfLines(ScoreFileLines({.entries = {kCarol, Entry("3", "BOB")}})));
}

// A table read by its name takes the lock beside that file, whatever score file the game has
// set up: a screen of another folder's table must not lock (and make) a file elsewhere.
TEST(ScoreFile, ReadByNameLocksBesideThatFile) {
  ScoreFolder folder;
  folder.Write({.entries = {kCarol}});
  TempDir elsewhere;
  scores.scoreFileName = "";
  LoadScores(folder.scorePath);
  EXPECT_EQ(scores.scoreCount, 1);
  EXPECT_TRUE(std::filesystem::exists(folder.dir / "VOLTARI.LCK"));
  EXPECT_FALSE(std::filesystem::exists(".LCK"));
  EXPECT_EQ(ScoreLockPath(elsewhere / "TABLE.SCR"), elsewhere / "TABLE.LCK");
  EXPECT_EQ(ScoreLockPath("C:\\DOORS.V1\\SCORES"), "C:\\DOORS.V1\\SCORES.LCK");
}

// [SECTION] Failures
TEST(ScoreFile, ShortFileIsReadPastTheEnd) {
  ScoreFolder folder;
  std::vector<std::string> lines = ScoreFileLines({.entries = {kCarol}});
  lines.pop_back();
  WriteFile(folder.scorePath, CrLfLines(lines));
  try {
    LoadScores(folder.scorePath);
    FAIL() << "a 19-line file loaded";
  } catch (const DoorRuntimeError& e) {
    EXPECT_EQ(e.code, kErrReadPastEnd);
  }
}

// A negative count would index before the list, and a header item that starts with no number (a
// flipped byte, a file that is no score table) would read as 0 and let the next save overwrite
// the leader and reset the count: the update fails and the file stays.
TEST(ScoreFile, BadHeaderIsAnErrorAndTheFileStays) {
  for (const char* header :
       {" 1,-1, 0, 0,-1, 0, 30,A", " 1,-1, 0, 0,x3, 0, 30,A", "x1,-1, 0, 0, 3, 0, 30,A", " 1,-1, 0, 0, 3, 0,-x,A",
        " 1,-1, 0, 0, 3, 0,.,A", "The quick brown fox jumps over the lazy dog"}) {
    ScoreFolder folder;
    folder.Write({.header = header});
    const std::string before = ReadFile(folder.scorePath);
    door.callerName = "ALICE";
    scores.gameScore = 3;
    try {
      RecordScoreUpdate();
      ADD_FAILURE() << header << ": updated";
    } catch (const DoorRuntimeError& e) {
      EXPECT_EQ(e.code, kErrSubscript) << header;
    }
    EXPECT_EQ(ReadFile(folder.scorePath), before) << header;
  }
}

// Numbers as the number rule reads them are numbers, and the items the door drops never stop
// it: a sysop's hand edit with an exponent or a tab, or a file an older tool wrote with empty
// items, is a table.
struct LenientHeaderCase {
  const char* what;
  const char* header;
  int16_t onePerCaller;
  int16_t count;
  int32_t number6;
  int32_t number7;
};

const LenientHeaderCase kLenientHeaders[] = {
    {"exponents", " 1E0,-1, 0, 0, 1e0, 2E1, 3e+1,A", 1, 1, 20, 30},
    {"leading tabs", "\t1,-1,\t0, 0,\t1,\t0,\t30,A", 1, 1, 0, 30},
    {"tabs after the numbers", " 1\t,-1, 0, 0, 1\t, 0, 30,A", 1, 1, 0, 30},
    {"empty ignored items", " 1,,,, 1, 0, 30,A", 1, 1, 0, 30},
    {"ignored items holding anything", " 1,--,x3,THE FOX, 1, 0, 30,A", 1, 1, 0, 30},
    {"an empty number item", " 1,-1, 0, 0, 1,, 30,A", 1, 1, 0, 30},
    // What follows a number is no part of it, as the number rule reads any text.
    {"letters after a number", " 1,-1, 0, 0, 1x, 0, 3O,A", 1, 1, 0, 3},
    {"a blank inside a number", " 1,-1, 0, 0, 1 4, 0, 30,A", 1, 1, 0, 30},
};

void PrintTo(const LenientHeaderCase& c, std::ostream* os) { *os << c.what; }

class LenientHeader : public testing::TestWithParam<LenientHeaderCase> {};

TEST_P(LenientHeader, ReadAndTheGameRecorded) {
  const LenientHeaderCase& c = GetParam();
  ScoreFolder folder;
  folder.Write({.entries = {kCarol}, .header = c.header});
  LoadScores(folder.scorePath);
  EXPECT_EQ(scores.onePerCaller, c.onePerCaller);
  EXPECT_EQ(scores.scoreCount, c.count);
  EXPECT_EQ(scores.headerNumber6, c.number6);
  EXPECT_EQ(scores.headerNumber7, c.number7);
  door.callerName = "BOB";
  scores.gameScore = 3;
  scores.gamesPlayed = 1;
  RecordScoreUpdate();
  const std::vector<std::string> lines = folder.Lines();
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], " 1,-1, 0, 0, 2," + NumberText(c.number6) + "," + NumberText(c.number7) + ",A");
  EXPECT_EQ(lines[7], kCarol);
  EXPECT_EQ(lines[8], Entry("3", "BOB"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LenientHeader, testing::ValuesIn(kLenientHeaders));

// A count above the twelve entries the file holds is a full table: a new score sorts in and the
// worst drops out, a listed caller's better score moves up, and the placeholder of the spare
// position never becomes an entry; the file is written back with 12.
TEST(ScoreFile, ACountAboveTheTableIsAFullTable) {
  const struct {
    const char* caller;
    double score;
    std::vector<std::string> expected;
  } cases[] = {
      {"NEW", 5, FullTableWith(6, Entry("5", "NEW"))},
      {"NEW", 13, FullTable()},
      {"P12", 1, FullTableWith(2, Entry("1", "P12", "3"))},
  };
  for (const auto& c : cases) {
    ScoreFolder folder;
    folder.Write({.entries = FullTable(), .header = " 1,-1, 0, 0, 13, 0, 30,A"});
    door.callerName = c.caller;
    scores.gameScore = c.score;
    scores.gamesPlayed = std::string(c.caller) == "P12" ? 3 : 1;
    RecordScoreUpdate();
    std::vector<std::string> lines = folder.Lines();
    ASSERT_EQ(lines.size(), 20u) << c.caller;
    EXPECT_EQ(lines[0], " 1,-1, 0, 0, 12, 0, 30,A") << c.caller;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.begin() + 19), c.expected) << c.caller;
  }
}

// [SECTION] The DOS end-of-file mark
// A file saved by a DOS editor ends in Ctrl-Z. The mark ends the file: it is no line 21 (the
// ANSI bulletin's name, which would make a file named by the mark), and the 20 lines written
// back do not hold it.
TEST(ScoreFile, ACtrlZEndsTheFileAndIsNotWrittenBack) {
  const struct {
    const char* what;
    std::string tail;          // after the 20 lines
    std::string ansiBulletin;  // line 21 as read, "" for none
  } cases[] = {
      {"the mark alone", "\x1a", ""},
      {"the mark and a line end", "\x1a\r\n", ""},
      {"the mark, then lines that are no part of the file", "\x1a\r\nANSI.BUL\r\n", ""},
      {"a line 21 ending in the mark", "ANSI.BUL\x1a", "ANSI.BUL"},
  };
  for (const auto& c : cases) {
    ScoreFolder folder;
    // The bulletin named is written, so it is named inside the test's folder.
    const auto inFolder = [&](std::string text) {
      const size_t at = text.find("ANSI.BUL");
      return at == std::string::npos ? text : text.replace(at, 8, folder.dir / "ANSI.BUL");
    };
    WriteFile(folder.scorePath, CrLfLines(ScoreFileLines({.entries = {kCarol}})) + inFolder(c.tail));
    door.callerName = "BOB";
    scores.gameScore = 3;
    scores.gamesPlayed = 1;
    RecordScoreUpdate();
    EXPECT_EQ(scores.ansiBulletinPath, inFolder(c.ansiBulletin)) << c.what;
    std::vector<std::string> expected = ScoreFileLines({.entries = {kCarol, Entry("3", "BOB")}});
    if (!c.ansiBulletin.empty()) expected.push_back(inFolder(c.ansiBulletin));
    EXPECT_EQ(ReadFile(folder.scorePath), CrLfLines(expected)) << c.what;
  }
}

// Lines handed over whole, the mark inside them, end where it stands too.
TEST(ScoreFile, ParsedLinesEndAtTheMark) {
  ScoreTable table;
  std::vector<std::string> lines = ScoreFileLines({.entries = {kCarol}});
  lines.push_back("\x1a");
  ParseScoreFile(lines, table);
  EXPECT_EQ(table.ansiBulletinLine, 0);
  lines[19] = "See you\x1a soon";
  lines.pop_back();
  ParseScoreFile(lines, table);
  EXPECT_EQ(table.scoreFootText, "See you");
  EXPECT_EQ(table.ansiBulletinLine, 0);
  lines[18] = "\x1a";
  try {
    ParseScoreFile(lines, table);
    ADD_FAILURE() << "a file ending at line 19 parsed";
  } catch (const DoorRuntimeError& e) {
    EXPECT_EQ(e.code, kErrReadPastEnd);
  }
}

// The installer provides the file; the door ends instead of creating one from nothing.
TEST(ScoreFile, MissingFileEndsTheDoorAndCreatesNone) {
  ScoreFolder folder;
  EXPECT_EQ(RunUntilExit([] { LoadCallerScore(); }), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.scorePath));
}

}  // namespace
