// The benchmark's table: each figure with its reference measured in the same run, the ratio
// of the two, the target and whether it was met; and the statistics the figures use.
#pragma once
#include <string>
#include <vector>

// Median of the values (NaN when none).
double Median(std::vector<double> v);
// Nearest-rank percentile p (0-100) of the values (NaN when none).
double Percentile(std::vector<double> v, double p);
// printf-style text of up to three numbers.
std::string Format(const char* fmt, double a, double b = 0, double c = 0);
// "1.23x" for a / b, "-" when either is not a positive number.
std::string Ratio(double a, double b);

// Checked rows decide the exit status; watched rows show a target the run does not answer
// for (another change delivers it); reported rows have none.
enum class Verdict { Met, Missed, WatchMet, WatchMissed, Report };

struct Row {
  std::string figure;
  std::string value;
  std::string reference;  // what the figure is compared with, measured in the same run
  std::string ratio;
  std::string target;
  Verdict verdict;
};

// Adds a row whose target counts.
void Check(std::string figure, std::string value, std::string reference, std::string ratio, std::string target,
           bool met);
// Adds a row whose target is shown but does not count.
void Watch(std::string figure, std::string value, std::string reference, std::string ratio, std::string target,
           bool met);
// Adds a row without a target.
void Report(std::string figure, std::string value, std::string reference = "-", std::string ratio = "-");
// Adds a failed row: the measurement itself did not come off.
void Fail(const std::string& figure, const std::string& why);
// The ratio each interleaved block gives (its door figure over its reference), the median of
// them decides a target: one noisy block cannot.
double MedianRatio(const std::vector<double>& door, const std::vector<double>& reference);
// Prints the table (Markdown) under a heading naming the machine.
void PrintTable(bool quick);
// Writes the same table to `path` as a page of the docs: the date and command of the run, the
// machine, each row's reference and ratio; false when it cannot be written.
bool WriteTablePage(const std::string& path, const std::string& command, bool quick);
// Whether every counted target was met.
bool AllTargetsMet();
// A line on stderr saying what the run is measuring now.
void Progress(const std::string& what);
