/*
 * Collects the benchmark's result rows in one process-wide list and renders them as Markdown, to
 * stdout or to a page file. Check, Watch, Report and Fail append through Add, each fixing the
 * row's verdict, and the two writers and AllTargetsMet read the list as it stands, so they belong
 * after the last measurement. Rows keep the order in which they were added. The statistics helpers
 * hold no state and sort their own copies of the values.
 */
#include "table.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace {

std::vector<Row> rows;

// Takes the text after the colon of the first "model name" line, stepping over the colon and one
// blank.
std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  // Reached when the file cannot be opened or holds no such line, as on some non-x86 kernels.
  return "unknown CPU";
}

// Counts the affinity mask of the calling thread, so a run pinned to a few CPUs shows fewer than
// are online; -1 when the mask cannot be read.
int CpusAllowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  return CPU_COUNT(&set);
}

void Add(Row r) { rows.push_back(std::move(r)); }

}  // namespace

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  // Nearest rank counts from 1: for p = 95 and 10 values, 9.5 rounds up to rank 10, the largest.
  // The clamp below turns the rank 0 of p = 0 into the smallest value.
  const size_t rank = static_cast<size_t>(std::ceil(p / 100 * static_cast<double>(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// fmt may use only floating-point conversions, since the arguments are doubles; ones it does not
// use are ignored. Text beyond 255 characters is cut.
std::string Format(const char* fmt, double a, double b, double c) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

std::string Ratio(double a, double b) {
  // Written as negated comparisons so that NaN, which Median gives for no values, also ends as
  // "-".
  if (!(a > 0) || !(b > 0)) return "-";
  const double r = a / b;
  return Format(r >= 100 ? "%.0fx" : "%.2fx", r);
}

void Check(std::string figure, std::string value, std::string reference, std::string ratio, std::string target,
           bool met) {
  Add({std::move(figure), std::move(value), std::move(reference), std::move(ratio), std::move(target),
       met ? Verdict::Met : Verdict::Missed});
}

void Watch(std::string figure, std::string value, std::string reference, std::string ratio, std::string target,
           bool met) {
  Add({std::move(figure), std::move(value), std::move(reference), std::move(ratio), std::move(target),
       met ? Verdict::WatchMet : Verdict::WatchMissed});
}

void Report(std::string figure, std::string value, std::string reference, std::string ratio) {
  Add({std::move(figure), std::move(value), std::move(reference), std::move(ratio), "-", Verdict::Report});
}

// Counts as Missed, so a measurement that broke down fails the run just as a missed target does.
void Fail(const std::string& figure, const std::string& why) {
  Add({figure, "FAILED: " + why, "-", "-", "-", Verdict::Missed});
}

double MedianRatio(const std::vector<double>& door, const std::vector<double>& reference) {
  std::vector<double> ratios;
  // Blocks pair by index, and a surplus at the end of the longer list is ignored. Door {2, 9, 3}
  // over reference {1, 1, 1} gives 3, so the noisy 9 does not decide.
  for (size_t i = 0; i < door.size() && i < reference.size(); ++i) {
    // Skips pairs with a zero, negative or NaN side; if none remain, the result is NaN.
    if (door[i] > 0 && reference[i] > 0) ratios.push_back(door[i] / reference[i]);
  }
  return Median(ratios);
}

namespace {

const char* MetText(Verdict v) {
  switch (v) {
    case Verdict::Met: return "yes";
    case Verdict::Missed: return "NO";
    case Verdict::WatchMet: return "(yes)";
    case Verdict::WatchMissed: return "(no)";
    case Verdict::Report: break;
  }
  return "-";
}

std::string Heading(bool quick) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "Voltari node benchmark%s: %ld CPUs online, %d allowed to this run, %s",
                quick ? " (quick)" : "", sysconf(_SC_NPROCESSORS_ONLN), CpusAllowed(), CpuModel().c_str());
  return buf;
}

}  // namespace

bool WriteTablePage(const std::string& path, const std::string& command, bool quick) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  char date[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  std::fprintf(f, "# Performance\n\n");
  std::fprintf(f, "Written by the benchmark itself (`bench/`, see [the developer's guide](hacking.md#performance))\n");
  std::fprintf(f, "at the end of its last run; every figure beside its reference measured in the same run.\n\n");
  std::fprintf(f, "- run: %s\n- command: `%s`\n- machine: %s\n- result: %s\n\n", date, command.c_str(),
               Heading(quick).c_str(), AllTargetsMet() ? "every counted target met" : "a counted target MISSED");
  std::fprintf(f, "| Figure | Measured | Reference (same run) | Ratio | Target | Met |\n|---|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    std::fprintf(f, "| %s | %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.value.c_str(), r.reference.c_str(),
                 r.ratio.c_str(), r.target.c_str(), MetText(r.verdict));
  }
  std::fprintf(f, "\nMet: yes/NO count for the exit status; a `-` is a figure without a target.\n");
  // Buffered text may reach the file only here, so a failed close also means the page was not
  // written.
  return std::fclose(f) == 0;
}

void PrintTable(bool quick) {
  const char* heads[] = {"Figure", "Measured", "Reference (same run)", "Ratio", "Target", "Met"};
  size_t w[6];
  for (int i = 0; i < 6; ++i) w[i] = std::string(heads[i]).size();
  for (const Row& r : rows) {
    const std::string* cells[] = {&r.figure, &r.value, &r.reference, &r.ratio, &r.target};
    // Widths are in bytes, the unit in which printf pads too.
    for (int i = 0; i < 5; ++i) w[i] = std::max(w[i], cells[i]->size());
  }
  auto line = [&](const std::string* cells, const char* last) {
    std::printf("|");
    for (int i = 0; i < 5; ++i) std::printf(" %-*s |", static_cast<int>(w[i]), cells[i].c_str());
    std::printf(" %-*s |\n", static_cast<int>(w[5]), last);
  };
  std::printf("\n%s\n\n", Heading(quick).c_str());
  const std::string head[] = {heads[0], heads[1], heads[2], heads[3], heads[4]};
  line(head, heads[5]);
  std::printf("|");
  // The extra 2 covers the blank on either side of a cell.
  for (int i = 0; i < 6; ++i) std::printf("%s|", std::string(w[i] + 2, '-').c_str());
  std::printf("\n");
  for (const Row& r : rows) {
    const std::string cells[] = {r.figure, r.value, r.reference, r.ratio, r.target};
    line(cells, MetText(r.verdict));
  }
  std::printf("\nMet: yes/NO count for the exit status; (yes)/(no) show a target this run does not answer for.\n");
  std::fflush(stdout);
}

bool AllTargetsMet() {
  // WatchMissed does not count here, and an empty table gives true.
  return std::none_of(rows.begin(), rows.end(), [](const Row& r) { return r.verdict == Verdict::Missed; });
}

void Progress(const std::string& what) { std::fprintf(stderr, "bench: %s\n", what.c_str()); }
