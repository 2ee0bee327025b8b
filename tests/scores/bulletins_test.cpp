// The leader bulletins, the table lines and the score screen.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <set>

#include "door/output.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "score_fixture.h"
#include "scores/ansibulletin.h"
#include "scores/bulletins.h"
#include "scores/scorefile.h"
#include "scores/scorerecord.h"
#include "scores/scoretable.h"
#include "util/rt_error.h"

namespace {

// In these entries the first field is the score, the second the name, the ninth the games played
// and the last the date, as the DAVE entries checked further down show. They stand in table order,
// lowest score first.
const std::vector<std::string> kThreeCallers = {"1,ALICE,,,,,0,,3,01-01-2000", "4,BOB,,,,,0,,2,02-02-2001",
                                                "7,SMITH  JOHN,,,,,0,,1,03-03-2002"};

std::string Fixture(const char* name) {
  return ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/tests/scores/data/" + name);
}

// Gives bare names in a set, because a directory iterator returns them in no fixed order.
// Subfolders are listed by name but not entered.
std::set<std::string> FolderNames(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Takes off trailing blanks only, so that the unused cells at the right of a screen row don't
// count in a comparison.
std::string RightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The text of a caller's stream with its ESC "[" ... sequences taken out.
std::string WithoutAnsi(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An ESC that is not followed by "[" stays in the text.
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && !std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
      // Here i stands on the letter that ends the sequence, and the loop's own ++i steps over it.
      // In ESC "[2JA" i jumps from 0 to 2, stops at 3 on the J, and the A at 4 is the next
      // character kept. A sequence without a final letter runs to the end of the text and ends the
      // loop.
      continue;
    }
    out += s[i];
  }
  return out;
}

// [SECTION] Table lines
struct LineCase {
  const char* what;
  std::string entry;
  // Both the index into scores.scoreList and the number printed before the dot.
  int16_t position;
  std::string line;
};

// Eighteen blanks and a four-character number such as " 1. " make 22 columns, and name, filling
// and score share the next 40. "A CALLER" takes 8, the filling 31 and the score 1, which ends the
// line at column 62. A name of 40 with a score of 1 needs 41, so that line ends at column 63 and
// nothing is cut off.
const LineCase kLineCases[] = {
    {"position 1: a blank before the digit", "3,A CALLER,,,,,0,,5,06-15-1996", 1,
     std::string(18, ' ') + " 1. A CALLER" + std::string(31, ' ') + "3"},
    {"position 10: the dots line up", "12,B,,,,,0,,5,06-15-1996", 10,
     std::string(18, ' ') + "10. B" + std::string(37, ' ') + "12"},
    {"name and score of exactly 40: no blank between", std::string("12,") + std::string(38, 'N') + ",,,,,0,,1,x", 3,
     std::string(18, ' ') + " 3. " + std::string(38, 'N') + "12"},
    {"name and score over 40: no blank, the line grows", std::string("5,") + std::string(40, 'M') + ",,,,,0,,1,x", 12,
     std::string(18, ' ') + "12. " + std::string(40, 'M') + "5"},
};

// GoogleTest finds this overload through the namespace of LineCase, so it must stay beside the
// type. Without it the parameter would be printed as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class TableLine : public testing::TestWithParam<LineCase> {};

TEST_P(TableLine, NamesFromColumn23ScoresEndAtColumn62) {
  const LineCase& c = GetParam();
  ScoreFolder folder;
  // The entry goes straight into the loaded table; no score file is read here.
  scores.scoreList[c.position] = c.entry;
  std::string position, name, score;
  EXPECT_EQ(ScoreTableLine(c.position, position, name, score), c.line);
  // The width is the same for one and two digits, which is what makes names start at column 23.
  EXPECT_EQ(position.size(), 22u);
  EXPECT_EQ(position + name + score, c.line);
}

INSTANTIATE_TEST_SUITE_P(Cases, TableLine, testing::ValuesIn(kLineCases));

// [SECTION] Headings
TEST(Headings, EveryMacroFilledThenCentred) {
  ScoreFolder folder;
  std::vector<std::string> lib = TestLibraryLines();
  lib[31] = "@TIME@ on @DATE@, again @TIME@";
  lib[34] = "@PREVIOUSLEADERNAME@/@PREVIOUSLEADERSCORE@/@PREVIOUSLEADERNAME@";
  WriteFile(door.textFilePath, CrLfLines(lib));
  scores.leaderLine = "3,ZOE,,,,,0,,1,01-01-1990";
  scores.headerNumber7 = -12;
  BuildScoreHeadings();
  // Centring is for 80 columns. This text is 32 long, so (80 - 32) / 2 = 24 blanks go before it.
  // The leader heading below is 9 long, and its 35.5 is rounded up to 36.
  EXPECT_EQ(scores.scoreHeading1, std::string(24, ' ') + "12:00 on 01-02-2027, again 12:00");
  EXPECT_EQ(scores.scoreHeading2, std::string(35, ' ') + "Games: -12");
  EXPECT_EQ(scores.scoreHeading3, std::string(36, ' ') + "ZOE/3/ZOE");
}

// [SECTION] Bulletins
// The plain and coded bulletins are the same bytes with or without the ANSI one beside them.
TEST(Bulletins, AllWrittenByteForByteAfterAGame) {
  for (const bool withAnsi : {false, true}) {
    SCOPED_TRACE(withAnsi ? "with the ANSI bulletin" : "plain and coded only");
    // A new folder for each round, so bulletins left by the first cannot satisfy the checks of the
    // second.
    ScoreFolder folder;
    // Only two of the three callers are in the file; the game recorded below adds the third entry
    // that the bulletins show.
    folder.Write({.entries = {kThreeCallers[0], kThreeCallers[1]},
                  .plainBulletin = folder.dir / "PLAIN.BLT",
                  .colorBulletin = folder.dir / "COLOR.BLT",
                  .ansiBulletin = withAnsi ? std::optional<std::string>(folder.dir / "LEADERS.ANS") : std::nullopt});
    // Commas separate the fields of an entry, so a name with a comma in it tests that the fields
    // after it are not shifted.
    door.callerName = "SMITH, JOHN";
    scores.gameScore = 7;
    scores.gamesPlayed = 1;
    RecordScoreUpdate();
    EXPECT_EQ(ReadFile(folder.dir / "PLAIN.BLT"), Fixture("PLAIN.BLT"));
    EXPECT_EQ(ReadFile(folder.dir / "COLOR.BLT"), Fixture("COLOR.BLT"));
    EXPECT_EQ(std::filesystem::exists(folder.dir / "LEADERS.ANS"), withAnsi);
    if (withAnsi) {
      EXPECT_EQ(ReadFile(folder.dir / "LEADERS.ANS"), Fixture("LEADERS.ANS"));
    }
  }
}

// Line 21 of the score file: absent (as in every score file written before it) stays absent,
// so the file is rewritten as 20 lines; present is written back as it was, empty or a path.
TEST(Bulletins, TheAnsiLineOfTheScoreFileIsKeptAsFound) {
  struct Case {
    const char* what;
    std::optional<std::string> line21;
    size_t lines;
    bool written;
  };
  const Case cases[] = {
      {"no line 21", std::nullopt, 20, false},
      {"an empty line 21", std::string(), 21, false},
      {"a path on line 21", std::string("LEADERS.ANS"), 21, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreFolder folder;
    std::optional<std::string> path = c.line21;
    // Only a real path is moved into the test folder. Prefixing the empty one would turn it into a
    // path and lose that case.
    if (path && !path->empty()) path = folder.dir / *path;
    folder.Write({.entries = kThreeCallers, .ansiBulletin = path});
    door.callerName = "ALICE";
    scores.gameScore = 2;
    RecordScoreUpdate();
    const std::vector<std::string> lines = folder.Lines();
    // This has to stop the test on failure, since lines[20] is read next.
    ASSERT_EQ(lines.size(), c.lines);
    if (path) {
      EXPECT_EQ(lines[20], *path);
    }
    EXPECT_EQ(std::filesystem::exists(folder.dir / "LEADERS.ANS"), c.written);
  }
}

TEST(AnsiBulletin, ColourCodesBecomeTheSequencesACallerGets) {
  struct Case {
    const char* codes;
    const char* ansi;
  };
  // The first hex digit is the background and the second the foreground, each with 8 as its bright
  // bit; on the background that bit means blink. For @XCE, C is 8 + 4, giving blink and red (5 and
  // 41), and E is 8 + 6, giving bold and yellow (1 and 33). Each sequence begins with 0, so bold
  // or blink from an earlier code does not carry over. A lower-case @x is plain text.
  const Case cases[] = {
      {"@X07", "\x1b[0;37;40m"},
      {"@X0D", "\x1b[0;1;35;40m"},
      {"@X1F", "\x1b[0;1;37;44m"},
      {"@XCE", "\x1b[0;1;5;33;41m"},
      {"@x0A", "@x0A"},
      {"", ""},
      {"\x1b[1;31m", "\x1b[1;31m"},
      {"a@X02b@X70c", "a\x1b[0;32;40mb\x1b[0;30;47mc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    EXPECT_EQ(AnsiColorText(c.codes), c.ansi);
  }
}

// A name is the caller's (or the drop file's) text, and the bulletin goes to every reader's
// terminal: nothing of it may act there as a control.
TEST(AnsiBulletin, ControlBytesInTheTextsAreBlanked) {
  ScoreFolder folder;
  folder.Write({.entries = {"1,EVIL\x1b[2J\x07,,,,,0,,3,01-01-2000"}, .ansiBulletin = folder.dir / "LEADERS.ANS"});
  door.callerName = "BOB";
  scores.gameScore = 5;
  RecordScoreUpdate();
  const std::string ans = ReadFile(folder.dir / "LEADERS.ANS");
  // ESC and BEL each become one blank, so the length is kept, and what followed the ESC remains as
  // harmless-looking text.
  EXPECT_NE(ans.find("EVIL [2J "), std::string::npos);
  EXPECT_EQ(ans.find('\x07'), std::string::npos);
  // Any ESC still in the file must begin a colour sequence, and those start with a reset. The
  // name's own ESC "[2J" would fail at its third character.
  for (size_t at = ans.find('\x1b'); at != std::string::npos; at = ans.find('\x1b', at + 1)) {
    EXPECT_EQ(ans.substr(at, 3), "\x1b[0") << "at byte " << at;
  }
}

TEST(Bulletins, EmptyPathsWriteNothing) {
  ScoreFolder folder;
  folder.Write({.entries = kThreeCallers});
  door.callerName = "ALICE";
  scores.gameScore = 2;
  RecordScoreUpdate();
  // Comparing the whole folder also catches a temporary file left behind by the save, not just an
  // unwanted bulletin.
  EXPECT_EQ(FolderNames(folder.dir.path), (std::set<std::string>{"BRISTOK.TXT", "VOLTARI.LCK", "VOLTARI.SCR"}));
}

struct BadPathCase {
  const char* what;
  const char* plain;  // relative to the temp folder
  const char* color;
  // The number the log gives after " in Line ". The test also uses it to tell which of the two
  // bulletins is the failing one.
  int32_t location;
};

const BadPathCase kBadPaths[] = {
    {"plain bulletin in a missing folder", "NOFOLDER/PLAIN.BLT", "COLOR.BLT", 1501},
    {"coded bulletin where a folder stands", "PLAIN.BLT", "ADIR", 1502},
};

void PrintTo(const BadPathCase& c, std::ostream* os) { *os << c.what; }

class BadBulletinPath : public testing::TestWithParam<BadPathCase> {};

// The game is in the table once it is renamed into place: a bulletin that cannot be written then
// is logged, the other one is still written, and the save stands.
TEST_P(BadBulletinPath, IsLoggedAndTheGameStaysSaved) {
  const BadPathCase& c = GetParam();
  ScoreFolder folder;
  door.errorLogPath = folder.dir / "BRISTOK.ERR";
  std::filesystem::create_directory(folder.dir / "ADIR");
  // With a file inside, the folder cannot be removed as an empty one to make room for the
  // bulletin. The / binds before the +, so "/KEEP" is appended to the finished path.
  WriteFile(folder.dir / "ADIR" + "/KEEP", "x");
  folder.Write(
      {.entries = kThreeCallers, .plainBulletin = folder.dir / c.plain, .colorBulletin = folder.dir / c.color});
  door.callerName = "DAVE";
  scores.gameScore = 3;
  scores.gamesPlayed = 1;
  RecordScoreUpdate();
  std::vector<std::string> lines = folder.Lines();
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], " 1,-1, 0, 0, 4, 0, 30,A");
  // The table starts at index 7, so position p is at index 6 + p. DAVE's 3 falls between ALICE's 1
  // and BOB's 4, which is position 2 and index 8.
  EXPECT_EQ(lines[8], std::string("3,DAVE,,,,,0,,1,") + kToday);
  EXPECT_TRUE(std::filesystem::is_directory(folder.dir / "ADIR"));
  // Picks the bulletin whose path is good: the coded one when the plain one fails with 1501,
  // otherwise the plain one.
  const std::string good = c.location == 1501 ? c.color : c.plain;
  EXPECT_NE(ReadFile(folder.dir / good).find("DAVE"), std::string::npos) << "the other bulletin is written";
  const std::vector<std::string> log = SplitCrLf(ReadFile(folder.dir / "BRISTOK.ERR"));
  // Exactly one line, so the failing bulletin is logged once and the good one not at all.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("VOLTARI Error ", 0), 0u) << log[0];
  EXPECT_NE(log[0].find(" in Line " + std::to_string(c.location)), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("The game was saved; "), std::string::npos) << log[0];
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBulletinPath, testing::ValuesIn(kBadPaths));

// [SECTION] The score screen
struct ReloadCase {
  const char* what;
  std::string leader;
  std::string shownFirst;  // the name on table row 1 after another node changed the file
};

// Another node may have recorded a result since this node loaded the list: every score screen
// reads the file as it is now, whatever the leader line holds.
const ReloadCase kReloadCases[] = {
    {"empty leader line", "", "NEWCOMER"},
    {"leader line set", "2,OLD LEADER,,,,,0,,9,01-01-1995", "NEWCOMER"},
};

void PrintTo(const ReloadCase& c, std::ostream* os) { *os << c.what; }

class ScreenReload : public testing::TestWithParam<ReloadCase> {};

TEST_P(ScreenReload, ShowsTheFileAsItIsNow) {
  const ReloadCase& c = GetParam();
  ScoreFolder folder;
  folder.Write({.entries = kThreeCallers, .leader = c.leader});
  LoadScores(folder.scorePath);
  // Written after this node has loaded its list, as another node would do it. The list in memory
  // still holds the three old callers, so NEWCOMER can only come from a new read.
  folder.Write({.entries = {"0,NEWCOMER,,,,,0,,1,01-02-2027"}, .leader = c.leader});
  door.idleLeftSecs = 0;  // the pause returns at once
  ShowScores();
  // Position 1 is on screen row 10, and index 22 is column 23, where names begin.
  EXPECT_EQ(ScreenRowText(10).find(c.shownFirst), 22u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenReload, testing::ValuesIn(kReloadCases));

TEST(ScoreScreen, FillsRows1To23AndPromptsOnRow24) {
  ScoreFolder folder;
  folder.Write({.entries = kThreeCallers});
  LoadScores(folder.scorePath);
  door.idleLeftSecs = 300;
  door.ansiEnabled = 1;
  // The script waits for the pause prompt and answers it with a blank; the idle time set above
  // leaves room for that.
  ScriptedCaller caller(CallerScript{{"to go on", " "}});
  ShowScores();
  const std::string stream = caller.Finish();

  // The caller: the screen cleared, then 23 lines, then the prompt on the 24th.
  const size_t cls = stream.find("\x1b[2J");
  ASSERT_NE(cls, std::string::npos);
  // The clear sequence is four characters long, so the split begins right after it and lines[0] is
  // screen row 1.
  std::vector<std::string> lines = SplitCrLf(WithoutAnsi(stream.substr(cls + 4)));
  ASSERT_GE(lines.size(), 24u);
  EXPECT_EQ(lines[1], "VOLTARI LEADERS");
  EXPECT_EQ(lines[22], "See you soon");
  EXPECT_NE(lines[23].find("Press (any key) to go on"), std::string::npos);

  // The local screen.
  const std::vector<std::string> rows = {"",
                                         "VOLTARI LEADERS",
                                         std::string(27, ' ') + "Scores at 01-02-2027 12:00",
                                         "",
                                         std::string(36, ' ') + "Games: 30",
                                         std::string(26, ' ') + "Leader was OLD LEADER with 2",
                                         "",
                                         "Best twelve",
                                         "Lowest wins"};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(RightTrimmed(ScreenRowText(static_cast<int>(i + 1))), rows[i]);
  std::string position, name, score;
  for (int16_t p = 1; p <= 12; ++p) {
    // Position p is on row 9 + p, so the table fills rows 10 to 21. Only three positions have
    // callers; the rest must match what ScoreTableLine gives for them too.
    EXPECT_EQ(RightTrimmed(ScreenRowText(9 + p)), ScoreTableLine(p, position, name, score)) << "position " << p;
  }
  EXPECT_EQ(RightTrimmed(ScreenRowText(22)), "");
  EXPECT_EQ(RightTrimmed(ScreenRowText(23)), "See you soon");
  // The cursor is still on the prompt's row, so the screen has not scrolled.
  EXPECT_EQ(DoorCursorRow(), 24);
  // Table colours: position white, name light green, score white.
  EXPECT_EQ(ScreenCellAt(10, 20).attr, 0x0F);
  // Column 23 is the first letter of the name and column 62 the last digit of the score, so these
  // cells check both edges of the coloured fields.
  EXPECT_EQ(ScreenCellAt(10, 23).attr, 0x0A);
  EXPECT_EQ(ScreenCellAt(10, 62).attr, 0x0F);
  EXPECT_EQ(ScreenCellAt(2, 1).attr, 0x0D);
}

TEST(ScoreScreen, FortyColumnsSwitchTo80AndBack) {
  ScoreFolder folder;
  folder.Write({.entries = kThreeCallers});
  LoadScores(folder.scorePath);
  // The door's width and the local screen's width are separate settings, and both have to be 40
  // before the call.
  door.screenWidth = 40;
  ScreenSetWidth(40);
  door.idleLeftSecs = 0;
  ScriptedCaller caller(CallerScript{});
  ShowScores();
  const std::string stream = caller.Finish();
  EXPECT_EQ(door.screenWidth, 40);
  // The switch to 80 columns must be the very first thing sent, before any text is drawn.
  EXPECT_EQ(stream.find("\x1b[=2h"), 0u);
  // The first switch back to 40 comes after the heading, and the next check shows that the stream
  // ends with that five-character sequence.
  EXPECT_LT(stream.find("Scores at"), stream.find("\x1b[=0h"));
  EXPECT_EQ(stream.substr(stream.size() - 5), "\x1b[=0h");
  // The heading is 26 long, so 27 blanks are the centring for 80 columns; for 40 it would have 7.
  EXPECT_NE(stream.find(std::string(27, ' ') + "Scores at"), std::string::npos);
}

// [SECTION] The end of a game as the caller sees it
struct RecordCase {
  const char* what;
  const char* answer;
  bool screenShown;
};

const RecordCase kRecordCases[] = {
    {"N skips the score screen", "N\r", false},
    {"Enter alone shows it", "\r", true},
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.what; }

class RecordGame : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordGame, ShowsTheResultRecordsAndOffersTheScreen) {
  const RecordCase& c = GetParam();
  ScoreFolder folder;
  folder.Write({.entries = kThreeCallers});
  LoadCallerScore();
  scores.scoreRecordTemplate = kPlaceholder;
  door.callerName = "DAVE";
  scores.gameScore = 5;
  door.idleLeftSecs = 300;
  door.currentFg = 7;
  // The second step answers the pause of the score screen, which comes only in the case where that
  // screen is shown.
  ScriptedCaller caller(CallerScript{{"See the scores", c.answer}, {"to go on", " "}});
  RecordScore();
  const std::string stream = caller.Finish();

  EXPECT_NE(stream.find("Your score: 5 pegs left"), std::string::npos);
  EXPECT_EQ(stream.find("VOLTARI LEADERS") != std::string::npos, c.screenShown);
  // DAVE's 5 goes between BOB's 4 and the 7 below it: position 3, index 9.
  EXPECT_EQ(folder.Lines()[9], std::string("5,DAVE,,,,,0,,1,") + kToday);
  EXPECT_EQ(scores.gamesPlayed, 1);
  // The colour set before the call must be back afterwards, although the result and the prompts
  // were drawn in between.
  EXPECT_EQ(door.currentFg, 7);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordGame, testing::ValuesIn(kRecordCases));

// The result line hides its brackets; a line 29 without any leaves that request unused, and the
// bulletins written next must still centre their headings as after a line with brackets.
TEST(GameResult, AResultLineWithoutBracketsWritesTheSameBulletinHeadings) {
  std::vector<std::string> written;
  for (const char* resultLine : {"Your score: (@OPTEXT@) pegs left", "Your score: @OPTEXT@ pegs left"}) {
    SCOPED_TRACE(resultLine);
    ScoreFolder folder;
    std::vector<std::string> lib = TestLibraryLines();
    lib[28] = resultLine;
    WriteFile(door.textFilePath, CrLfLines(lib));
    folder.Write({.entries = kThreeCallers,
                  .plainBulletin = folder.dir / "PLAIN.BLT",
                  .colorBulletin = folder.dir / "COLOR.BLT"});
    LoadCallerScore();
    scores.scoreRecordTemplate = kPlaceholder;
    door.callerName = "DAVE";
    scores.gameScore = 5;
    door.idleLeftSecs = 300;
    ScriptedCaller caller(CallerScript{{"See the scores", "N\r"}});
    RecordScore();
    const std::string stream = caller.Finish();
    EXPECT_NE(stream.find("pegs left"), std::string::npos);
    // Both bulletins are joined into one string, so the single comparison at the end covers the
    // two of them.
    written.push_back(ReadFile(folder.dir / "PLAIN.BLT") + ReadFile(folder.dir / "COLOR.BLT"));
    // The line break before the blanks makes the count exact: 27, not 27 or more. Without this
    // check two bulletins that were wrong in the same way would still compare equal.
    EXPECT_NE(written.back().find("\r\n" + std::string(27, ' ') + "Scores at"), std::string::npos) << written.back();
  }
  EXPECT_EQ(written[0], written[1]);
}

}  // namespace
