// Score-file fixtures for the score tests: a fresh session pointed at a temp folder holding
// the test library text and a 20-line score file.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/test_support.h"

// The date the test clock reports (entries written by the tests carry it).
inline constexpr const char* kToday = "01-02-2027";
// The placeholder entry of unused positions ("0," + library text line 2 + ...).
inline constexpr const char* kPlaceholder = "0,Nobody Yet,0,0,,,1,,0,01-01-1980";

// The texts of one score file; entries beyond the given ones hold the placeholder.
struct ScoreFileSpec {
  int16_t onePerCaller = 1;
  std::vector<std::string> entries{};
  std::string plainBulletin{};
  std::string colorBulletin{};
  std::string leader = "2,OLD LEADER,,,,,0,,9,01-01-1995";
  std::string header{};                       // when set, line 1 as written (onePerCaller and the count are ignored)
  std::optional<std::string> ansiBulletin{};  // when set, line 21
};

// The 20 lines of a score file (21 with an ANSI bulletin).
std::vector<std::string> ScoreFileLines(const ScoreFileSpec& layout);

// A fresh session with the library text and the score file in a temp folder.
struct ScoreFolder {
  TempDir dir;
  std::string scorePath;
  ScoreFolder();
  // Writes the score file (CR LF lines).
  void Write(const ScoreFileSpec& layout) const;
  // The lines of the score file as they are on disk (split at CR LF).
  std::vector<std::string> Lines() const;
};

// A caller on a socketpair line who answers prompts: each step waits until its text has
// arrived on the line, then types its keys. Everything received is kept.
using CallerScript = std::vector<std::pair<std::string, std::string>>;
struct ScriptedCaller {
  CallerLine line;
  explicit ScriptedCaller(CallerScript script);
  ~ScriptedCaller();
  // Stops listening once the line has gone quiet and returns every byte received.
  std::string Finish();

 private:
  void Listen();
  CallerScript script_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::thread listener_;
};
