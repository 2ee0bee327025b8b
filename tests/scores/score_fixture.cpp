/*
 * Turns a spec into score file lines on disk, points the session's globals at them, and plays a
 * remote caller from a second thread. ScoreFolder sets up the session but writes no score file
 * until Write is called. ScriptedCaller types answers as prompts arrive, until Finish stops it.
 */
#include "score_fixture.h"

#include <poll.h>
#include <unistd.h>

#include "door/session.h"
#include "platform/clock.h"
#include "scores/scoretable.h"
#include "util/strutil.h"

std::vector<std::string> ScoreFileLines(const ScoreFileSpec& layout) {
  std::string header = layout.header;
  // Two entries with onePerCaller 1 give " 1,-1, 0, 0, 2, 0, 30,A".
  if (header.empty()) {
    header = NumberText(layout.onePerCaller) + ",-1, 0, 0," + NumberText(static_cast<int64_t>(layout.entries.size())) +
             ", 0, 30,A";
  }
  std::vector<std::string> lines = {header,        layout.plainBulletin, layout.colorBulletin,
                                    layout.leader, "VOLTARI LEADERS",    "Best twelve",
                                    "Lowest wins"};
  // Seven lines come before the table, so entry i sits at index 7 + i and the closing text at
  // index 19.
  for (size_t i = 0; i < 12; ++i) lines.push_back(i < layout.entries.size() ? layout.entries[i] : kPlaceholder);
  lines.push_back("See you soon");
  if (layout.ansiBulletin) lines.push_back(*layout.ansiBulletin);
  return lines;
}

ScoreFolder::ScoreFolder() {
  FreshSession();
  WriteTestLibraryText(dir.path);
  door.textFilePath = dir / "BRISTOK.TXT";
  door.gameBaseName = "VOLTARI";
  scores.scoreFileName = dir / "VOLTARI.SCR";
  scores.scoreRecordTemplate = std::string("0,") + TestLibraryLines()[1] + ",0,0,,,1,,0,01-01-1980";
  scores.scoreOrder = -1;
  scores.scoreMode = 1;
  door.startSecs = SteadyClockSeconds();
  door.lastKeySecs = SteadyClockSeconds();
  scorePath = scores.scoreFileName;
}

void ScoreFolder::Write(const ScoreFileSpec& layout) const { WriteFile(scorePath, CrLfLines(ScoreFileLines(layout))); }

std::vector<std::string> ScoreFolder::Lines() const { return SplitCrLf(ReadFile(scorePath)); }

// listener_ is declared last, so the other members exist before its thread starts using them.
ScriptedCaller::ScriptedCaller(CallerScript script) : script_(std::move(script)), listener_([this] { Listen(); }) {}

ScriptedCaller::~ScriptedCaller() { Finish(); }

std::string ScriptedCaller::Finish() {
  stop_ = true;
  // The join must come before received_ is read, since no lock guards it; joinable() lets the
  // destructor call this again.
  if (listener_.joinable()) listener_.join();
  return received_;
}

// The door throws away keys typed before it starts waiting (DoorInput flushes after its
// prompt), so an answer can be lost; when the door has stayed quiet after an answer, the
// answer is typed again.
void ScriptedCaller::Listen() {
  size_t step = 0;
  size_t searchFrom = 0;
  int quietPolls = 0;
  char buf[4096];
  for (;;) {
    pollfd p{line.fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) {
      // stop_ is checked just on a quiet poll, so bytes already waiting are read first.
      if (stop_) return;
      // Ten quiet polls of 20 ms make about 200 ms before the last answer is repeated.
      if (step > 0 && ++quietPolls == 10) {
        line.Type(script_[step - 1].second);
        quietPolls = 0;
      }
      continue;
    }
    ssize_t n = read(line.fd, buf, sizeof buf);
    if (n <= 0) return;
    quietPolls = 0;
    received_.append(buf, static_cast<size_t>(n));
    while (step < script_.size()) {
      size_t at = received_.find(script_[step].first, searchFrom);
      if (at == std::string::npos) break;
      // Searching on past the match makes a repeated prompt need a new arrival.
      searchFrom = at + script_[step].first.size();
      line.Type(script_[step].second);
      ++step;
    }
  }
}
