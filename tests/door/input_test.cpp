#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <thread>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door_line.h"

namespace {

// What the caller saw of one DoorInput: the prompt part and what followed once the editor
// was waiting for keys.
struct InputRun {
  std::string answer;
  std::string prompt;
  std::string afterPrompt;
};

// Reads from the caller's side until `stream` ends with `end`.
void ReadUntil(int fd, std::string& stream, std::string_view end) {
  char buf[512];
  while (stream.size() < end.size() || stream.compare(stream.size() - end.size(), end.size(), end) != 0) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    stream.append(buf, static_cast<size_t>(n));
  }
}

// Runs DoorInput while the caller types `keys`. Keys typed before the editor waits are
// thrown away by its flush, so the caller first probes with backspaces, which ring the bell
// only once the editor waits on an empty answer, and types the keys after the first bell.
// After DoorInput the door prints a marker so the caller knows where the stream ends.
InputRun RunInput(
    CallerLine& line, std::string_view prompt, std::string keys,
    std::string (*ask)(std::string_view) = [](std::string_view p) { return DoorInput(p); }) {
  InputRun run;
  const int fd = line.fd;
  std::thread caller([fd, keys, &run] {
    std::string stream;
    char buf[512];
    for (int probes = 0; stream.find('\a') == std::string::npos && probes < 500; ++probes) {
      const char bs = '\b';
      if (write(fd, &bs, 1) != 1) return;
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, 10) > 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        stream.append(buf, static_cast<size_t>(n));
      }
    }
    size_t bell = stream.find('\a');
    if (bell == std::string::npos) return;
    run.prompt = stream.substr(0, bell);
    if (!keys.empty() && write(fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return;
    std::string rest = stream.substr(bell);
    ReadUntil(fd, rest, "<END>\r\n");
    // Later probes may still have rung; they all come before the first typed key.
    size_t first = rest.find_first_not_of('\a');
    run.afterPrompt = first == std::string::npos ? "" : rest.substr(first);
  });
  run.answer = ask(prompt);
  DoorPrint("<END>");
  caller.join();
  return run;
}

class InputTest : public DoorLineTest {
 protected:
  void FreshLine() override {
    DoorLineTest::FreshLine();
    door.soundEnabled = 1;
    door.soundOption = -1;
    DoorColor(7, 0);
    DoorPrint(";");
    Received();
  }
};

constexpr const char* kCyan = "\x1b[0;1;36;40m";
constexpr const char* kGrey = "\x1b[0;37;40m";

struct InputCase {
  const char* name;
  const char* prompt;
  int16_t maxLen;
  int16_t caseMode;
  const char* keys;
  const char* answer;
  std::string afterPrompt;
};

TEST_F(InputTest, EchoEditingAndLimit) {
  const std::string end = "<END>\r\n";
  const InputCase cases[] = {
      {"one key answer", "Play again? ", 1, 1, "n\r", "N", std::string(kCyan) + "N" + kGrey + "\r\n" + end},
      {"key over the limit rings", "Play again? ", 1, 1, "no\r", "N",
       std::string(kCyan) + "N\a" + kGrey + "\r\n" + end},
      {"enter at once", "Play again? ", 1, 1, "\r", "", std::string(kGrey) + "\r\n" + end},
      {"backspace rubs out", "Name? ", 0, 1, "ab\b\r", "A", std::string(kCyan) + "AB\b \b" + kGrey + "\r\n" + end},
      {"escape is ignored", "Name? ", 0, 1,
       "a\x1b"
       "b\r",
       "AB", std::string(kCyan) + "AB" + kGrey + "\r\n" + end},
      {"typed semicolon", "Name? ", 0, 1, ";\r", ";", std::string(kCyan) + ";" + kGrey + "\r\n" + end},
      {"as typed", "Name? ", 0, 0, "aB\r", "aB", std::string(kCyan) + "aB" + kGrey + "\r\n" + end},
      {"lower case", "Name? ", 0, -1, "aB\r", "ab", std::string(kCyan) + "ab" + kGrey + "\r\n" + end},
      {"no line break after a prompt ending in ;", "Name? ;", 0, 1, "x\r", "X", std::string(kCyan) + "X" + kGrey + end},
      {"backspace at the limit frees room", "Play again? ", 1, 1, "y\bn\r", "N",
       std::string(kCyan) + "Y\b \bN" + kGrey + "\r\n" + end},
  };
  for (const auto& c : cases) {
    FreshLine();
    door.inputMaxLen = c.maxLen;
    door.keyCaseMode = c.caseMode;
    InputRun run = RunInput(*line, c.prompt, c.keys);
    EXPECT_EQ(run.answer, c.answer) << c.name;
    EXPECT_EQ(run.afterPrompt, c.afterPrompt) << c.name;
    std::string shownPrompt = c.prompt;
    if (shownPrompt.back() == ';') shownPrompt.pop_back();
    EXPECT_EQ(run.prompt, shownPrompt) << c.name;
    EXPECT_EQ(door.inputMaxLen, 0) << c.name;
    EXPECT_EQ(door.keyCaseMode, 1) << c.name;
    EXPECT_EQ(door.lineInputActive, 0) << c.name;
  }
}

TEST_F(InputTest, AnswerShowsAfterThePromptLocally) {
  door.inputMaxLen = 1;
  InputRun run = RunInput(*line, "Do you want to play again (Y/n) ", "n\r");
  EXPECT_EQ(run.answer, "N");
  EXPECT_EQ(Row(1), "Do you want to play again (Y/n) N");
  EXPECT_EQ(Row(2), "<END>");
}

TEST_F(InputTest, TypeAheadIsDiscarded) {
  line->Type("zz\r");
  InputRun run = RunInput(*line, "Quit? ", "q\r");
  EXPECT_EQ(run.answer, "Q");
}

TEST_F(InputTest, ColourAfterwardsIsTheForegroundBeforeOnTheCurrentBackground) {
  DoorColor(14, 1);
  InputRun run = RunInput(*line, "Name? ", "a\r");
  EXPECT_EQ(run.answer, "A");
  EXPECT_EQ(door.currentFg, 14);
  EXPECT_EQ(door.currentBg, 1);
}

// A one-key question takes one key whatever the limit was, centres and highlights its prompt as
// asked, and leaves the limit at none.
TEST_F(InputTest, AOneKeyQuestionTakesOneKeyWithItsPromptAsAsked) {
  door.inputMaxLen = 5;
  InputRun run = RunInput(*line, "Quit (y/N) ", "yes\r",
                          [](std::string_view p) { return DoorAskKey(p, {.centre = true, .highlight = true}); });
  EXPECT_EQ(run.answer, "Y");
  EXPECT_EQ(run.prompt, std::string(35, ' ') + "Quit \x1b[0;1;37;40m(\x1b[0;1;32;40my\x1b[0;1;37;40m/\x1b[0;1;36;40mN" +
                            "\x1b[0;1;37;40m)" + kGrey + " ");
  EXPECT_EQ(run.afterPrompt, std::string(kCyan) + "Y\a\a" + kGrey + "\r\n<END>\r\n");
  EXPECT_EQ(door.inputMaxLen, 0);
  EXPECT_EQ(door.centerFlag, 0);
  EXPECT_EQ(door.atCodeFlag, 0);
}

}  // namespace
