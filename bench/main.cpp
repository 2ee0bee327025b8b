// The performance benchmark: how fast a node answers and starts against the cheapest program
// that does the same on the same line, what it costs while it waits, how many bytes it sends,
// how the shared score file and the pager hold up, and what many nodes cost together. Starts
// the real door binary as a BBS does and prints one table: each figure beside its reference
// measured in the same run, and the ratio.
//
//   voltari_bench [--quick] [--only startup|latency|hangup|idle|games|bytes|pager|scores|scale]
//                 [--page FILE]   (the table also written to FILE, a page of the docs)
//
// The run fails only when a target against a reference of the same run (or a check that no
// byte or score went missing) is missed: the machines this runs on are shared and noisy, so
// absolute times are reported, not judged.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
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
  int blocks = 5;  // interleaved blocks; each target is decided on the median of theirs
  int startupsPerBlock = 8;
  int keysPerBlock = 1000;  // a p99 rests on at least 1000 keys
  int keysPerRun = 50;
  int hangupsPerBlock = 4;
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
  s.startupsPerBlock = 4;
  s.blocks = 3;
  s.hangupsPerBlock = 2;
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
// Exec to the first byte on the line of one start, in ms (-1 when none came): the door in
// `inst`, or `program` writing one byte.
double StartOnce(LineKind kind, const kit::Installation& inst, const char* program = nullptr) {
  Node n;
  if (program)
    StartOnLine(n, kind, inst.dir.path, program, {"byte", std::to_string(kit::LineFd(kind))});
  else
    StartDoorOnLine(n, kind, inst);
  const double ms = n.ReadSome(10000) && !n.arrivals.empty() ? (n.arrivals[0].second - n.startedAt) * 1e3 : -1;
  n.Stop();
  return ms;
}

// The median of each block's starts, for each program, the programs started in turn.
struct Blocks {
  std::vector<std::vector<double>> each;  // by program, the median of every block
  bool failed = false;
};
Blocks StartBlocks(const Settings& s, const std::vector<std::function<double()>>& programs) {
  Blocks out;
  out.each.resize(programs.size());
  for (int b = 0; b < s.blocks; ++b) {
    std::vector<std::vector<double>> block(programs.size());
    for (int i = 0; i < s.startupsPerBlock; ++i) {
      for (size_t p = 0; p < programs.size(); ++p) {
        const double ms = programs[p]();
        if (ms < 0) out.failed = true;
        block[p].push_back(ms);
      }
    }
    for (size_t p = 0; p < programs.size(); ++p) out.each[p].push_back(Median(block[p]));
  }
  return out;
}

std::string Blocked(const Settings& s) {
  return std::to_string(s.blocks) + " blocks of " + std::to_string(s.startupsPerBlock);
}

// The system calls from exec to the first byte on the line of one traced start of the door in
// `inst` or of the floor, -1 when there is no trace. Counted, not timed: one start says it.
int TracedCalls(LineKind kind, const kit::Installation& inst, const std::string& trace, bool floor) {
  Node n;
  StartTracedOnLine(n, kind, inst, trace, floor);
  const bool wrote = n.ReadSome(20000);
  // Each ends by its caller hanging up, so strace has written the whole trace.
  std::vector<kit::Node*> one = {&n};
  std::vector<double> closed = {Now()};
  n.HangUp();
  kit::WaitExits(one, closed, 20);
  if (!wrote) return -1;
  return CallsToFirstWrite(trace, floor || kind == LineKind::Tcp ? kit::LineFd(kind) : 1);
}

// The door against the floor writing one byte (and a C++ program doing the same), in turn on
// each kind of line, with the drop file five folders down as a BBS's paths go; the system calls
// to the first byte; a drop file whose name differs in case from DOOR.CFG's spelling; and
// starts with 20,000 files in the drop file's folder or in one above it.
void MeasureStartup(const Settings& s) {
  const DeepInstallation inst("DOOR.SYS", "DOOR.SYS");
  const std::string deep = "drop file 5 folders down";
  for (LineKind kind : kLineKinds) {
    Progress(std::string("start-up against the floor on ") + LineName(kind));
    const Blocks b =
        StartBlocks(s, {[&] { return StartOnce(kind, inst); }, [&] { return StartOnce(kind, inst, VOLTARI_FLOOR); },
                        [&] { return StartOnce(kind, inst, VOLTARI_FLOOR_CXX); }});
    const std::string on = std::string("start-up, ") + LineName(kind);
    const std::string figure = on + ": exec to first byte on the line, " + deep;
    if (b.failed) {
      Fail(figure, "no byte");
      continue;
    }
    const double door = Median(b.each[0]), floor = Median(b.each[1]), cxx = Median(b.each[2]);
    const double ratio = MedianRatio(b.each[0], b.each[1]);
    Check(figure + " (" + Blocked(s) + ")", Ms(door), "C writing one byte: " + Ms(floor), Format("%.2fx", ratio),
          "<= 1.3x", ratio <= 1.3);
    Report(on + ": a C++ program writing one byte (libstdc++ shared)", Ms(cxx), "C writing one byte: " + Ms(floor),
           Format("%.2fx", MedianRatio(b.each[2], b.each[1])));
    const int doorCalls = TracedCalls(kind, inst, inst.Path("door.trace"), false);
    const int floorCalls = TracedCalls(kind, inst, inst.Path("floor.trace"), true);
    const std::string calls = on + ": system calls from exec to the first byte, " + deep;
    if (doorCalls < 0 || floorCalls < 0) {
      Fail(calls, "no trace (is strace installed?)");
    } else {
      Check(calls + " (strace)", Format("%.0f", doorCalls), Format("C writing one byte: %.0f", floorCalls),
            Ratio(doorCalls, floorCalls), "<= 60", doorCalls <= 60);
    }
  }

  // WWIV writes door.sys where a DOS-style DOOR.CFG says DOOR.SYS: the name is matched in its
  // own folder, and no folder above it is read.
  Progress("start-up with a drop file named in another case");
  const DeepInstallation lower("DOOR.SYS", "door.sys");
  {
    const Blocks b = StartBlocks(s, {[&] { return StartOnce(LineKind::Socket, lower); },
                                     [&] { return StartOnce(LineKind::Socket, inst, VOLTARI_FLOOR); }});
    const std::string figure = "start-up, socketpair: the drop file door.sys where DOOR.CFG says DOOR.SYS";
    if (b.failed) {
      Fail(figure, "no byte");
    } else {
      const double ratio = MedianRatio(b.each[0], b.each[1]);
      Check(figure + " (" + Blocked(s) + ")", Ms(Median(b.each[0])), "C writing one byte: " + Ms(Median(b.each[1])),
            Format("%.2fx", ratio), "<= 1.3x", ratio <= 1.3);
      const int doorCalls = TracedCalls(LineKind::Socket, lower, lower.Path("door.trace"), false);
      const int bestCalls = TracedCalls(LineKind::Socket, inst, inst.Path("door.trace"), false);
      Report("start-up, socketpair: system calls, the drop file door.sys where DOOR.CFG says DOOR.SYS (strace)",
             Format("%.0f", doorCalls), Format("the name as written: %.0f", bestCalls), Ratio(doorCalls, bestCalls));
    }
  }

  // The folders on the drop file's path full of other files, their names in both cases: a name
  // that exists as written is found without reading any of them, and one matched ignoring case
  // reads only its own folder.
  Progress("start-up in full folders");
  constexpr int kCrowd = 20000;
  const std::string above = "bbs/doors";
  const DeepInstallation crowdedOwn("DOOR.SYS", "DOOR.SYS", kDeepFolder, kCrowd);
  const DeepInstallation crowdedAbove("DOOR.SYS", "DOOR.SYS", above, kCrowd);
  const DeepInstallation lowerAbove("DOOR.SYS", "door.sys", above, kCrowd);
  const DeepInstallation lowerOwn("DOOR.SYS", "door.sys", kDeepFolder, kCrowd);
  const Blocks b = StartBlocks(
      s, {[&] { return StartOnce(LineKind::Socket, crowdedOwn); },
          [&] { return StartOnce(LineKind::Socket, crowdedAbove); }, [&] { return StartOnce(LineKind::Socket, inst); },
          [&] { return StartOnce(LineKind::Socket, lowerAbove); }, [&] { return StartOnce(LineKind::Socket, lower); },
          [&] { return StartOnce(LineKind::Socket, lowerOwn); }});
  const std::string start = "start-up, socketpair: 20,000 files (names in both cases) ";
  if (b.failed) return Fail(start + "in the drop file's folders", "no byte");
  const auto flat = [&](const std::string& where, size_t p, size_t ref, const std::string& refName) {
    const double ratio = MedianRatio(b.each[p], b.each[ref]);
    Check(start + where + " (" + Blocked(s) + ")", Ms(Median(b.each[p])), refName + ": " + Ms(Median(b.each[ref])),
          Format("%.2fx", ratio), "<= 1.1x", ratio <= 1.1);
  };
  flat("in the drop file's own folder", 0, 2, "the same start, no other files");
  flat("in a folder above the drop file's", 1, 2, "the same start, no other files");
  flat("above a drop file door.sys where DOOR.CFG says DOOR.SYS", 3, 4, "the same start, no other files");
  // The one case that must read a full folder: the name is not there as written, and only the
  // folder's list tells which of its spellings is first.
  Report(start + "beside a drop file door.sys where DOOR.CFG says DOOR.SYS (its folder read once)",
         Ms(Median(b.each[5])), "the same start, no other files: " + Ms(Median(b.each[4])),
         Format("%.2fx", MedianRatio(b.each[5], b.each[4])));
}

// Defined with the idle figures below.
int CountCallsWhile(pid_t pid, const std::string& summary, const std::function<void()>& during);

// [SECTION] Key latency
// Each interleaved block's keys, by program.
struct KindLatency {
  std::vector<std::vector<double>> door, floor, spin;
};

// A percentile of each block.
std::vector<double> EachBlock(const std::vector<std::vector<double>>& blocks, double p) {
  std::vector<double> out;
  for (const auto& b : blocks) out.push_back(Percentile(b, p));
  return out;
}

std::vector<double> AllOf(const std::vector<std::vector<double>>& blocks) {
  std::vector<double> out;
  for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The door, the floor answering with the door's own bytes and the door spinning, on one kind
// of line, keys 2 ms apart in alternating runs of keysPerRun, until each has keysPerBlock in
// the block (a p99 rests on at least 1000 keys); the spinning door is stopped while the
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
  for (int b = 0; b < s.blocks; ++b) {
    out.door.emplace_back();
    out.floor.emplace_back();
    out.spin.emplace_back();
    for (int k = 0; k < s.keysPerBlock; k += s.keysPerRun) {
      if (!TimeKeys(door, s.keysPerRun, 2, out.door.back()) || !TimeKeys(floor, s.keysPerRun, 2, out.floor.back()))
        return false;
      kill(spin.pid, SIGCONT);
      const bool spun = TimeKeys(spin, s.keysPerRun, 2, out.spin.back());
      kill(spin.pid, SIGSTOP);
      if (!spun) return false;
    }
  }
  kill(spin.pid, SIGCONT);
  return true;
}

// The system calls a key costs on a socketpair, door and floor alike: strace attached while
// a caller types keys 20 ms apart (the door asleep in its wait before each, as a caller's keys
// find it), the calls of the half second of attaching included, less one idle wake a second.
void MeasureCallsPerKey() {
  Progress("system calls a key");
  constexpr int kKeys = 200;
  Installation inst;
  Node door, floor;
  StartDoorOnLine(door, LineKind::Socket, inst);
  if (!door.ToBoard()) return Fail("system calls a key", "the board did not come up");
  SleepSeconds(1.2);
  door.Drain(20);
  WriteText(inst.Path("answer-6"), kRightMark);
  WriteText(inst.Path("answer-4"), kCentreMark);
  StartOnLine(floor, LineKind::Socket, inst.dir.path, VOLTARI_FLOOR,
              {"echo", "0", "6=" + inst.Path("answer-6"), "4=" + inst.Path("answer-4")});
  std::vector<double> us;
  bool typed = true;
  const double typingStart = Now();
  const int doorCalls =
      CountCallsWhile(door.pid, inst.Path("door.calls"), [&] { typed = TimeKeys(door, kKeys, 20, us) && typed; });
  // The door's once-a-second wake (its idle cost, judged in its own row) falls in the window
  // too; it is no cost of a key, so it is taken off before the key's calls are judged.
  const double idleWakes = std::ceil(Now() - typingStart);
  const int floorCalls =
      CountCallsWhile(floor.pid, inst.Path("floor.calls"), [&] { typed = TimeKeys(floor, kKeys, 20, us) && typed; });
  const std::string figure =
      "key latency, socketpair: system calls a key (strace -c over " + std::to_string(kKeys) + " keys 20 ms apart)";
  if (!typed) return Fail(figure, "a key went unanswered");
  if (doorCalls < 0 || floorCalls < 0) return Fail(figure, "strace could not count them");
  const double each = std::max(0.0, doorCalls - idleWakes) / kKeys, floorEach = static_cast<double>(floorCalls) / kKeys;
  Check(figure, Format("%.2f", each), Format("C blocking echo: %.2f", floorEach), Ratio(each, floorEach), "<= 3",
        each <= 3);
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
    const std::vector<double> door = AllOf(k.door), floor = AllOf(k.floor), spin = AllOf(k.spin);
    const double p50 = Percentile(door, 50), p99 = Percentile(door, 99);
    const double f50 = Percentile(floor, 50), f99 = Percentile(floor, 99);
    const double r50 = MedianRatio(EachBlock(k.door, 50), EachBlock(k.floor, 50));
    const double r99 = MedianRatio(EachBlock(k.door, 99), EachBlock(k.floor, 99));
    const std::string keys =
        " (" + std::to_string(s.blocks) + " blocks of " + std::to_string(s.keysPerBlock) + " keys each)";
    Check(on + ": key to first byte, p50" + keys, Us(p50), "C blocking echo: " + Us(f50), Format("%.2fx", r50),
          "<= 1.2x", r50 <= 1.2);
    Check(on + ": p99" + keys, Us(p99), "C blocking echo: " + Us(f99), Format("%.2fx", r99), "<= 1.5x", r99 <= 1.5);
    Report(on + ": p50 / p99 against a spinning poll", Us(p50) + " / " + Us(p99),
           "spinning door: " + Us(Percentile(spin, 50)) + " / " + Us(Percentile(spin, 99)),
           Format("%.2fx", MedianRatio(EachBlock(k.door, 50), EachBlock(k.spin, 50))) + " / " +
               Format("%.2fx", MedianRatio(EachBlock(k.door, 99), EachBlock(k.spin, 99))));
  }
  MeasureCallsPerKey();
}

// [SECTION] Hang-up
// From the caller's close to the program's end, in ms (-1 when it did not end in 20 s); one
// node at a time, so each end is its own and none waits behind another.
double HangUpOnce(Node& n) {
  std::vector<kit::Node*> one = {&n};
  std::vector<double> closed = {Now()};
  n.HangUp();
  const double took = kit::WaitExits(one, closed, 20)[0];
  return took < 0 ? -1 : took * 1e3;
}

// The system calls from the door's read of the hang-up to its exit, named by the step they
// belong to: "line 1, ..." (strace of one hang-up on a socketpair); "" when it could not be
// traced.
std::string HangupSteps(const kit::Installation& inst, int& total) {
  const std::string trace = inst.Path("hangup.trace");
  Node n;
  kit::LaunchOptions o;
  o.line = LineKind::Socket;
  o.args = DoorArgs(LineKind::Socket);
  o.screens = false;
  o.prefix = {"strace", "-qq", "-o", trace};
  n.Start(inst, o);
  if (!n.ToBoard()) return "";
  SleepSeconds(0.3);
  if (HangUpOnce(n) < 0) return "";
  std::istringstream in(ReadText(trace));
  std::string line;
  bool after = false;
  std::vector<std::pair<std::string, int>> steps;
  total = 0;
  while (std::getline(in, line)) {
    // From the read that returns the end of the line, or the wait that saw it hang up.
    if (!after) {
      after = line.rfind("read(0, \"\", ", 0) == 0 || line.find("POLLHUP") != std::string::npos;
      continue;
    }
    const size_t open = line.find('(');
    if (open == std::string::npos || line.rfind("+++", 0) == 0) continue;
    const std::string name = line.substr(0, open);
    std::string step = "exit";
    if (name == "read") step = "the end of the line read";
    if (name == "fcntl" || name == "ioctl") step = "the line put back";
    if (name == "rt_sigaction") step = "the break keys given back";
    if (name == "close" || name == "newfstatat" || name == "unlink" || name == "rmdir")
      step = "the watch socket removed";
    if (steps.empty() || steps.back().first != step) steps.emplace_back(step, 0);
    ++steps.back().second;
    ++total;
  }
  std::string out;
  for (const auto& [step, count] : steps) out += (out.empty() ? "" : ", ") + step + " " + std::to_string(count);
  return out;
}

// The door at the board against the floor, in turn, on each kind of line; on a socketpair also
// the door that offers no watch socket, so the cost of removing it shows on its own.
void MeasureHangup(const Settings& s) {
  Installation inst;
  WriteText(inst.Path("answer-6"), kRightMark);
  // A watch folder that cannot be made: the node is left unwatched and has no socket to remove.
  const std::map<std::string, std::string> unwatched = {{"VOLTARI_WATCH_DIR", inst.Path("DOOR.CFG") + "/watch"}};
  for (LineKind kind : kLineKinds) {
    Progress(std::string("hang-up on ") + LineName(kind));
    const std::string figure = std::string("hang-up, ") + LineName(kind) + ": caller's close to the program's exit";
    const bool alsoUnwatched = kind == LineKind::Socket;
    std::vector<double> doorBlocks, floorBlocks, bareBlocks;
    bool ended = true;
    for (int b = 0; b < s.blocks && ended; ++b) {
      std::vector<double> door, floor, bare;
      for (int i = 0; i < s.hangupsPerBlock && ended; ++i) {
        Node d;
        StartDoorOnLine(d, kind, inst);
        if (!d.ToBoard()) return Fail(figure, "the board did not come up");
        // Asleep in its wait, as a node is when its caller hangs up.
        SleepSeconds(0.3);
        door.push_back(HangUpOnce(d));
        Node f;
        StartOnLine(f, kind, inst.dir.path, VOLTARI_FLOOR,
                    {"echo", std::to_string(kit::LineFd(kind)), "6=" + inst.Path("answer-6")});
        SleepSeconds(0.3);
        floor.push_back(HangUpOnce(f));
        ended = door.back() >= 0 && floor.back() >= 0;
        if (alsoUnwatched && ended) {
          Node u;
          StartDoorOnLine(u, kind, inst, unwatched);
          if (!u.ToBoard()) return Fail(figure, "the board did not come up");
          SleepSeconds(0.3);
          bare.push_back(HangUpOnce(u));
          ended = bare.back() >= 0;
        }
      }
      doorBlocks.push_back(Median(door));
      floorBlocks.push_back(Median(floor));
      if (alsoUnwatched) bareBlocks.push_back(Median(bare));
    }
    if (!ended) {
      Fail(figure, "a program did not end within 20 s");
      continue;
    }
    const double ratio = MedianRatio(doorBlocks, floorBlocks);
    const std::string blocks =
        " (" + std::to_string(s.blocks) + " blocks of " + std::to_string(s.hangupsPerBlock) + ", one at a time)";
    Check(figure + blocks, Ms(Median(doorBlocks)), "C blocking echo: " + Ms(Median(floorBlocks)),
          Format("%.2fx", ratio), "<= 1.2x", ratio <= 1.2);
    if (alsoUnwatched) {
      const double bareRatio = MedianRatio(bareBlocks, floorBlocks);
      Check(std::string("hang-up, ") + LineName(kind) + ": the same, a node offering no watch socket" + blocks,
            Ms(Median(bareBlocks)), "C blocking echo: " + Ms(Median(floorBlocks)), Format("%.2fx", bareRatio),
            "<= 1.2x", bareRatio <= 1.2);
      Report(std::string("hang-up, ") + LineName(kind) + ": the step that must stay, removing the watch socket",
             Ms(Median(doorBlocks) - Median(bareBlocks)), "-",
             Format("%.2fx", MedianRatio(doorBlocks, bareBlocks)) + " of the node without it");
    }
  }
  int total = 0;
  const std::string steps = HangupSteps(inst, total);
  if (steps.empty()) return Fail("hang-up: system calls from the read of the hang-up to the exit", "no trace");
  Report("hang-up, socketpair: system calls from the read of the hang-up to the exit, by step (strace)",
         std::to_string(total) + ": " + steps, "C blocking echo: 1 (exit)");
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

// System calls `pid` makes while `during` runs, counted by strace attached to it (its
// summary's total); -1 when strace could not count them.
int CountCallsWhile(pid_t pid, const std::string& summary, const std::function<void()>& during) {
  const std::string target = std::to_string(pid);
  const pid_t tracer = fork();
  if (tracer < 0) return -1;
  if (tracer == 0) {
    execlp("strace", "strace", "-qq", "-c", "-o", summary.c_str(), "-p", target.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // strace says nothing once attached; half a second is ample for it to be.
  SleepSeconds(0.5);
  during();
  kill(tracer, SIGINT);
  int status = 0;
  waitpid(tracer, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return -1;
  // "% time  seconds  usecs/call  calls  [errors]  total": the calls are the fourth column.
  std::istringstream in(ReadText(summary));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() >= 5 && f.back() == "total") return std::atoi(f[3].c_str());
  }
  // No total: nothing was called while it watched (strace writes no table then).
  return 0;
}

// System calls `pid` makes over `seconds`.
int CountCalls(pid_t pid, double seconds, const std::string& summary) {
  return CountCallsWhile(pid, summary, [&] { SleepSeconds(seconds - 0.5); });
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
  Report("idle CPU of a node at the board, socketpair (" + over + ")", Format("%.4f %% of a core", Median(cpu)),
         Format("C blocking echo: %.4f %%", measured.back().cpuPercent),
         Ratio(Median(cpu), measured.back().cpuPercent));
  Report("idle CPU: the spinning door, for scale (no target)", Format("%.1f %% of a core", spun[0].cpuPercent));
  Report("wake-ups while idle (voluntary switches)", Format("%.2f /s", Median(wakeups)),
         Format("C blocking echo: %.2f /s", measured.back().wakeupsPerSecond));
  Progress("system calls of an idle node");
  const double window = 10;
  const int doorCalls = CountCalls(idle.front()->pid, window, inst.Path("door.calls"));
  const int floorCalls = CountCalls(floor.pid, window, inst.Path("floor.calls"));
  const std::string figure = Format("system calls of an idle node over %.0f s, socketpair", window);
  if (doorCalls < 0 || floorCalls < 0) return Fail(figure, "strace could not count them");
  Check(figure + " (strace -c)", Format("%.1f /s", doorCalls / window),
        Format("C blocking echo: %.1f /s", floorCalls / window), Ratio(doorCalls, floorCalls), "<= 1.1 /s",
        doorCalls / window <= 1.1);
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
  Report("pager: H to the first page of 16,384 lines (median of " + std::to_string(ms.size()) + ")", Ms(Median(ms)),
         "R, the full game screen: " + Ms(Median(redraw)), Ratio(Median(ms), Median(redraw)));
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  std::string only, page;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      s = QuickSettings();
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) {
      page = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--only PART] [--page FILE]\n", argv[0]);
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  const std::pair<const char*, std::function<void()>> parts[] = {
      {"startup", [&] { MeasureStartup(s); }},   {"latency", [&] { MeasureLatency(s); }},
      {"hangup", [&] { MeasureHangup(s); }},     {"idle", [&] { MeasureWaiting(s); }},
      {"games", [&] { MeasureGames(s); }},       {"bytes", [&] { MeasureBytes(); }},
      {"pager", [&] { MeasurePager(s); }},       {"scores", [&] { MeasureScores(s); }},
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
  if (!page.empty()) {
    std::string command = s.quick ? "make bench QUICK=1" : "make bench";
    if (!only.empty()) command = "voltari_bench --only " + only;
    if (!WriteTablePage(page, command, s.quick)) std::fprintf(stderr, "%s: cannot write %s\n", argv[0], page.c_str());
  }
  return AllTargetsMet() ? 0 : 1;
}
