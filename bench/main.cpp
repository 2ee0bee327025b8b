// The performance benchmark: what a node costs while it waits, how fast it answers, how many
// bytes it sends, and how the shared score file and the pager hold up. Starts the real door
// binary as a BBS does and prints one table of figures against their targets.
//
//   voltari_bench [--quick]
//
// Figures are medians over repeated runs; comparisons are ratios taken within the same run,
// because the machines this runs on are shared and noisy.
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "inprocess.h"
#include "node.h"
#include "support/solution.h"

namespace {

struct Settings {
  bool quick = false;
  double idleSeconds = 30;
  double spinSeconds = 3;
  int idleNodes = 3;
  int startups = 50;
  int latencyRuns = 5;
  int keysPerRun = 2000;
  int games = 3;
  int scoreRounds = 5;
  int pagerRuns = 5;
};

Settings QuickSettings() {
  Settings s;
  s.quick = true;
  s.idleSeconds = 8;
  s.spinSeconds = 1;
  s.idleNodes = 2;
  s.startups = 15;
  s.latencyRuns = 1;
  s.keysPerRun = 1000;
  s.games = 1;
  s.scoreRounds = 2;
  s.pagerRuns = 3;
  return s;
}

// [SECTION] Statistics
double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nearest-rank percentile.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t rank = static_cast<size_t>(std::ceil(p / 100 * static_cast<double>(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

void SleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// [SECTION] The table
enum class Verdict { Met, Missed, Report };

struct Row {
  std::string figure;
  std::string value;
  std::string target;
  Verdict verdict;
};

std::vector<Row> rows;

std::string Format(const char* fmt, double a, double b = 0, double c = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

void Add(std::string figure, std::string value, std::string target, Verdict v) {
  rows.push_back({std::move(figure), std::move(value), std::move(target), v});
}

void Check(std::string figure, std::string value, std::string target, bool met) {
  Add(std::move(figure), std::move(value), std::move(target), met ? Verdict::Met : Verdict::Missed);
}

void Report(std::string figure, std::string value) { Add(std::move(figure), std::move(value), "report", Verdict::Report); }

void Fail(const std::string& figure, const std::string& why) { Check(figure, "FAILED: " + why, "-", false); }

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown CPU";
}

int CpusAllowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  return CPU_COUNT(&set);
}

void PrintTable(const Settings& s) {
  size_t w0 = 6, w1 = 8, w2 = 6;
  for (const Row& r : rows) {
    w0 = std::max(w0, r.figure.size());
    w1 = std::max(w1, r.value.size());
    w2 = std::max(w2, r.target.size());
  }
  std::printf("\nVoltari node benchmark%s: %ld CPUs online, %d allowed to this run, %s\n\n", s.quick ? " (quick)" : "",
              sysconf(_SC_NPROCESSORS_ONLN), CpusAllowed(), CpuModel().c_str());
  std::printf("| %-*s | %-*s | %-*s | %s |\n", static_cast<int>(w0), "Figure", static_cast<int>(w1), "Measured",
              static_cast<int>(w2), "Target", "Met");
  std::printf("|%s|%s|%s|-----|\n", std::string(w0 + 2, '-').c_str(), std::string(w1 + 2, '-').c_str(),
              std::string(w2 + 2, '-').c_str());
  for (const Row& r : rows) {
    const char* met = r.verdict == Verdict::Met ? "yes" : r.verdict == Verdict::Missed ? "NO" : "-";
    std::printf("| %-*s | %-*s | %-*s | %-3s |\n", static_cast<int>(w0), r.figure.c_str(), static_cast<int>(w1),
                r.value.c_str(), static_cast<int>(w2), r.target.c_str(), met);
  }
  std::fflush(stdout);
}

void Progress(const char* what) {
  std::fprintf(stderr, "bench: %s\n", what);
}

// [SECTION] The known solution (its keys come from the test kit)
const char kCentreMark[] = "\x1b[11;20H ";
const char kRightMark[] = "\x1b[11;26H ";

// [SECTION] Start-up
void MeasureStartup(const Settings& s) {
  Progress("start-up");
  Installation inst;
  std::vector<double> ms;
  for (int i = 0; i < s.startups; ++i) {
    Node n;
    n.Start(inst);
    if (!n.WaitFor("instructions", 10)) continue;
    // The title screen opens with its own clear screen, after the one of the door's start.
    const size_t title = n.received.rfind("\x1b[2J", n.received.find("V O L T A R I"));
    if (title == std::string::npos) continue;
    double at = 0;
    for (const auto& [offset, when] : n.arrivals) {
      if (offset <= title) at = when;
    }
    ms.push_back((at - n.startedAt) * 1e3);
  }
  if (ms.empty()) return Fail("start-up", "no title screen");
  Check("start-up, exec to first byte of the title screen (median of " + std::to_string(ms.size()) + ")",
        Format("%.2f ms", Median(ms)), "< 10 ms", Median(ms) < 10);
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

// [SECTION] Key latency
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

// [SECTION] Whole game, bytes on the wire, memory
void MeasureGames(const Settings& s) {
  Progress("whole games");
  Installation inst;
  Node n;
  if (!n.ToBoard(inst)) return Fail("whole game", "the board did not come up");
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
  Report("whole game, 31-move solution as fast as taken (" + std::to_string(keys.size()) + " keys, median of " +
             std::to_string(ms.size()) + ")",
         Format("%.1f ms", Median(ms)));
  const int64_t kb = PeakResidentKb(n.pid);
  Check("memory, peak resident set of a node after " + std::to_string(s.games) + " game(s) (VmHWM)",
        Format("%.2f MB", static_cast<double>(kb) / 1024), "< 8 MB", kb > 0 && kb < 8 * 1024);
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
  if (!n.ToBoard(inst)) return Fail("bytes on the wire", "the board did not come up");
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
  Check("bytes on the wire, full game screen (R) and its cursor mark",
        std::to_string(redraw) + " B; screen routines print " + std::to_string(in.redraw.Bytes()) + " B in " +
            std::to_string(in.redraw.sizes.size()) + " lines",
        "equal", redraw == in.redraw.Bytes());
  Check("bytes on the wire, one jump's redraw and its cursor mark",
        std::to_string(jump) + " B; screen routines print " + std::to_string(in.jump.Bytes()) + " B in " +
            std::to_string(in.jump.sizes.size()) + " lines",
        "equal", jump == in.jump.Bytes());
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
  Report("score file, 32 nodes recording at once: total (median of " + std::to_string(totals.size()) + ")",
         Format("%.1f ms", Median(totals)));
  Report("score file, 32 nodes recording at once: p99 per recording", Format("%.1f ms", Median(p99s)));
  Check("score file, no lost update (final table holds the best twelve)",
        allRight && failures == 0 ? "none lost"
                                  : Format("%.0f failed nodes, table ", failures) + (allRight ? "right" : "WRONG"),
        "none lost", allRight && failures == 0);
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
  std::vector<double> ms;
  for (int i = 0; i < s.pagerRuns; ++i) {
    Node n;
    if (!n.ToBoard(inst)) return Fail("pager", "the board did not come up");
    const size_t mark = n.received.size();
    const double t0 = Now();
    n.Type("H");
    if (!n.WaitFor(legend, 10, mark)) return Fail("pager", "no first page");
    ms.push_back((n.arrivals.back().second - t0) * 1e3);
  }
  Check("pager, H key to the first page of a 16,384-line help file (median of " + std::to_string(ms.size()) + ")",
        Format("%.2f ms", Median(ms)), "< 50 ms", Median(ms) < 50);
}

// Keys to the sleeping and the spinning node in alternating blocks, the spinning one stopped
// while the other is timed so it cannot take a processor the other needs. `gapMs` is the pause
// after each answer before the next key.
struct LatencyRun {
  double p50, p99, spinP50, spinP99;
};

bool LatencyRuns(const Settings& s, Node& sleeper, Node& spin, double gapMs, std::vector<LatencyRun>& runs) {
  constexpr int kBlocks = 40;
  for (int run = 0; run < s.latencyRuns; ++run) {
    std::vector<double> sleepUs, spinUs;
    for (int b = 0; b < kBlocks; ++b) {
      const int keys = s.keysPerRun / kBlocks;
      kill(spin.pid, SIGSTOP);
      const bool answered = TimeKeys(sleeper, keys, gapMs, sleepUs);
      kill(spin.pid, SIGCONT);
      if (!answered || !TimeKeys(spin, keys, gapMs, spinUs)) return false;
    }
    runs.push_back({Percentile(sleepUs, 50), Percentile(sleepUs, 99), Percentile(spinUs, 50), Percentile(spinUs, 99)});
  }
  return true;
}

double MedianOf(const std::vector<LatencyRun>& runs, double (*pick)(const LatencyRun&)) {
  std::vector<double> v;
  for (const LatencyRun& r : runs) v.push_back(pick(r));
  return Median(v);
}

void MeasureLatency(const Settings& s, Node& sleeper, Node& spin) {
  Progress("key latency");
  // Keys 2 ms apart, faster than any typist or key repeat, find the node asleep in its wait.
  std::vector<LatencyRun> typed;
  if (!LatencyRuns(s, sleeper, spin, 2, typed)) return Fail("key latency", "a key went unanswered");
  const std::string runs = std::to_string(s.keysPerRun) + " keys 2 ms apart, median of " +
                           std::to_string(typed.size()) + " runs";
  const double p50 = MedianOf(typed, [](const LatencyRun& r) { return r.p50; });
  const double p99 = MedianOf(typed, [](const LatencyRun& r) { return r.p99; });
  Report("key latency, key written to first byte of the answer, p50 (" + runs + ")", Format("%.0f us", p50));
  Check("key latency, p99", Format("%.0f us", p99), "< 1 ms", p99 < 1000);
  Report("key latency against a spinning poll, p50 / p99",
         Format("%.0f us / %.0f us", MedianOf(typed, [](const LatencyRun& r) { return r.spinP50; }),
                MedianOf(typed, [](const LatencyRun& r) { return r.spinP99; })));
  const double ratio50 = MedianOf(typed, [](const LatencyRun& r) { return r.p50 / r.spinP50; });
  const double ratio99 = MedianOf(typed, [](const LatencyRun& r) { return r.p99 / r.spinP99; });
  Check("key latency over the spinning poll's, p50 (same run)", Format("%.2fx", ratio50), "<= 1.2x", ratio50 <= 1.2);
  Check("key latency over the spinning poll's, p99 (same run)", Format("%.2fx", ratio99), "<= 1.2x", ratio99 <= 1.2);

  // Back to back: the next key as soon as the answer is in, while the node is still in the
  // short polls that follow a key.
  std::vector<LatencyRun> burst;
  if (!LatencyRuns(s, sleeper, spin, 0, burst)) return Fail("key latency", "a key went unanswered");
  Report("key latency, keys back to back, p50 / p99 (spinning poll's)",
         Format("%.0f / %.0f us (%.0f us", MedianOf(burst, [](const LatencyRun& r) { return r.p50; }),
                MedianOf(burst, [](const LatencyRun& r) { return r.p99; }),
                MedianOf(burst, [](const LatencyRun& r) { return r.spinP50; })) +
             Format(" / %.0f us)", MedianOf(burst, [](const LatencyRun& r) { return r.spinP99; })));
}

// [SECTION] Idle, spinning and latency
void MeasureWaiting(const Settings& s) {
  Progress("idle nodes");
  Installation inst;
  std::vector<std::unique_ptr<Node>> idle;
  std::vector<Node*> idleNodes;
  for (int i = 0; i < s.idleNodes; ++i) {
    idle.push_back(std::make_unique<Node>());
    if (!idle.back()->ToBoard(inst)) return Fail("idle", "the board did not come up");
    idleNodes.push_back(idle.back().get());
  }
  std::vector<double> cpu, wakeups;
  for (const IdleResult& r : MeasureIdle(idleNodes, s.idleSeconds)) {
    cpu.push_back(r.cpuPercent);
    wakeups.push_back(r.wakeupsPerSecond);
  }
  const std::string over = Format("%.0f s", s.idleSeconds) + ", median of " + std::to_string(cpu.size()) + " nodes";
  Check("idle CPU of a node waiting for a key (" + over + ")", Format("%.4f %% of a core", Median(cpu)), "< 0.1 %",
        Median(cpu) < 0.1);
  Check("wake-ups while idle (voluntary switches, same window)", Format("%.2f /s", Median(wakeups)), "<= 5 /s",
        Median(wakeups) <= 5);

  Progress("spinning node");
  Node spin;
  if (!spin.ToBoard(inst, {{"VOLTARI_BENCH_SPIN", "1"}})) return Fail("spinning", "the board did not come up");
  const std::vector<IdleResult> spun = MeasureIdle({&spin, idleNodes[0]}, s.spinSeconds);
  const double ratio = spun[0].cpuPercent / std::max(spun[1].cpuPercent, 1e-6);
  Check("idle CPU, spinning poll over sleeping node (same " + Format("%.0f s", s.spinSeconds) + " window)",
        Format("%.1f %% vs %.4f %%: %.0fx", spun[0].cpuPercent, spun[1].cpuPercent, ratio), ">= 1000x",
        ratio >= 1000);

  MeasureLatency(s, *idleNodes[0], spin);
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      s = QuickSettings();
    } else {
      std::fprintf(stderr, "usage: %s [--quick]\n", argv[0]);
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  MeasureStartup(s);
  MeasureWaiting(s);
  MeasureGames(s);
  MeasureBytes();
  MeasurePager(s);
  MeasureScores(s);
  PrintTable(s);
  const bool allMet = std::none_of(rows.begin(), rows.end(), [](const Row& r) { return r.verdict == Verdict::Missed; });
  return allMet ? 0 : 1;
}
