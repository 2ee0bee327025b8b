// UTF-8 detection over a real line: scripted terminals that answer the cursor position
// requests as a UTF-8 terminal does, as a CP437 one does, or never; plain-text callers and
// sessions without the word get no probe at all.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "door/detect.h"
#include "door/keys.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "startup_fixture.h"

namespace {

const std::string kProbe = "\r\x1b[c\x1b[6n\xC3\xA9\x1b[6n";
const std::string kErase = "\r\x1b[K";

enum class Answers { Utf8, Cp437, Never, Garbled, VtLatin1, CTerm, Utf8Vt };

// A terminal on the caller's side: keeps its cursor column from what it receives (one column
// per character, counted as UTF-8 or as one byte each) and answers ESC[6n with a report; the
// VT ones answer the device attributes (ESC[c) as xterm does, SyncTERM's as CTerm.
struct ScriptedTerminal {
  ScriptedTerminal(int fd, Answers answers) : fd_(fd), answers_(answers) {
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedTerminal() { Stop(); }
  // Stops the terminal; everything it received.
  std::string Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Answer() {
    std::string report = "\x1b[3;" + std::to_string(col_) + "R";
    if (answers_ == Answers::Never) return;
    // Line noise and a typed key around the reports: none of it may become a key.
    if (answers_ == Answers::Garbled) report = "x\x1b[" + report + "\x1b[99999999;1R";
    (void)!write(fd_, report.data(), report.size());
  }
  void AnswerAttributes() {
    std::string answer;
    if (answers_ == Answers::VtLatin1 || answers_ == Answers::Utf8Vt) answer = "\x1b[?64;1;2;6;9;15;18;21;22c";
    if (answers_ == Answers::CTerm) answer = "\x1b[=67;84;101;114;109;1;315c";
    if (!answer.empty()) (void)!write(fd_, answer.data(), answer.size());
  }
  bool TwoColumns() const {
    return answers_ == Answers::Cp437 || answers_ == Answers::VtLatin1 || answers_ == Answers::CTerm;
  }
  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == '\r') {
        col_ = 1;
      } else if (b == 0x1b && bytes.compare(i, 3, "\x1b[c") == 0) {
        AnswerAttributes();
        i += 2;
      } else if (b == 0x1b && bytes.compare(i, 4, "\x1b[6n") == 0) {
        Answer();
        i += 3;
      } else if (b == 0x1b && bytes.compare(i, 3, "\x1b[K") == 0) {
        i += 2;
      } else if (TwoColumns() || (b & 0xC0) != 0x80) {
        ++col_;  // a CP437 terminal moves for every byte, a UTF-8 one for every lead byte
      }
    }
  }
  void Run() {
    std::string pending;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buf[512];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      const std::string got(buf, static_cast<size_t>(n));
      received_ += got;
      // Sequences may arrive split: the whole probe is fed once it is complete.
      pending += got;
      if (pending.find("\x1b[6n") != std::string::npos || pending.find("\x1b[K") != std::string::npos) {
        Feed(pending);
        pending.clear();
      }
    }
  }

  int fd_;
  Answers answers_;
  int col_ = 1;
  std::atomic<bool> stop_{false};
  std::string received_;
  std::thread thread_;
};

// The fresh session comes first, as a base: it closes any line, so the caller's comes after it.
struct FreshGame {
  FreshGame() { FreshGameSession(); }
};

struct DetectSession : FreshGame {
  DetectSession() {
    door.comPort = 1;
    door.ansiEnabled = 1;
    door.detectUtf8 = 1;
    door.startSecs = ClockSeconds();
  }
  CallerLine caller;
};

TEST(DetectUtf8, TheTerminalsAnswerDecidesForThisCaller) {
  struct Case {
    const char* terminal;
    Answers answers;
    int16_t utf8Before;  // the node's setting (UTF8 word) before the probe
    int16_t utf8After;
    int16_t vtBefore = 0;  // the node's setting (VT or ASCII word) before the probe
    int16_t vtAfter = 0;
  };
  const std::vector<Case> cases = {
      {"a UTF-8 terminal: one column", Answers::Utf8, 0, 1},
      {"a CP437 terminal: two columns", Answers::Cp437, 0, 0},
      {"a CP437 terminal on a node set to UTF8", Answers::Cp437, 1, 0},
      {"a terminal that never answers", Answers::Never, 1, 0},
      {"a UTF-8 terminal among line noise", Answers::Garbled, 0, 1},
      {"a Latin-1 VT terminal: two columns and a VT answer", Answers::VtLatin1, 0, 0, 0, kVtDecLines},
      {"a Latin-1 VT terminal on a node set to ASCII", Answers::VtLatin1, 0, 0, kVtAscii, kVtAscii},
      {"SyncTERM: two columns and a CTerm answer", Answers::CTerm, 0, 0, kVtDecLines, 0},
      {"a UTF-8 VT terminal: UTF-8 and its line drawing", Answers::Utf8Vt, 0, 1, kVtDecLines, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    DetectSession s;
    door.utf8Output = c.utf8Before;
    door.vtOutput = c.vtBefore;
    ScriptedTerminal terminal(s.caller.fd, c.answers);
    DoorDetectUtf8();
    EXPECT_EQ(door.utf8Output, c.utf8After);
    EXPECT_EQ(door.vtOutput, c.vtAfter);
    // Nothing of the answer is left to become a key.
    EXPECT_EQ(DoorGetKey(), "");
    // The terminal stops first: its thread and the drain must not read the line at once.
    std::string sent = terminal.Stop();
    sent += s.caller.Drain();
    // The probe, then its erasure: the cursor back in column 1 of a cleared line.
    EXPECT_EQ(sent, kProbe + kErase);
  }
}

TEST(DetectUtf8, NoProbeWithoutTheWordOrForAPlainTextCaller) {
  struct Case {
    const char* who;
    int16_t detect, ansi;
    int16_t utf8Before, utf8After;
  };
  const std::vector<Case> cases = {
      {"no DETECT word: the node's setting stands", 0, 1, 1, 1},
      {"no DETECT word, CP437 node", 0, 1, 0, 0},
      {"a plain-text caller stays CP437 and gets no escape bytes", 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    DetectSession s;
    door.detectUtf8 = c.detect;
    door.ansiEnabled = c.ansi;
    door.utf8Output = c.utf8Before;
    DoorDetectUtf8();
    EXPECT_EQ(door.utf8Output, c.utf8After);
    EXPECT_EQ(s.caller.Drain(), "");
  }
}

TEST(DetectUtf8, VerdictOnTheReports) {
  struct Case {
    int reports;
    int rows[2], cols[2];
    int16_t verdict;
  };
  const std::vector<Case> cases = {
      {2, {3, 3}, {1, 2}, 1},   // one column
      {2, {3, 3}, {1, 3}, 0},   // two columns
      {2, {3, 3}, {1, 1}, 0},   // did not move: no proof of UTF-8
      {2, {3, 4}, {80, 1}, 0},  // wrapped to the next row
      {1, {3, 0}, {1, 0}, 0},   // only the first report came
      {0, {0, 0}, {0, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8Verdict(c.reports, c.rows, c.cols), c.verdict) << c.cols[1];
}

}  // namespace
