#include <gtest/gtest.h>

#include <chrono>

#include "door/keys.h"
#include "door/session.h"
#include "door_line.h"
#include "platform/clock.h"
#include "platform/keyboard.h"

namespace {

using KeysTest = DoorLineTest;

// [SECTION] Filter and case

TEST_F(KeysTest, CallerBytesAreFilteredAndUpperCased) {
  struct Case {
    const char* name;
    std::string typed;
    std::string key;
  };
  const Case cases[] = {
      {"small letter", "q", "Q"},     {"capital", "Q", "Q"},      {"digit", "6", "6"},
      {"blank", " ", " "},            {"tilde", "~", "~"},        {"backspace", "\b", "\b"},
      {"enter", "\r", "\r"},          {"escape", "\x1b", "\x1b"}, {"delete", "\x7f", ""},
      {"line feed", "\n", ""},        {"tab", "\t", ""},          {"NUL", std::string(1, '\0'), ""},
      {"byte 128", "\x80", ""},       {"byte 255", "\xff", ""},
  };
  for (const auto& c : cases) {
    SetUp();
    line->Type(c.typed);
    EXPECT_EQ(DoorGetKey(), c.key) << c.name;
    EXPECT_EQ(DoorGetKey(), "") << c.name;
    TearDown();
  }
}

TEST_F(KeysTest, LocalKeyWinsOverTheLine) {
  LocalKeyPush("a");
  line->Type("b");
  EXPECT_EQ(DoorGetKey(), "A");
  EXPECT_EQ(DoorGetKey(), "B");
  EXPECT_EQ(DoorGetKey(), "");
}

TEST_F(KeysTest, ExtendedLocalKeysOtherThanTheExitKeysAreDropped) {
  const std::string keys[] = {std::string("\0\x48", 2), std::string("\0\x4B", 2), std::string("\0\x3B", 2),
                              std::string("\0\x43", 2)};
  for (const auto& k : keys) {
    LocalKeyPush(k);
    EXPECT_EQ(DoorGetKey(), "");
  }
}

TEST_F(KeysTest, CaseModeLastsOneCallOutsideLineInput) {
  struct Case {
    int16_t mode;
    const char* typed;
    const char* key;
  };
  const Case cases[] = {{0, "q", "q"}, {0, "Q", "Q"}, {-1, "Q", "q"}, {-1, "7", "7"}, {1, "q", "Q"}};
  for (const auto& c : cases) {
    SetUp();
    line->Type(c.typed);
    line->Type(c.typed);
    door.keyCaseMode = c.mode;
    EXPECT_EQ(DoorGetKey(), c.key);
    EXPECT_EQ(door.keyCaseMode, 1);
    // The second key comes in the default case.
    std::string upper = c.typed;
    if (upper[0] >= 'a' && upper[0] <= 'z') upper[0] = static_cast<char>(upper[0] - 32);
    EXPECT_EQ(DoorGetKey(), upper);
    TearDown();
  }
}

TEST_F(KeysTest, CaseModeResetsEvenWithoutAKey) {
  door.keyCaseMode = 0;
  EXPECT_EQ(DoorGetKey(), "");
  EXPECT_EQ(door.keyCaseMode, 1);
}

TEST_F(KeysTest, CaseModeKeptDuringLineInput) {
  door.lineInputActive = 1;
  door.keyCaseMode = 0;
  line->Type("ab");
  EXPECT_EQ(DoorGetKey(), "a");
  EXPECT_EQ(DoorGetKey(), "b");
  EXPECT_EQ(door.keyCaseMode, 0);
}

TEST_F(KeysTest, FlushDiscardsTypeAhead) {
  line->Type("abc");
  LocalKeyPush("x");
  DoorFlushKeys();
  EXPECT_EQ(DoorGetKey(), "");
}

// [SECTION] The door ends inside the poll

TEST_F(KeysTest, SysopExitKeysEndTheDoor) {
  const std::string keys[] = {std::string("\0\x42", 2), std::string("\0\x23", 2), std::string("\0\x2D", 2)};
  for (const auto& k : keys) {
    SetUp();
    LocalKeyPush(k);
    EXPECT_GE(RunUntilExit([] { DoorGetKey(); }), 0) << static_cast<int>(k[1]);
    TearDown();
  }
}

TEST_F(KeysTest, HangUpEndsTheDoor) {
  line->Type("q");
  line->HangUp();
  EXPECT_GE(RunUntilExit([] {
              for (int i = 0; i < 10; ++i) DoorGetKey();
            }),
            0);
}

TEST_F(KeysTest, NoCarrierTestInALocalSession) {
  door.comPort = 0;
  line->HangUp();
  EXPECT_EQ(RunUntilExit([] { DoorGetKey(); }), -1);
}

// [SECTION] Idle time-out

TEST_F(KeysTest, IdleTimeOutAfter300Seconds) {
  EXPECT_EQ(DoorGetKey(), "");
  ClockAdvance(299);
  EXPECT_EQ(DoorGetKey(), "");
  EXPECT_EQ(door.idleLeftSecs, 1);
  ClockAdvance(1);
  EXPECT_GE(RunUntilExit([] { DoorGetKey(); }), 0);
  EXPECT_NE(Received().find("No key for too long, goodbye."), std::string::npos);
}

TEST_F(KeysTest, KeyAt299SecondsRestartsTheCount) {
  EXPECT_EQ(DoorGetKey(), "");
  ClockAdvance(299);
  line->Type("x");
  EXPECT_EQ(DoorGetKey(), "X");
  EXPECT_EQ(door.idleStampTaken, 0);
  EXPECT_EQ(DoorGetKey(), "");
  EXPECT_EQ(door.lastKeySecs, 12 * 3600 + 299);
  ClockAdvance(299);
  EXPECT_EQ(RunUntilExit([] { DoorGetKey(); }), -1);
  ClockAdvance(1);
  EXPECT_GE(RunUntilExit([] { DoorGetKey(); }), 0);
}

TEST_F(KeysTest, KeyInTheCallThatReachesTheLimitDoesNotSaveTheSession) {
  EXPECT_EQ(DoorGetKey(), "");
  ClockAdvance(300);
  line->Type("x");
  EXPECT_GE(RunUntilExit([] { DoorGetKey(); }), 0);
}

// [SECTION] Giving the time slice away

TEST_F(KeysTest, TheFirstEmptyPollAfterAKeyDoesNotWait) {
  ClockUseReal();
  door.startSecs = SteadyClockSeconds();
  door.lastKeySecs = door.startSecs;
  door.multitaskerPresent = 1;
  // Were the key's own call to take the no-wait release, each empty poll here would wait a
  // millisecond: 300 of them at least 0.3 s.
  std::chrono::duration<double> emptyPolls{0};
  for (int i = 0; i < 300; ++i) {
    line->Type("6");
    ASSERT_EQ(DoorGetKey(), "6");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(DoorGetKey(), "");
    emptyPolls += std::chrono::steady_clock::now() - start;
  }
  EXPECT_LT(emptyPolls.count(), 0.15);
}

// [SECTION] Bell

TEST_F(KeysTest, BellToTheCallerOnlyWhenSoundIsEnabled) {
  struct Case {
    int16_t soundOption, soundEnabled;
    const char* sent;
  };
  const Case cases[] = {{-1, 1, "\a"}, {1, 1, "\a"}, {1, 0, ""}, {-1, 0, ""}, {0, 0, ""}};
  for (const auto& c : cases) {
    SetUp();
    door.soundOption = c.soundOption;
    door.soundEnabled = c.soundEnabled;
    DoorBeep();
    EXPECT_EQ(Received(), c.sent) << c.soundOption << "/" << c.soundEnabled;
    TearDown();
  }
}

}  // namespace
