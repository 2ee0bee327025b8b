// The performance benchmark: how fast a node answers and starts against the cheapest program
// that does the same on the same line, what it costs while it waits, how many bytes it sends,
// how the shared score file and the pager hold up, and what many nodes cost together. Starts
// the real door binary as a BBS does and prints one table: each figure beside its reference
// measured in the same run, and the ratio.
//
//   voltari_bench [--quick] [--only startup|latency|hangup|idle|games|bytes|pager|scores|scale]
//
// The run fails only when a target against a reference of the same run (or a check that no
// byte or score went missing) is missed: the machines this runs on are shared and noisy, so
// absolute times are reported, not judged.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "inprocess.h"
#include "keys.h"
#include "lines.h"
#include "node.h"
#include "scale.h"
#include "table.h"

namespace {

struct Settings {
  bool quick = false;
  double idleSeconds = 30;
  double spinSeconds = 3;
  int idleNodes = 3;
  int startups = 30;
  int keysPerKind = 2000;
  int keysPerBlock = 50;
  int hangups = 5;
  int games = 3;
  int scoreRounds = 5;
  int pagerRuns = 5;
  ScaleSettings scale;
};

Settings QuickSettings() {
  Settings s;
  s.quick = true;
  s.idleSeconds = 8;
  s.spinSeconds = 1;
  s.idleNodes = 2;
  s.startups = 12;
  s.keysPerKind = 600;
  s.hangups = 3;
  s.games = 1;
  s.scoreRounds = 2;
  s.pagerRuns = 3;
  s.scale = QuickScaleSettings();
  return s;
}

void SleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

std::string Us(double v) { return Format("%.0f us", v); }
std::string Ms(double v) { return Format("%.2f ms", v); }

// [SECTION] Timed keys
// Time from writing a key to the first byte of the answer, in microseconds; the whole answer
// is read before the next key, which follows after `gapMs` (the door is asleep by then).
bool TimeKeys(Node& n, int keys, double gapMs, std::vector<double>& us) {
  for (int i = 0; i < keys; ++i) {
    // Right from the centre, back from the right, so the cursor stays on the middle row.
    const size_t lastRight = n.received.rfind(kRightMark);
    const bool right = lastRight == std::string::npos || n.received.rfind(kCentreMark) > lastRight;
    const size_t mark = n.received.size();
    const size_t firstChunk = n.arrivals.size();
    const double sent = Now();
    n.Type(right ? "6" : "4");
    if (!n.ReadSome(2000) || n.received.size() == mark) return false;
    us.push_back((n.arrivals[firstChunk].second - sent) * 1e6);
    if (!n.WaitFor(right ? kRightMark : kCentreMark, 2, mark)) return false;
    SleepSeconds(gapMs / 1000);
  }
  return true;
}

// The door's answer to `key`, read until `end` arrived and the line went quiet.
std::string AnswerTo(Node& n, std::string_view key, std::string_view end) {
  const size_t mark = n.received.size();
  n.Type(key);
  if (!n.WaitFor(end, 5, mark)) return "";
  n.Drain(50);
  return n.received.substr(mark);
}

// [SECTION] Start-up
// Exec to the first byte on the line, the door against the floor writing one byte, started
// in turn on each kind of line.
void MeasureStartup(const Settings& s) {
  Progress("start-up against the floor");
  Installation inst;
  for (LineKind kind : kLineKinds) {
    std::vector<double> door, floor, cxx;
    for (int i = 0; i < s.startups; ++i) {
      Node d;
      StartDoorOnLine(d, kind, inst);
      if (d.ReadSome(10000) && !d.arrivals.empty()) door.push_back((d.arrivals[0].second - d.startedAt) * 1e3);
      d.Stop();
      Node f;
      StartOnLine(f, kind, inst.dir.path, VOLTARI_FLOOR, {"byte", std::to_string(kit::LineFd(kind))});
      if (f.ReadSome(10000) && !f.arrivals.empty()) floor.push_back((f.arrivals[0].second - f.startedAt) * 1e3);
      f.Stop();
      Node x;
      StartOnLine(x, kind, inst.dir.path, VOLTARI_FLOOR_CXX, {"byte", std::to_string(kit::LineFd(kind))});
      if (x.ReadSome(10000) && !x.arrivals.empty()) cxx.push_back((x.arrivals[0].second - x.startedAt) * 1e3);
      x.Stop();
    }
    const std::string figure = std::string("start-up, ") + LineName(kind) + ": exec to first byte on the line";
    if (door.empty() || floor.empty()) {
      Fail(figure, "no byte");
      continue;
    }
    const double ratio = Median(door) / Median(floor);
    Check(figure + " (median of " + std::to_string(door.size()) + ")", Ms(Median(door)),
          "C writing one byte: " + Ms(Median(floor)), Ratio(Median(door), Median(floor)), "<= 2.5x", ratio <= 2.5);
    Report(std::string("start-up, ") + LineName(kind) + ": a C++ program writing one byte (libstdc++ shared)",
           Ms(Median(cxx)), "C writing one byte: " + Ms(Median(floor)), Ratio(Median(cxx), Median(floor)));
  }
}

// [SECTION] Key latency
struct KindLatency {
  std::vector<double> door, floor, spin;
};

// The door, the floor answering with the door's own bytes and the door spinning, on one kind
// of line, keys 2 ms apart in alternating blocks; the spinning door is stopped while the
// others are timed, so it cannot take a processor they need.
bool LatencyOnLine(const Settings& s, LineKind kind, KindLatency& out) {
  Installation inst;
  Node door, spin, floor;
  StartDoorOnLine(door, kind, inst);
  if (!door.ToBoard()) return false;
  // The minutes display changes a second after the start; the answers are taken after it.
  SleepSeconds(1.2);
  door.Drain(20);
  const std::string right = AnswerTo(door, "6", kRightMark);
  const std::string back = AnswerTo(door, "4", kCentreMark);
  if (right.empty() || back.empty()) return false;
  WriteText(inst.Path("answer-6"), right);
  WriteText(inst.Path("answer-4"), back);
  StartOnLine(floor, kind, inst.dir.path, VOLTARI_FLOOR,
              {"echo", std::to_string(kit::LineFd(kind)), "6=" + inst.Path("answer-6"), "4=" + inst.Path("answer-4")});
  StartDoorOnLine(spin, kind, inst, {{"VOLTARI_BENCH_SPIN", "1"}});
  if (!spin.ToBoard()) return false;
  kill(spin.pid, SIGSTOP);
  const int blocks = std::max(1, s.keysPerKind / s.keysPerBlock);
  for (int b = 0; b < blocks; ++b) {
    if (!TimeKeys(door, s.keysPerBlock, 2, out.door) || !TimeKeys(floor, s.keysPerBlock, 2, out.floor)) return false;
    kill(spin.pid, SIGCONT);
    const bool spun = TimeKeys(spin, s.keysPerBlock, 2, out.spin);
    kill(spin.pid, SIGSTOP);
    if (!spun) return false;
  }
  kill(spin.pid, SIGCONT);
  return true;
}

void MeasureLatency(const Settings& s) {
  for (LineKind kind : kLineKinds) {
    Progress(std::string("key latency on ") + LineName(kind));
    const std::string on = std::string("key latency, ") + LineName(kind);
    KindLatency k;
    if (!LatencyOnLine(s, kind, k)) {
      Fail(on, "a key went unanswered");
      continue;
    }
    const double p50 = Percentile(k.door, 50), p99 = Percentile(k.door, 99);
    const double f50 = Percentile(k.floor, 50), f99 = Percentile(k.floor, 99);
    const std::string keys = " (" + std::to_string(k.door.size()) + " keys each)";
    Check(on + ": key to first byte, p50" + keys, Us(p50), "C blocking echo: " + Us(f50), Ratio(p50, f50), "<= 1.2x",
          p50 <= 1.2 * f50);
    Check(on + ": p99", Us(p99), "C blocking echo: " + Us(f99), Ratio(p99, f99), "<= 1.5x", p99 <= 1.5 * f99);
    Report(on + ": p50 / p99 against a spinning poll", Us(p50) + " / " + Us(p99),
           "spinning door: " + Us(Percentile(k.spin, 50)) + " / " + Us(Percentile(k.spin, 99)),
           Ratio(p50, Percentile(k.spin, 50)) + " / " + Ratio(p99, Percentile(k.spin, 99)));
  }
}

// [SECTION] Hang-up
// From the caller's close to the program's end, the door at the board against the floor, on
// each kind of line; all of them hang up at the same moment.
void MeasureHangup(const Settings& s) {
  Progress("hang-up");
  Installation inst;
  WriteText(inst.Path("answer-6"), kRightMark);
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<LineKind> kinds;
  std::vector<bool> isDoor;
  for (LineKind kind : kLineKinds) {
    for (int i = 0; i < s.hangups; ++i) {
      nodes.push_back(std::make_unique<Node>());
      StartDoorOnLine(*nodes.back(), kind, inst);
      if (!nodes.back()->ToBoard()) return Fail("hang-up", "the board did not come up");
      kinds.push_back(kind);
      isDoor.push_back(true);
      nodes.push_back(std::make_unique<Node>());
      StartOnLine(*nodes.back(), kind, inst.dir.path, VOLTARI_FLOOR,
                  {"echo", std::to_string(kit::LineFd(kind)), "6=" + inst.Path("answer-6")});
      kinds.push_back(kind);
      isDoor.push_back(false);
    }
  }
  SleepSeconds(0.5);
  std::vector<kit::Node*> all;
  std::vector<double> closed;
  for (auto& n : nodes) {
    all.push_back(n.get());
    closed.push_back(Now());
    n->HangUp();
  }
  const std::vector<double> took = kit::WaitExits(all, closed, 20);
  for (LineKind kind : kLineKinds) {
    std::vector<double> door, floor;
    bool allEnded = true;
    for (size_t i = 0; i < all.size(); ++i) {
      if (kinds[i] != kind) continue;
      if (took[i] < 0) allEnded = false;
      (isDoor[i] ? door : floor).push_back(took[i] * 1e3);
    }
    const std::string figure = std::string("hang-up, ") + LineName(kind) + ": caller's close to the door's exit";
    if (!allEnded) {
      Fail(figure, "a program did not end within 20 s");
      continue;
    }
    Check(figure + " (median of " + std::to_string(door.size()) + ")", Ms(Median(door)),
          "C blocking echo: " + Ms(Median(floor)), Ratio(Median(door), Median(floor)), "< 200 ms",
          Median(door) < 200);
  }
}

// [SECTION] Idle
struct IdleResult {
  double cpuPercent;
  double wakeupsPerSecond;
};

std::vector<IdleResult> MeasureIdle(std::vector<Node*> nodes, double seconds) {
  // Past the fast polls that follow the last key.
  SleepSeconds(1);
  std::vector<ProcessUse> before;
  for (Node* n : nodes) before.push_back(ReadProcessUse(n->pid));
  const double t0 = Now();
  SleepSeconds(seconds);
  const double dt = Now() - t0;
  std::vector<IdleResult> out;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const ProcessUse after = ReadProcessUse(nodes[i]->pid);
    out.push_back({(after.cpuSeconds - before[i].cpuSeconds) / dt * 100,
                   static_cast<double>(after.voluntarySwitches - before[i].voluntarySwitches) / dt});
  }
  return out;
}

void MeasureWaiting(const Settings& s) {
  Progress("idle nodes");
  Installation inst;
  std::vector<std::unique_ptr<Node>> idle;
  std::vector<Node*> waiting;
  for (int i = 0; i < s.idleNodes; ++i) {
    idle.push_back(std::make_unique<Node>());
    StartDoorOnLine(*idle.back(), LineKind::Socket, inst);
    if (!idle.back()->ToBoard()) return Fail("idle", "the board did not come up");
    waiting.push_back(idle.back().get());
  }
  Node floor;
  StartOnLine(floor, LineKind::Socket, inst.dir.path, VOLTARI_FLOOR, {"echo", "0"});
  waiting.push_back(&floor);
  std::vector<double> cpu, wakeups;
  const std::vector<IdleResult> measured = MeasureIdle(waiting, s.idleSeconds);
  for (size_t i = 0; i + 1 < measured.size(); ++i) {
    cpu.push_back(measured[i].cpuPercent);
    wakeups.push_back(measured[i].wakeupsPerSecond);
  }
  const std::string over = Format("%.0f s, median of ", s.idleSeconds) + std::to_string(cpu.size()) + " nodes";
  Progress("spinning node");
  Node spin;
  StartDoorOnLine(spin, LineKind::Socket, inst, {{"VOLTARI_BENCH_SPIN", "1"}});
  if (!spin.ToBoard()) return Fail("spinning", "the board did not come up");
  const std::vector<IdleResult> spun = MeasureIdle({&spin}, s.spinSeconds);
  Report("idle CPU of a node at the board, socketpair (" + over + ")",
         Format("%.4f %% of a core", Median(cpu)), Format("spinning door: %.1f %%", spun[0].cpuPercent),
         Format("1/%.0f", spun[0].cpuPercent / std::max(Median(cpu), 1e-6)));
  Report("wake-ups while idle (voluntary switches)", Format("%.2f /s", Median(wakeups)),
         Format("C blocking echo: %.2f /s", measured.back().wakeupsPerSecond));
}

// [SECTION] Whole game, bytes on the wire, memory
void MeasureGames(const Settings& s) {
  Progress("whole games");
  Installation inst;
  Node n;
  StartDoorOnLine(n, LineKind::Socket, inst);
  if (!n.ToBoard()) return Fail("whole game", "the board did not come up");
  const std::string keys = SolutionKeys();
  std::vector<double> ms;
  for (int g = 0; g < s.games; ++g) {
    const size_t mark = n.received.size();
    const double t0 = Now();
    n.Type(keys);
    if (!n.WaitFor("No more jumps", 30, mark)) return Fail("whole game", "no end-of-game text");
    ms.push_back((n.arrivals.back().second - t0) * 1e3);
    if (!n.WaitFor("see the scores", 10, mark)) return Fail("whole game", "no score question");
    n.Drain(20);
    size_t next = n.received.size();
    n.Type("N\r");
    if (!n.WaitFor("play again", 10, next)) return Fail("whole game", "no play-again question");
    n.Drain(20);
    next = n.received.size();
    n.Type("Y\r");
    if (!n.WaitFor(kCentreMark, 10, next)) return Fail("whole game", "no new board");
    n.Drain(50);
  }
  Report("whole game, the solution's " + std::to_string(keys.size()) + " keys at once (median of " +
             std::to_string(ms.size()) + ")",
         Format("%.1f ms", Median(ms)));
  Node floor;
  StartOnLine(floor, LineKind::Socket, inst.dir.path, VOLTARI_FLOOR, {"byte", "0"});
  floor.ReadSome(5000);
  const int64_t kb = PeakResidentKb(n.pid);
  const int64_t floorKb = PeakResidentKb(floor.pid);
  Report("peak resident set after " + std::to_string(s.games) + " game(s) (VmHWM)",
         Format("%.2f MB", static_cast<double>(kb) / 1024),
         Format("C blocking echo: %.2f MB", static_cast<double>(floorKb) / 1024),
         Ratio(static_cast<double>(kb), static_cast<double>(floorKb)));
}

// The bytes a key's answer takes, read until `end` arrived and the line went quiet.
size_t AnswerBytes(Node& n, std::string_view keys, std::string_view end) {
  const size_t mark = n.received.size();
  n.Type(keys);
  if (!n.WaitFor(end, 5, mark)) return 0;
  n.Drain(100);
  return n.received.size() - mark;
}

void MeasureBytes() {
  Progress("bytes on the wire");
  Installation inst;
  Node n;
  StartDoorOnLine(n, LineKind::Socket, inst);
  if (!n.ToBoard()) return Fail("bytes on the wire", "the board did not come up");
  // The minutes display changes a second after the start and then once a minute; the
  // screens are measured in between.
  SleepSeconds(1.5);
  n.Drain(20);
  std::vector<double> redraws;
  for (int i = 0; i < 3; ++i) redraws.push_back(static_cast<double>(AnswerBytes(n, "R", kCentreMark)));
  const size_t redraw = static_cast<size_t>(Median(redraws));
  // The first move of the solution: up twice, Enter, down twice, then the Enter that jumps.
  AnswerBytes(n, "88\r22", "\x1b[11;20H ");
  const size_t jump = AnswerBytes(n, "\r", kCentreMark);
  n.Stop();

  const ScreenWrites in = DrawScreensInProcess("Bench Board BBS", inst.Path("BRISTOK.TXT"));
  const auto row = [](const std::string& figure, size_t wire, const LineWrites& printed) {
    Check(figure, std::to_string(wire) + " B",
          "screen routines: " + std::to_string(printed.Bytes()) + " B in " + std::to_string(printed.sizes.size()) +
              " lines",
          Ratio(static_cast<double>(wire), static_cast<double>(printed.Bytes())), "equal", wire == printed.Bytes());
  };
  row("bytes on the wire: full game screen (R) and cursor mark", redraw, in.redraw);
  row("bytes on the wire: one jump's redraw and cursor mark", jump, in.jump);
}

// [SECTION] Score file
void MeasureScores(const Settings& s) {
  Progress("score file");
  constexpr int kNodes = 32;
  std::vector<double> totals;
  std::vector<double> p99s;
  bool allRight = true;
  int failures = 0;
  for (int r = 0; r < s.scoreRounds; ++r) {
    Installation inst;
    const ScoreRound round = RecordScoresTogether(inst.dir.path, kNodes, static_cast<unsigned>(r + 1));
    totals.push_back(round.totalSeconds * 1e3);
    p99s.push_back(Percentile(round.recordSeconds, 99) * 1e3);
    allRight = allRight && round.tableRight;
    failures += round.failedNodes;
  }
  std::vector<double> alone;
  for (int r = 0; r < s.scoreRounds; ++r) {
    Installation inst;
    alone.push_back(RecordScoresTogether(inst.dir.path, 1, 1).totalSeconds * 1e3);
  }
  const std::string one = "1 node alone: " + Ms(Median(alone));
  Report("score file, 32 in-process nodes at once: total (median of " + std::to_string(totals.size()) + ")",
         Ms(Median(totals)), one, Ratio(Median(totals), Median(alone)));
  Report("score file, 32 in-process nodes at once: p99 per node", Ms(Median(p99s)), one,
         Ratio(Median(p99s), Median(alone)));
  Check("score file, 32 distinct scores at once: the best twelve kept",
        allRight && failures == 0 ? "none lost"
                                  : Format("%.0f failed nodes, table ", failures) + (allRight ? "right" : "WRONG"),
        "-", "-", "none lost", allRight && failures == 0);
}

// [SECTION] Pager
std::string LongHelpFile(int lines) {
  std::string text;
  char line[128];
  for (int i = 1; i <= lines; ++i) {
    std::snprintf(line, sizeof line, "@X0F%5d@X07  A line of a long help file, as a sysop might write one.\r\n", i);
    text += line;
  }
  return text;
}

void MeasurePager(const Settings& s) {
  Progress("pager");
  constexpr int kLines = 16384;
  Installation inst;
  WriteText(inst.Path("VOLTARI.HLP"), LongHelpFile(kLines));
  const std::string legend = "Line 23 of " + std::to_string(kLines);
  std::vector<double> ms, redraw;
  for (int i = 0; i < s.pagerRuns; ++i) {
    Node n;
    StartDoorOnLine(n, LineKind::Socket, inst);
    if (!n.ToBoard()) return Fail("pager", "the board did not come up");
    // The full game screen on the same node is the reference: what the page adds is the file.
    size_t mark = n.received.size();
    double t0 = Now();
    n.Type("R");
    if (!n.WaitFor(kCentreMark, 10, mark)) return Fail("pager", "no game screen");
    redraw.push_back((n.arrivals.back().second - t0) * 1e3);
    n.Drain(50);
    mark = n.received.size();
    t0 = Now();
    n.Type("H");
    if (!n.WaitFor(legend, 10, mark)) return Fail("pager", "no first page");
    ms.push_back((n.arrivals.back().second - t0) * 1e3);
  }
  Report("pager: H to the first page of 16,384 lines (median of " + std::to_string(ms.size()) + ")",
         Ms(Median(ms)), "R, the full game screen: " + Ms(Median(redraw)), Ratio(Median(ms), Median(redraw)));
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      s = QuickSettings();
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--only PART]\n", argv[0]);
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  const std::pair<const char*, std::function<void()>> parts[] = {
      {"startup", [&] { MeasureStartup(s); }}, {"latency", [&] { MeasureLatency(s); }},
      {"hangup", [&] { MeasureHangup(s); }},   {"idle", [&] { MeasureWaiting(s); }},
      {"games", [&] { MeasureGames(s); }},     {"bytes", [&] { MeasureBytes(); }},
      {"pager", [&] { MeasurePager(s); }},     {"scores", [&] { MeasureScores(s); }},
      {"scale", [&] { MeasureScale(s.scale); }},
  };
  bool known = only.empty();
  for (const auto& [name, run] : parts) {
    if (!only.empty() && only != name) continue;
    known = true;
    run();
  }
  if (!known) {
    std::fprintf(stderr, "%s: no part %s (startup latency hangup idle games bytes pager scores scale)\n", argv[0],
                 only.c_str());
    return 2;
  }
  PrintTable(s.quick);
  return AllTargetsMet() ? 0 : 1;
}
