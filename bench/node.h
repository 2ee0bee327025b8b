// The benchmark's BBS side: an installation folder with the shipped files, and the real door
// binary started in it on a socketpair line, as a BBS starts a FOSSIL door.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Seconds on the monotonic clock.
double Now();

// A temporary folder removed with everything in it when the object goes.
struct Folder {
  std::string path;
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

void WriteText(const std::string& path, std::string_view bytes);
std::string ReadText(const std::string& path);

// A door installation: the shipped files of dist/, a door configuration file naming a DOOR.SYS
// in the folder, and that DOOR.SYS (a caller with an hour and ANSI colour).
struct Installation {
  Folder dir;
  Installation();
  std::string Path(std::string_view name) const { return dir / name; }
};

// What the process has used so far, from /proc.
struct ProcessUse {
  double cpuSeconds = 0;         // on-CPU time (scheduler's nanosecond count where available)
  int64_t voluntarySwitches = 0;  // times it gave the processor away (a sleep or a wait)
};
ProcessUse ReadProcessUse(pid_t pid);
// Peak resident set in KiB (VmHWM), -1 when unknown.
int64_t PeakResidentKb(pid_t pid);

// One running node: the door process and the caller's end of its line.
struct Node {
  pid_t pid = -1;
  int caller = -1;        // the caller's end of the socketpair (non-blocking)
  std::string received;   // everything the door sent so far
  double startedAt = 0;   // just before the fork
  // Arrival time of the chunks read, by the offset of their first byte in `received`.
  std::vector<std::pair<size_t, double>> arrivals;

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node();
  // Starts the binary in `inst`'s folder with LIB set and `env` added.
  void Start(const Installation& inst, const std::map<std::string, std::string>& env = {});
  // Reads what is there, waiting up to `ms` for the first byte; false once the line closed.
  bool ReadSome(int ms);
  // Reads until the bytes received from `from` on contain `text`; false after `seconds`.
  bool WaitFor(std::string_view text, double seconds = 10, size_t from = 0);
  // Reads until nothing arrives for `quietMs`.
  void Drain(int quietMs);
  void Type(std::string_view keys);
  // Starts the door and answers the instructions question, so the board is up and the door
  // waits for a key; false when it did not get there.
  bool ToBoard(const Installation& inst, const std::map<std::string, std::string>& env = {});
  void Stop();
};
