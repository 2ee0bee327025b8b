// Two sessions in one process: what the first leaves in the door's libraries does not reach the
// second once the libraries are reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/keys.h"
#include "door/libtext.h"
#include "door/pager.h"
#include "door/services.h"
#include "door/session.h"
#include "door_line.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

using DoorReset = DoorLineTest;

// The library text file the first session opened ahead (and perhaps read) is not the second's:
// that one reads its own file, and every field starts where a new process starts it.
TEST_F(DoorReset, TheNextSessionReadsItsOwnLibraryTextFromItsStartValues) {
  TempDir first;
  TempDir second;
  WriteFile(first / "BRISTOK.TXT", CrLfLines({"first one", "first two"}));
  WriteFile(second / "BRISTOK.TXT", CrLfLines({"second one", "second two"}));
  for (const bool readAhead : {false, true}) {
    SCOPED_TRACE(readAhead ? "lines read" : "opened only");
    door.textFilePath = first / "BRISTOK.TXT";
    ASSERT_TRUE(LibraryTextOpen());
    if (readAhead) {
      EXPECT_EQ(ConfigLine(2), "first two");
    }
    door.callerName = "JOHN SMITH";
    door.warnRow = 24;
    door.crlfText = "\n";
    door.upperColor = "0E";
    door.readDropFile = 0;
    DoorTextReset();
    EXPECT_EQ(door.callerName, "SYSOP");
    EXPECT_EQ(door.warnRow, 0);
    EXPECT_EQ(door.crlfText, "\r\n");
    EXPECT_EQ(door.upperColor, "0B");
    EXPECT_EQ(door.readDropFile, 1);
    door.textFilePath = second / "BRISTOK.TXT";
    EXPECT_EQ(ConfigLine(1), "second one");
    FreshLine();
  }
}

// A key half typed when the first session ended is given up with it: the second session's
// bytes are keys of their own, not the rest of that sequence.
TEST_F(DoorReset, AKeyHalfTypedIsNotFinishedByTheNextSession) {
  line->Type("\x1b[");
  EXPECT_EQ(DoorGetKey(), "");
  FreshLine();
  line->Type("6~");
  std::vector<std::string> keys;
  for (int i = 0; i < 10; ++i) {
    const std::string key = DoorGetKey();
    if (!key.empty()) keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"6", "~"}));
}

// What the start-up leaves open and the pager's test knob go with the session too.
TEST_F(DoorReset, TheConfigurationFileClosesAndThePagerKnobGoesOff) {
  WriteFile(dir / "DOOR.CFG", CrLfLines({"DOOR.SYS", "BBS", "SYSOP"}));
  TextOpen(services.configFile, dir / "DOOR.CFG", 1);
  PagerSetTestLineCost(1.0);
  FreshLine();
  EXPECT_EQ(services.configFile.file, nullptr);
  // Two lines indexed at a second each would move the test clock by two.
  WriteFile(dir / "TWO.TXT", CrLfLines({"one", "two"}));
  const int64_t before = SteadyClockSeconds();
  line->Type("Q");
  DoorShowFile(dir / "TWO.TXT");
  EXPECT_EQ(SteadyClockSeconds(), before);
}

}  // namespace
