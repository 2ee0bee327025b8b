// The installation the door ships with: every file a sysop copies from dist/ must be read by
// the door exactly as written, so these tests read the shipped bytes themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "door/colorcode.h"
#include "door/dropfile.h"
#include "door/errortrap.h"
#include "door/pager.h"
#include "door/session.h"
#include "door/startup.h"
#include "door/textfx.h"
#include "door/textlines.h"
#include "scores/scorefile.h"
#include "scores/scoretable.h"
#include "testkit/test_support.h"
#include "util/strutil.h"

namespace {

std::string DistPath(const std::string& name) { return std::string(VOLTARI_SOURCE_DIR) + "/dist/" + name; }

// The lines of a shipped file without their CR LF.
std::vector<std::string> Lines(const std::string& name) {
  const std::string bytes = ReadFile(DistPath(name));
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  return lines;
}

std::string Replaced(std::string text, const std::string& find, const std::string& with) {
  ReplaceAll(text, find, with);
  return text;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

TEST(ShippedFiles, EveryLineEndsInCrLf) {
  struct Case {
    const char* file;
    size_t lines;  // 0: any number
  };
  const Case cases[] = {
      {"BRISTOK.TXT", 90}, {"VOLTARI.SCR", 20}, {"DOOR.CFG", 5}, {"DOOR32.CFG", 5}, {"VOLTARI.HLP", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ReadFile(DistPath(c.file));
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') {
        EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at byte " << i;
      }
      if (bytes[i] == '\r') {
        EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at byte " << i;
      }
    }
    if (c.lines != 0) {
      EXPECT_EQ(Lines(c.file).size(), c.lines);
    }
  }
}

// Every line of the library text file that the door reads (the door's own list), with the
// placeholders the door fills in; a missing placeholder loses the value, one on a line without
// an operand shows raw.
TEST(LibraryText, EveryLineTheDoorReadsIsFilledWithItsOperands) {
  const std::vector<std::string> text = Lines("BRISTOK.TXT");
  ASSERT_EQ(text.size(), static_cast<size_t>(kTextLastError));
  for (const LibraryTextUse& use : kLibraryTextUses) {
    const std::string& t = text[use.line - 1];
    SCOPED_TRACE("line " + std::to_string(use.line) + ": " + t);
    EXPECT_FALSE(t.empty());
    bool takesOpText = false;
    for (std::string_view op : use.placeholders) {
      if (op.empty()) continue;
      takesOpText = takesOpText || op == "@OPTEXT@";
      EXPECT_NE(t.find(op), std::string::npos) << op;
    }
    if (!takesOpText) {
      EXPECT_EQ(t.find("@OPTEXT@"), std::string::npos);
    }
    if (use.line >= kTextColorTitle && use.line <= kTextColorFoot) {
      // The score screen takes the colour from the last two characters of the line.
      ASSERT_EQ(t.size(), 4u);
      EXPECT_EQ(t.substr(0, 2), "@X");
      EXPECT_TRUE(IsHex(t[2]) && IsHex(t[3]));
    }
    if (use.line == kTextAnsiQuestion || use.line == kTextScoreQuestion) {
      // A bracket in the last place is not highlighted, and the answer needs room after it.
      ASSERT_GE(t.size(), 2u);
      EXPECT_EQ(t.substr(t.size() - 2), ") ");
    }
  }
}

TEST(LibraryText, ClosingLinesShareOneScreenLineForATypicalBbsName) {
  const std::vector<std::string> text = Lines("BRISTOK.TXT");
  ASSERT_EQ(text.size(), 90u);
  const std::string a = Replaced(text[26], "@OPTEXT@", "The Haldren BBS");
  const std::string b = Replaced(text[27], "@OPTEXT@", text[0]);
  EXPECT_LE(a.size() + b.size(), 73u) << a << b;
}

TEST(LibraryText, ErrorDescriptionsFollowTheCodeList) {
  struct Case {
    int16_t code;
    int line;
    const char* meaning;
  };
  const Case cases[] = {
      {1, 36, ""},
      {5, 40, "Illegal function call"},
      {14, 49, "Out of string space"},
      {16, 50, ""},
      {53, 69, "File not found"},
      {57, 73, "Device I/O error"},
      {61, 76, "Disk full"},
      {62, 77, "Input past end of file"},
      {68, 81, "Device unavailable"},
      {70, 83, "Permission denied"},
      {76, 89, "Path not found"},
      {15, 90, ""},
  };
  const std::vector<std::string> text = Lines("BRISTOK.TXT");
  ASSERT_EQ(text.size(), 90u);
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    EXPECT_EQ(36 + ErrorCodeIndex(c.code), c.line);
    EXPECT_NE(text[c.line - 1].find(c.meaning), std::string::npos) << text[c.line - 1];
  }
}

TEST(ScoreFile, LoadsAsAnEmptyTableThatNamesBothBulletins) {
  const std::vector<std::string> lines = Lines("VOLTARI.SCR");
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ','), 7);

  FreshSession();
  LoadScores(DistPath("VOLTARI.SCR"));
  EXPECT_EQ(scores.onePerCaller, 1);
  EXPECT_EQ(scores.scoreCount, 0);
  EXPECT_FALSE(scores.plainBulletinPath.empty());
  EXPECT_FALSE(scores.colorBulletinPath.empty());
  EXPECT_NE(scores.plainBulletinPath, scores.colorBulletinPath);
  EXPECT_FALSE(scores.leaderLine.empty());
}

// A caller whose name matched a placeholder would have the game written into a placeholder
// row; the door only ever holds names in capitals or in proper case, so a placeholder name
// that is neither can never be matched.
TEST(ScoreFile, PlaceholderNamesCannotBeACallersName) {
  const std::vector<std::string> lines = Lines("VOLTARI.SCR");
  const std::vector<std::string> text = Lines("BRISTOK.TXT");
  ASSERT_EQ(lines.size(), 20u);
  ASSERT_EQ(text.size(), 90u);
  std::vector<std::string> names = {text[1], ExtractFieldText(lines[3], ",", 2)};
  for (int line = 8; line <= 19; ++line) names.push_back(ExtractFieldText(lines[line - 1], ",", 2));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_NE(UpperCase(name), name);
    EXPECT_NE(ProperCase(name), name);
  }
}

// What the pager makes of each help line: macros filled in, short codes made long, the
// centring marker taken out. Whatever "@" is left must open a colour code, or the caller
// sees a code the sysop meant as text.
TEST(HelpFile, LinesFitEightyColumnsAndHoldOnlyIntendedCodes) {
  FreshSession();
  door.bbsName = "The Haldren BBS";
  door.sysopName = "Haldren Sysop";
  door.callerName = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const std::vector<std::string> lines = Lines("VOLTARI.HLP");
  ASSERT_FALSE(lines.empty());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + line);
    if (line.find('@') != std::string::npos) {
      ReplaceAll(line, "@CLS@", "");
      DoorMacros(line);
      DoorExpandShortCodes(line);
      ReplaceAll(line, "@CENTER@", "");
    }
    size_t codes = 0;
    for (size_t at = line.find('@'); at != std::string::npos; at = line.find('@', at + 1)) {
      if (!(at + 3 < line.size() && line[at + 1] == 'X' && IsHex(line[at + 2]) && IsHex(line[at + 3]))) {
        ADD_FAILURE() << "stray @ at column " << at + 1;
        break;
      }
      ++codes;
    }
    EXPECT_LE(line.size() - 4 * codes, 80u);
  }
}

// The caller must page through the whole file before leaving it, so every line costs keys:
// it holds what a caller needs and fits three pages of 23 lines. The sysop's side (the
// file's codes, the door's files) is in the sysop's guide and the manual page.
TEST(HelpFile, FitsThreePagesAndSpeaksToCallersOnly) {
  const std::vector<std::string> lines = Lines("VOLTARI.HLP");
  EXPECT_LE(lines.size(), 3u * 23u);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    for (const char* sysopWord : {"SYSOP", "BRISTOK", "VOLTARI.SCR", "DOOR.CFG", "VOLTARI.HLP", "code page"}) {
      EXPECT_EQ(line.find(sysopWord), std::string::npos) << sysopWord;
    }
  }
}

// The sample a sysop starts the door with by hand: a remote caller on port 1 with ANSI, Tess
// Tester, whose handle on the BBS (line 36) is the name the door goes by.
TEST(SampleDropFile, ReadsAsARemoteAnsiCallerOnNodeOne) {
  FreshSession();
  door.dropFilePath = DistPath("examples/DOOR.SYS");
  ReadDropFile();
  EXPECT_EQ(door.comPort, 1);
  EXPECT_EQ(door.nodeNumber, 1);
  EXPECT_EQ(door.callerName, "Tess");
  EXPECT_EQ(door.timeAllowedSecs, 3600);
  EXPECT_EQ(door.ansiEnabled, 1);
  const std::string bytes = ReadFile(DistPath("examples/DOOR.SYS"));
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 52);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 52);
}

TEST(DoorConfig, FiveLinesWithAPerNodeDropFile) {
  const std::vector<std::string> lines = Lines("DOOR.CFG");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find("%NODE%"), std::string::npos);
  EXPECT_FALSE(lines[1].empty());
  EXPECT_FALSE(lines[2].empty());
}

// The socket doors' start script names DOOR32.CFG: the same five lines, line 1 naming the node's
// DOOR32.SYS.
TEST(DoorConfig, Door32CfgIsDoorCfgForTheNodesDoor32Sys) {
  const std::vector<std::string> door32 = Lines("DOOR32.CFG");
  const std::vector<std::string> door = Lines("DOOR.CFG");
  ASSERT_EQ(door32.size(), 5u);
  EXPECT_TRUE(door32[0].ends_with("%NODE%/DOOR32.SYS")) << door32[0];
  EXPECT_EQ(door32[0].substr(0, door32[0].rfind('/')), door[0].substr(0, door[0].rfind('/')));
  EXPECT_EQ(std::vector<std::string>(door32.begin() + 1, door32.end()),
            std::vector<std::string>(door.begin() + 1, door.end()));
  EXPECT_NE(ReadFile(DistPath("start32.in")).find(" DOOR32.CFG "), std::string::npos);
}

}  // namespace
