#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "door/keys.h"
#include "door/output.h"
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
      {"small letter", "q", "Q"},
      {"capital", "Q", "Q"},
      {"digit", "6", "6"},
      {"blank", " ", " "},
      {"tilde", "~", "~"},
      {"backspace", "\b", "\b"},
      {"enter", "\r", "\r"},
      {"DEL is backspace", "\x7f", "\b"},
      {"line feed is Enter", "\n", "\r"},
      {"tab", "\t", ""},
      {"NUL", std::string(1, '\0'), ""},
      {"byte 128", "\x80", ""},
      {"byte 255", "\xff", ""},
  };
  for (const auto& c : cases) {
    FreshLine();
    line->Type(c.typed);
    EXPECT_EQ(DoorGetKey(), c.key) << c.name;
    EXPECT_EQ(DoorGetKey(), "") << c.name;
  }
}

// The local key comes first although both are waiting, and the caller's byte is kept for the next
// poll.
TEST_F(KeysTest, LocalKeyWinsOverTheLine) {
  LocalKeyPush("a");
  line->Type("b");
  EXPECT_EQ(DoorGetKey(), "A");
  EXPECT_EQ(DoorGetKey(), "B");
  EXPECT_EQ(DoorGetKey(), "");
}

TEST_F(KeysTest, ExtendedLocalKeysTypeTheirKeypadDigitOrAreDropped) {
  struct Case {
    const char* name;
    uint8_t scan;
    // The same scan code is tried in both modes, because line input drops the arrows as digits and
    // accepts only Delete, as a backspace.
    std::string outside;  // the key outside line input
    std::string inLine;   // the key while a line is typed
  };
  const Case cases[] = {
      {"up", 0x48, "8", ""},      {"down", 0x50, "2", ""},      {"left", 0x4B, "4", ""}, {"right", 0x4D, "6", ""},
      {"page up", 0x49, "9", ""}, {"page down", 0x51, "3", ""}, {"home", 0x47, "7", ""}, {"end", 0x4F, "1", ""},
      {"delete", 0x53, "", "\b"}, {"insert", 0x52, "", ""},     {"F1", 0x3B, "", ""},    {"F9", 0x43, "", ""},
  };
  for (const auto& c : cases) {
    // An extended local key is a NUL followed by its scan code. The cast is needed because braces
    // refuse a narrowing from uint8_t to char.
    const std::string key{'\0', static_cast<char>(c.scan)};
    door.lineInputActive = 0;
    LocalKeyPush(key);
    EXPECT_EQ(DoorGetKey(), c.outside) << c.name;
    door.lineInputActive = 1;
    LocalKeyPush(key);
    EXPECT_EQ(DoorGetKey(), c.inLine) << c.name;
  }
  door.lineInputActive = 0;
}

// Keys as a VT terminal sends them: each escape sequence is one key or none, never bytes of
// its own; the bytes behind it are keys as typed.
TEST_F(KeysTest, CallerSequencesAreReadWhole) {
  struct Case {
    const char* name;
    std::string typed;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"up and down, normal mode", "\x1b[A\x1b[B", {"8", "2"}},
      {"left and right, application mode", "\x1bOD\x1bOC", {"4", "6"}},
      {"page keys", "\x1b[5~\x1b[6~", {"9", "3"}},
      {"home and end both ways", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH\x1bOF", {"7", "1", "7", "1", "7", "1"}},
      {"keypad in application mode", "\x1bOp\x1bOy\x1bOM", {"0", "9", "\r"}},
      {"delete outside line input is nothing", "\x1b[3~y", {"Y"}},
      {"a cursor report is nothing", "\x1b[12;40Ry", {"Y"}},
      {"an unknown sequence is nothing", "\x1b[200~\x1b[?1;2c\x1bOZy", {"Y"}},
      {"ESC then a letter: the ESC key, then the letter", "\x1bq", {"\x1b", "Q"}},
      {"CR LF is one Enter", "\r\ny", {"\r", "Y"}},
      {"CR NUL is one Enter", std::string("\r\0y", 3), {"\r", "Y"}},
      {"LF alone is Enter", "\n\n", {"\r", "\r"}},
  };
  for (const auto& c : cases) {
    FreshLine();
    line->Type(c.typed);
    std::vector<std::string> got;
    for (int i = 0; i < 40; ++i) {
      const std::string k = DoorGetKey();
      if (!k.empty()) got.push_back(k);
    }
    EXPECT_EQ(got, c.keys) << c.name;
  }
}

TEST_F(KeysTest, ASequenceSplitAcrossReadsIsStillOneKey) {
  line->Type("\x1b[");
  // The unfinished start must be held back, not handed out as an ESC key and a bracket.
  EXPECT_EQ(DoorGetKey(), "");
  line->Type("6~");
  std::string key;
  // The limit of 100 polls lets a lost sequence fail the test instead of hanging it.
  for (int i = 0; i < 100 && key.empty(); ++i) key = DoorGetKey();
  EXPECT_EQ(key, "3");
  EXPECT_EQ(DoorGetKey(), "");
}

TEST_F(KeysTest, ALoneEscIsTheEscKeyAfterAShortWaitThatNoOtherKeyPays) {
  line->Type("a");
  EXPECT_EQ(DoorGetKey(), "A");  // the first poll after the byte arrived: no wait at all
  line->Type("\x1b");
  // Taken before the first poll that can see the ESC, so the measured time covers the whole wait.
  // The loop gives up after two seconds.
  const double typed = SteadySeconds();
  std::string key;
  while (key.empty() && SteadySeconds() - typed < 2) key = DoorGetKey();
  const double waited = SteadySeconds() - typed;
  EXPECT_EQ(key, "\x1b");
  EXPECT_GE(waited, kEscapeWaitSeconds);
  EXPECT_EQ(DoorGetKey(), "");
}

TEST_F(KeysTest, CaseModeLastsOneCallOutsideLineInput) {
  struct Case {
    int16_t mode;
    const char* typed;
    const char* key;
  };
  const Case cases[] = {{0, "q", "q"}, {0, "Q", "Q"}, {-1, "Q", "q"}, {-1, "7", "7"}, {1, "q", "Q"}};
  for (const auto& c : cases) {
    FreshLine();
    line->Type(c.typed);
    line->Type(c.typed);
    door.keyCaseMode = c.mode;
    EXPECT_EQ(DoorGetKey(), c.key);
    EXPECT_EQ(door.keyCaseMode, 1);
    // The second key comes in the default case.
    std::string upper = c.typed;
    if (upper[0] >= 'a' && upper[0] <= 'z') upper[0] = static_cast<char>(upper[0] - 32);
    EXPECT_EQ(DoorGetKey(), upper);
  }
}

// The mode belongs to the call, not to the key, so an empty poll uses it up too.
TEST_F(KeysTest, CaseModeResetsEvenWithoutAKey) {
  door.keyCaseMode = 0;
  EXPECT_EQ(DoorGetKey(), "");
  EXPECT_EQ(door.keyCaseMode, 1);
}

// While a line is being typed the mode must outlast each key, or "b" would come back as "B".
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
  // A key that types no character goes too, and so do the keys behind it.
  line->Type("\x1bOPq\x1b[2~w");
  DoorFlushKeys();
  EXPECT_EQ(DoorGetKey(), "");
  EXPECT_FALSE(DoorKeyPressed());
}

// Every key read whole counts as pressed, those that give no character too; a terminal's report
// and a string do not.
TEST_F(KeysTest, KeysPressedEvenWithoutACharacter) {
  struct Case {
    const char* name;
    std::string typed;
    bool pressed;
  };
  const Case cases[] = {
      {"F1", "\x1bOP", true},
      {"Insert", "\x1b[2~", true},
      {"ANSI-BBS Insert", "\x1b[@", true},
      {"F13", "\x1b[25~", true},
      {"8-bit CSI F5",
       "\x9b"
       "15~",
       true},
      {"a UTF-8 letter", "\xc5\x9b", true},
      {"a cursor report", "\x1b[3;4R", false},
      {"an OSC answer", "\x1b]11;rgb:0/0/0\x07", false},
      {"a paste marker", "\x1b[200~", false},
  };
  for (const Case& c : cases) {
    FreshLine();
    line->Type(c.typed);
    bool pressed = false;
    for (int i = 0; i < 5; ++i) {
      const std::string key = DoorGetKey();
      EXPECT_EQ(key, "") << c.name;
      pressed = pressed || DoorKeyPressed();
    }
    EXPECT_EQ(pressed, c.pressed) << c.name;
  }
}

// [SECTION] The door ends inside the poll

TEST_F(KeysTest, SysopExitKeysEndTheDoor) {
  const std::string keys[] = {std::string("\0\x42", 2), std::string("\0\x23", 2), std::string("\0\x2D", 2)};
  for (const auto& k : keys) {
    FreshLine();
    LocalKeyPush(k);
    EXPECT_GE(RunUntilExit([] { DoorGetKey(); }), 0) << static_cast<int>(k[1]);
  }
}

TEST_F(KeysTest, HangUpEndsTheDoor) {
  line->Type("q");
  line->HangUp();
  EXPECT_GE(RunUntilExit([] {
              // Several polls, so that the "q" already waiting may be returned before the lost
              // carrier is noticed.
              for (int i = 0; i < 10; ++i) DoorGetKey();
            }),
            0);
}

TEST_F(KeysTest, NoCarrierTestInALocalSession) {
  // Port 0 makes the session local, where a dead line must not end the door.
  door.comPort = 0;
  line->HangUp();
  EXPECT_EQ(RunUntilExit([] { DoorGetKey(); }), -1);
}

// [SECTION] Idle time-out

TEST_F(KeysTest, IdleTimeOutAfter300Seconds) {
  // This empty poll starts the idle count; the clock is then moved by hand, so 300 - 299 leaves 1
  // second.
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
  // A key only clears the stamp. The next empty poll takes a new one, here 299 seconds after the
  // noon start: 43200 + 299 = 43499.
  EXPECT_EQ(door.idleStampTaken, 0);
  EXPECT_EQ(DoorGetKey(), "");
  EXPECT_EQ(door.lastKeySecs, 12 * 3600 + 299);
  ClockAdvance(299);
  EXPECT_EQ(RunUntilExit([] { DoorGetKey(); }), -1);
  // 300 seconds after the new stamp, though 599 after the first.
  ClockAdvance(1);
  EXPECT_GE(RunUntilExit([] { DoorGetKey(); }), 0);
}

TEST_F(KeysTest, KeyInTheCallThatReachesTheLimitDoesNotSaveTheSession) {
  EXPECT_EQ(DoorGetKey(), "");
  ClockAdvance(300);
  // The key is on the line before the poll, but reaching the limit still decides.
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
    // After a key the line is read again once a wait has seen it ready: by the second poll.
    std::string key = DoorGetKey();
    if (key.empty()) key = DoorGetKey();
    ASSERT_EQ(key, "6");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(DoorGetKey(), "");
    emptyPolls += std::chrono::steady_clock::now() - start;
  }
  EXPECT_LT(emptyPolls.count(), 0.15);
}

// A wait that runs its whole time lets the next poll skip its read; a key typed just after such a
// wait must still come, at the latest from the poll after (whose wait returns at once).
TEST_F(KeysTest, AKeyTypedRightAfterAWholeWaitIsNotLost) {
  ClockUseReal();
  door.startSecs = SteadyClockSeconds();
  door.lastKeySecs = door.startSecs;
  door.multitaskerPresent = 1;
  for (int round = 0; round < 3; ++round) {
    // Empty polls until a wait has run whole (to the next change of the second at most).
    for (int i = 0; i < 2; ++i) ASSERT_EQ(DoorGetKey(), "");
    line->Type("6");
    std::string key;
    for (int poll = 0; poll < 2 && key.empty(); ++poll) key = DoorGetKey();
    EXPECT_EQ(key, "6") << "round " << round;
    EXPECT_EQ(DoorGetKey(), "");
  }
}

// [SECTION] Bell

TEST_F(KeysTest, BellToTheCallerOnlyWhenSoundIsEnabled) {
  struct Case {
    int16_t soundOption, soundEnabled;
    const char* sent;
  };
  const Case cases[] = {{-1, 1, "\a"}, {1, 1, "\a"}, {1, 0, ""}, {-1, 0, ""}, {0, 0, ""}};
  for (const auto& c : cases) {
    FreshLine();
    door.soundOption = c.soundOption;
    door.soundEnabled = c.soundEnabled;
    DoorBeep();
    EXPECT_EQ(Received(), c.sent) << c.soundOption << "/" << c.soundEnabled;
  }
}

}  // namespace
