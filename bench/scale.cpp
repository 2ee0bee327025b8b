#include "scale.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "keys.h"
#include "lines.h"
#include "node.h"
#include "table.h"

namespace {

// [SECTION] Nodes
// Node i's own door configuration file and DOOR.SYS: node number i + 1, a caller name of the
// round's own, so the score table tells the rounds apart.
std::string NodeConfig(const Installation& inst, int n, int i) {
  const std::string cfg = "N" + std::to_string(i) + ".CFG";
  // The door knows a drop file by its name, so each node's DOOR.SYS has a folder of its own.
  const std::string folder = inst.Path("node" + std::to_string(i));
  mkdir(folder.c_str(), 0755);
  const std::string sys = folder + "/DOOR.SYS";
  WriteText(inst.Path(cfg), sys + "\r\nBench Board BBS\r\nBench Sysop\r\n\r\n\r\n");
  std::vector<std::string> drop(52, "");
  drop[0] = "COM1:";
  drop[1] = "38400";
  drop[2] = "8";
  drop[3] = std::to_string(i + 1);
  drop[9] = "R" + std::to_string(n) + " Caller " + std::to_string(i);
  drop[17] = "3600";
  drop[18] = "60";
  drop[19] = "GR";
  std::string text;
  for (const std::string& l : drop) text += l + "\r\n";
  WriteText(sys, text);
  return cfg;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reads every caller that has bytes waiting; `ready` gets the nodes that received some.
void ReadReady(std::vector<std::unique_ptr<Node>>& nodes, int timeoutMs, std::vector<size_t>& ready) {
  ready.clear();
  std::vector<pollfd> fds;
  for (auto& n : nodes) fds.push_back({n->callerIn, POLLIN, 0});
  if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const size_t before = nodes[i]->received.size();
    nodes[i]->ReadSome(0);
    if (nodes[i]->received.size() > before) ready.push_back(i);
  }
}

// Reads until no node has sent anything for `quietMs`, at most `seconds`.
void DrainAll(std::vector<std::unique_ptr<Node>>& nodes, int quietMs, double seconds) {
  const double end = Now() + seconds;
  std::vector<size_t> ready;
  double lastByte = Now();
  while (Now() < end && Now() - lastByte < quietMs / 1000.0) {
    ReadReady(nodes, 10, ready);
    if (!ready.empty()) lastByte = Now();
  }
}

// [SECTION] Memory
struct PssParts {
  std::map<std::string, int64_t> kb;  // by part: the binary, libstdc++, libc, heap, ...
};

// Where a process's proportional set goes, by mapping, from /proc/<pid>/smaps.
PssParts PssByPart(pid_t pid) {
  PssParts parts;
  std::istringstream in(ReadText("/proc/" + std::to_string(pid) + "/smaps"));
  std::string line, part = "other";
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      const size_t slash = line.find_last_of("/[");
      const std::string name = slash == std::string::npos ? "" : line.substr(slash);
      if (name.empty()) {
        part = "anonymous";
      } else if (name.find("voltari") != std::string::npos) {
        part = "the binary";
      } else if (name.find("libstdc++") != std::string::npos) {
        part = "libstdc++";
      } else if (name.find("libc.so") != std::string::npos || name.find("libc-") != std::string::npos) {
        part = "libc";
      } else if (name.find("libm.so") != std::string::npos) {
        part = "libm";
      } else if (name.find("libgcc") != std::string::npos) {
        part = "libgcc";
      } else if (name.find("ld-linux") != std::string::npos) {
        part = "ld.so";
      } else if (name == "[heap]") {
        part = "heap";
      } else if (name == "[stack]") {
        part = "stack";
      } else {
        part = "other";
      }
      continue;
    }
    if (line.rfind("Pss:", 0) == 0) parts.kb[part] += std::atoll(line.c_str() + 4);
  }
  return parts;
}

// [SECTION] Typing
struct Typed {
  std::vector<double> us;  // key written to the first byte of its answer
  int unanswered = 0;
};

// Every caller types a cursor key every `period` seconds, the callers spread over the period,
// for `seconds` and until `minKeys` were answered (at most two minutes more); right from the
// centre and back, so each board ends where it began.
Typed TypeTogether(std::vector<std::unique_ptr<Node>>& nodes, double seconds, double period, size_t minKeys) {
  Typed out;
  const size_t n = nodes.size();
  const double start = Now() + 0.05;
  double end = start + seconds;
  const double latest = end + 120;
  std::vector<double> next(n), sentAt(n, -1);
  std::vector<size_t> firstChunk(n);
  std::vector<bool> right(n, true);
  for (size_t i = 0; i < n; ++i) next[i] = start + period * static_cast<double>(i) / static_cast<double>(n);
  std::vector<size_t> ready;
  for (;;) {
    const double now = Now();
    if (now >= end && out.us.size() < minKeys && now < latest) end = now + period;
    bool waiting = false;
    double due = end;
    for (size_t i = 0; i < n; ++i) {
      if (sentAt[i] >= 0) {
        waiting = true;
        if (now - sentAt[i] > 2) {
          ++out.unanswered;
          sentAt[i] = -1;
        }
        continue;
      }
      // A board left on the right is brought back even after the window.
      if (now >= next[i] && (now < end || !right[i])) {
        firstChunk[i] = nodes[i]->arrivals.size();
        sentAt[i] = Now();
        nodes[i]->Type(right[i] ? "6" : "4");
        right[i] = !right[i];
        next[i] += period;
        waiting = true;
      }
      if (now < end || !right[i]) due = std::min(due, next[i]);
    }
    if (now >= end && !waiting && std::all_of(right.begin(), right.end(), [](bool r) { return r; })) break;
    const int timeout = std::clamp(static_cast<int>(std::ceil((due - Now()) * 1000)), 0, 50);
    ReadReady(nodes, timeout, ready);
    for (size_t i : ready) {
      if (sentAt[i] < 0 || nodes[i]->arrivals.size() <= firstChunk[i]) continue;
      out.us.push_back((nodes[i]->arrivals[firstChunk[i]].second - sentAt[i]) * 1e6);
      sentAt[i] = -1;
    }
  }
  return out;
}

// [SECTION] Recording together
struct Recorded {
  double totalMs = -1;  // the last Enter written to the last node's score question
  double p99Ms = -1;    // per node, its Enter to its score question
  int missing = 0;      // nodes that never asked the score question
  int entries = 0;      // the round's callers in the table
  bool errorLogged = false;
};

// Answers the score question and starts a new game on each node; false when one did not get
// back to its board.
bool BackToBoard(std::vector<std::unique_ptr<Node>>& nodes, size_t count) {
  // Each answer only once the question has been asked whole: a key that comes before the door
  // reads the answer is dropped with the keys typed ahead.
  DrainAll(nodes, 50, 5);
  for (size_t i = 0; i < count; ++i) nodes[i]->Type("N\r");
  for (size_t i = 0; i < count; ++i) {
    if (!nodes[i]->WaitFor("play again", 20, nodes[i]->received.rfind("see the scores"))) return false;
  }
  DrainAll(nodes, 50, 5);
  std::vector<size_t> marks;
  for (size_t i = 0; i < count; ++i) {
    marks.push_back(nodes[i]->received.size());
    nodes[i]->Type("Y\r");
  }
  for (size_t i = 0; i < count; ++i) {
    if (!nodes[i]->WaitFor(kCentreMark, 20, marks[i])) return false;
  }
  DrainAll(nodes, 100, 5);
  return true;
}

// Plays the whole solution on the first `count` nodes up to its last Enter, then gives those
// nodes that Enter, all at once or (`oneByOne`) each after the one before has asked its score
// question (the score is recorded by then), and waits for every score question.
Recorded RecordGames(std::vector<std::unique_ptr<Node>>& nodes, size_t count, bool oneByOne, const Installation& inst,
                     int n) {
  Recorded r;
  const std::string keys = SolutionKeys();
  for (size_t i = 0; i < count; ++i) nodes[i]->Type(keys.substr(0, keys.size() - 1));
  DrainAll(nodes, 300, 60);
  std::vector<size_t> marks;
  std::vector<double> sent(count, -1), done(count, -1);
  for (size_t i = 0; i < count; ++i) marks.push_back(nodes[i]->received.size());
  const double t0 = Now();
  size_t left = count;
  size_t next = 0;
  std::vector<size_t> ready;
  while (left > 0 && Now() - t0 < 120) {
    // At once: every Enter goes before the first read. One by one: the next goes when the one
    // before has been answered.
    while (next < count && (!oneByOne || next == count - left)) {
      sent[next] = Now();
      nodes[next]->Type("\r");
      ++next;
    }
    ReadReady(nodes, 50, ready);
    for (size_t i : ready) {
      if (i < count && done[i] < 0 && nodes[i]->received.find("see the scores", marks[i]) != std::string::npos) {
        done[i] = nodes[i]->arrivals.back().second;
        --left;
      }
    }
  }
  r.missing = static_cast<int>(left);
  std::vector<double> each;
  double last = t0;
  for (size_t i = 0; i < count; ++i) {
    if (done[i] < 0) continue;
    each.push_back((done[i] - sent[i]) * 1e3);
    last = std::max(last, done[i]);
  }
  r.totalMs = (last - t0) * 1e3;
  r.p99Ms = Percentile(each, 99);
  std::istringstream table(ReadText(inst.Path("VOLTARI.SCR")));
  const std::string name = "R" + std::to_string(n) + " CALLER ";
  std::string line;
  while (std::getline(table, line)) {
    if (line.rfind("1,", 0) == 0 && Upper(line).find(name) != std::string::npos) ++r.entries;
  }
  r.errorLogged = !ReadText(inst.Path("BRISTOK.ERR")).empty();
  return r;
}

// Games recorded together and one by one, in turn, `blocks` times each.
struct RecordBlocks {
  Recorded first;                          // the first games recorded together (nothing lost)
  std::vector<double> together, oneByOne;  // each block's total
  bool complete = true;                    // every game of every block was recorded
};

RecordBlocks RecordInTurn(std::vector<std::unique_ptr<Node>>& nodes, size_t count, int blocks, const Installation& inst,
                          int n, bool firstGames) {
  RecordBlocks out;
  for (int b = 0; b < blocks && out.complete; ++b) {
    if ((b > 0 || !firstGames) && !BackToBoard(nodes, count)) {
      out.complete = false;
      break;
    }
    const Recorded together = RecordGames(nodes, count, false, inst, n);
    if (b == 0) out.first = together;
    if (!BackToBoard(nodes, count)) {
      out.complete = false;
      break;
    }
    const Recorded serial = RecordGames(nodes, count, true, inst, n);
    out.complete = together.missing == 0 && serial.missing == 0;
    out.together.push_back(together.totalMs);
    out.oneByOne.push_back(serial.totalMs);
  }
  return out;
}

// [SECTION] One round
struct Round {
  int n = 0;
  Typed lone;                   // the lone nodes' keys, in windows alternating with `typed`'s
  double pssKb = 0;             // mean per node
  double idleCpuPercent = 0;    // all nodes together, of one core
  double wakeupsPerSecond = 0;  // all nodes together
  Typed typed;
  std::vector<double> loneP99, typedP99;  // of each window (block)
  Typed floorsTyped;                      // the N floors typed the same way, windows in turn
  std::vector<double> floorsP99;
  RecordBlocks recorded;
  RecordBlocks hundred;        // recordHundred of the nodes, at the last N
  PssParts parts;              // of the first node
  double floorPssKb = 0;       // mean of N floors running beside the nodes
  double floorCpuPercent = 0;  // the N floors together, same window
  double floorWakeups = 0;
  bool started = false;
};

void Append(Typed& to, const Typed& from) {
  to.us.insert(to.us.end(), from.us.begin(), from.us.end());
  to.unanswered += from.unanswered;
}

// `lone` are the reference nodes, one per kind of line, in an installation of their own: they
// type alone in windows that alternate with the round's, so both see the same load on the
// machine.
Round RunRound(const ScaleSettings& s, const Installation& inst, int n, bool last,
               std::vector<std::unique_ptr<Node>>& lone) {
  Round r;
  r.n = n;
  WriteText(inst.Path("VOLTARI.SCR"), ReadText(std::string(VOLTARI_SOURCE_DIR) + "/dist/VOLTARI.SCR"));
  std::vector<std::unique_ptr<Node>> nodes;
  for (int i = 0; i < n; ++i) {
    nodes.push_back(std::make_unique<Node>());
    StartDoorOnLine(*nodes.back(), kLineKinds[i % 3], inst, {}, NodeConfig(inst, n, i));
  }
  for (auto& node : nodes) {
    if (!node->ToBoard()) return r;
  }
  // As many floors as nodes, so both share their pages with as many others.
  std::vector<std::unique_ptr<Node>> floors;
  for (int i = 0; i < n; ++i) {
    floors.push_back(std::make_unique<Node>());
    StartOnLine(*floors.back(), LineKind::Socket, inst.dir.path, VOLTARI_FLOOR, {"echo", "0"});
  }
  r.started = true;
  // Past the fast polls after the last key and the minutes display's first change.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  DrainAll(nodes, 50, 5);
  int64_t pss = 0;
  for (auto& node : nodes) pss += std::max<int64_t>(ProportionalKb(node->pid), 0);
  r.pssKb = static_cast<double>(pss) / n;
  int64_t floorPss = 0;
  for (auto& f : floors) floorPss += std::max<int64_t>(ProportionalKb(f->pid), 0);
  r.floorPssKb = static_cast<double>(floorPss) / n;
  r.parts = PssByPart(nodes[0]->pid);

  std::vector<ProcessUse> before, floorsBefore;
  for (auto& node : nodes) before.push_back(ReadProcessUse(node->pid));
  for (auto& f : floors) floorsBefore.push_back(ReadProcessUse(f->pid));
  const double t0 = Now();
  std::this_thread::sleep_for(std::chrono::duration<double>(s.idleSeconds));
  const double dt = Now() - t0;
  const auto used = [&](std::vector<std::unique_ptr<Node>>& ps, const std::vector<ProcessUse>& was, double& cpu,
                        double& switches) {
    for (size_t i = 0; i < ps.size(); ++i) {
      const ProcessUse after = ReadProcessUse(ps[i]->pid);
      cpu += after.cpuSeconds - was[i].cpuSeconds;
      switches += static_cast<double>(after.voluntarySwitches - was[i].voluntarySwitches);
    }
  };
  double cpu = 0, switches = 0, floorCpu = 0, floorSwitches = 0;
  used(nodes, before, cpu, switches);
  used(floors, floorsBefore, floorCpu, floorSwitches);
  r.idleCpuPercent = cpu / dt * 100;
  r.wakeupsPerSecond = switches / dt;
  r.floorCpuPercent = floorCpu / dt * 100;
  r.floorWakeups = floorSwitches / dt;
  DrainAll(nodes, 20, 2);

  // At the last N each window goes on until its p99 rests on keysPerBlock keys. The lone
  // nodes type every 50 ms, so three of them reach that in seconds; they sleep in their wait
  // between keys as the round's nodes do.
  // At every other N each window goes on to smallKeysPerBlock keys, so each N's p99 is judged
  // on enough of them; below 16 nodes the callers type as fast as the lone nodes (a p99 of
  // two keys a second from one caller would take minutes to gather).
  // The floors that type: as many more, on the same kinds of line as the nodes, answering the
  // cursor keys. Started after the memory and idle figures, which they would change (a floor
  // that loads its answers has a heap), so those are taken against the same floors as before.
  WriteText(inst.Path("answer-6"), kRightMark);
  WriteText(inst.Path("answer-4"), kCentreMark);
  std::vector<std::unique_ptr<Node>> echoes;
  for (int i = 0; i < n; ++i) {
    const LineKind kind = kLineKinds[i % 3];
    echoes.push_back(std::make_unique<Node>());
    StartOnLine(
        *echoes.back(), kind, inst.dir.path, VOLTARI_FLOOR,
        {"echo", std::to_string(kit::LineFd(kind)), "6=" + inst.Path("answer-6"), "4=" + inst.Path("answer-4")});
  }
  const size_t minKeys = static_cast<size_t>(last ? s.keysPerBlock : s.smallKeysPerBlock);
  const double period = n < 16 ? 0.05 : 0.5;
  for (int k = 0; k < s.alternations; ++k) {
    const Typed alone = TypeTogether(lone, s.loneSeconds / s.alternations, 0.05, minKeys);
    DrainAll(lone, 20, 2);
    const Typed together = TypeTogether(nodes, s.typeSeconds / s.alternations, period, minKeys);
    DrainAll(nodes, 20, 2);
    const Typed echoed = TypeTogether(echoes, s.typeSeconds / s.alternations, period, minKeys);
    DrainAll(echoes, 20, 2);
    r.loneP99.push_back(Percentile(alone.us, 99));
    r.typedP99.push_back(Percentile(together.us, 99));
    r.floorsP99.push_back(Percentile(echoed.us, 99));
    Append(r.lone, alone);
    Append(r.typed, together);
    Append(r.floorsTyped, echoed);
  }
  DrainAll(nodes, 100, 5);
  r.recorded = RecordInTurn(nodes, nodes.size(), s.recordBlocks, inst, n, true);
  if (last && n >= s.recordHundred && r.recorded.complete) {
    r.hundred = RecordInTurn(nodes, static_cast<size_t>(s.recordHundred), s.recordBlocks, inst, n, false);
  }
  return r;
}

std::string Kb(double kb) { return Format("%.2f MB", kb / 1024); }

}  // namespace

ScaleSettings QuickScaleSettings() {
  ScaleSettings s;
  s.counts = {1, 16, 64};
  s.idleSeconds = 5;
  s.typeSeconds = 6;
  s.loneSeconds = 10;
  s.recordBlocks = 2;
  return s;
}

int64_t ProportionalKb(pid_t pid) {
  std::istringstream in(ReadText("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::atoll(line.c_str() + 4);
  }
  return -1;
}

void MeasureScale(const ScaleSettings& s) {
  Installation loneInst;
  std::vector<std::unique_ptr<Node>> lone;
  for (LineKind kind : kLineKinds) {
    lone.push_back(std::make_unique<Node>());
    StartDoorOnLine(*lone.back(), kind, loneInst);
    if (!lone.back()->ToBoard()) return Fail("scale", "a lone node's board did not come up");
  }
  Installation inst;
  std::vector<Round> rounds;
  for (int n : s.counts) {
    Progress("scale: " + std::to_string(n) + " nodes");
    rounds.push_back(RunRound(s, inst, n, n == s.counts.back(), lone));
    if (!rounds.back().started) return Fail("scale, " + std::to_string(n) + " nodes", "a board did not come up");
  }
  for (const Round& r : rounds) {
    const std::string at = "scale N=" + std::to_string(r.n);
    const std::string floors = std::to_string(r.n) + " C blocking echoes";
    // Memory is judged where nodes share their pages with others: one node alone carries the
    // whole of libc's and its own pages, as one floor does not (the C library is smaller).
    const bool shared = r.n >= 64;
    const std::string pss = "PSS per node (smaps_rollup)";
    const std::string pssRatio = Ratio(r.pssKb, r.floorPssKb);
    if (shared) {
      Check(at + ": " + pss, Kb(r.pssKb), floors + ", each: " + Kb(r.floorPssKb), pssRatio, "<= 1.3x",
            r.pssKb <= 1.3 * r.floorPssKb);
    } else {
      Report(at + ": " + pss + " (judged from 64 nodes on)", Kb(r.pssKb), floors + ", each: " + Kb(r.floorPssKb),
             pssRatio);
    }
    Check(at + Format(": idle CPU of all nodes (%.0f s)", s.idleSeconds), Format("%.3f %% of a core", r.idleCpuPercent),
          floors + Format(": %.3f %%", r.floorCpuPercent), Ratio(r.idleCpuPercent, r.floorCpuPercent), "< 1 %",
          r.idleCpuPercent < 1);
    Report(at + ": wake-ups of all nodes", Format("%.1f /s", r.wakeupsPerSecond),
           floors + Format(": %.1f /s", r.floorWakeups), Ratio(r.wakeupsPerSecond, r.floorWakeups));
    const double p50 = Percentile(r.typed.us, 50), p99 = Percentile(r.typed.us, 99);
    const std::string rate = r.n < 16 ? "20/s a caller" : "2/s a caller";
    const std::string keys =
        " (" + std::to_string(r.typed.us.size()) + " keys in " + std::to_string(r.typedP99.size()) + " windows, " +
        rate + (r.typed.unanswered ? ", " + std::to_string(r.typed.unanswered) + " UNANSWERED" : "") + ")";
    const double lone50 = Percentile(r.lone.us, 50), lone99 = Percentile(r.lone.us, 99);
    const std::string alone = "lone nodes (" + std::to_string(r.lone.us.size()) + " keys, 20/s each): ";
    Report(at + ": key latency p50" + keys, Format("%.0f us", p50), alone + Format("%.0f us", lone50),
           Ratio(p50, lone50));
    // Decided on the median of the windows' ratios; each window's p99 rests on smallKeysPerBlock
    // keys or more, keysPerBlock at the last N.
    const double ratio99 = MedianRatio(r.typedP99, r.loneP99);
    Check(at + ": key latency p99", Format("%.0f us", p99), alone + Format("%.0f us", lone99), Format("%.2fx", ratio99),
          "<= 2x", r.typed.unanswered == 0 && r.lone.unanswered == 0 && ratio99 <= 2);
    // The same keys on as many floors typing at once, in windows in turn with the nodes'.
    const double floors99 = Percentile(r.floorsTyped.us, 99);
    const double ratioFloors = MedianRatio(r.typedP99, r.floorsP99);
    Check(at + ": key latency p99 against as many floors typing at once", Format("%.0f us", p99),
          floors + " (" + std::to_string(r.floorsTyped.us.size()) + " keys): " + Format("%.0f us", floors99),
          Format("%.2fx", ratioFloors), "<= 1.2x",
          r.typed.unanswered == 0 && r.floorsTyped.unanswered == 0 && ratioFloors <= 1.2);
    const auto recordRows = [&](const std::string& who, const RecordBlocks& rec) {
      const std::string blocks = " (" + std::to_string(rec.together.size()) + " blocks in turn)";
      const double ratio = MedianRatio(rec.together, rec.oneByOne);
      Check(at + ": " + who + " record a game at once, to the last score question" + blocks,
            Format("%.1f ms", Median(rec.together)),
            "the same games one after another: " + Format("%.1f ms", Median(rec.oneByOne)), Format("%.2fx", ratio),
            "<= 2x", rec.complete && ratio <= 2);
    };
    recordRows("all", r.recorded);
    if (!r.hundred.together.empty() || !r.hundred.complete)
      recordRows(std::to_string(s.recordHundred) + " of them", r.hundred);
    const int want = std::min(r.n, 12);
    const Recorded& first = r.recorded.first;
    const bool whole = first.missing == 0 && first.entries == want && !first.errorLogged;
    Check(at + ": nothing lost (all recorded, min(N, 12) in the table)",
          Format("%.0f missing, %.0f in the table", first.missing, first.entries) +
              (first.errorLogged ? ", ERROR LOGGED" : ""),
          "-", "-", Format("%.0f in the table", want), whole);
  }
  const Round& top = rounds.back();
  std::string parts;
  for (const auto& [part, kb] : top.parts.kb) {
    if (kb == 0) continue;
    if (!parts.empty()) parts += ", ";
    parts += part + " " + std::to_string(kb) + " kB";
  }
  Report("scale N=" + std::to_string(top.n) + ": where one node's PSS goes", parts);
}
