// The subcommands of voltari-league: init, export, import, status and check. Each works in the
// door's folder, writes what it did to the league's log, and returns the exit status.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// Where a run works and speaks.
struct LeagueRun {
  std::string folder = ".";  // the door's folder: the league file and the score file
  std::FILE* out = stdout;   // what the sysop asked for (status, the roster line)
  std::FILE* err = stderr;   // faults not reported before
  bool verbose = false;      // say on `out` what was done
  int64_t now = 0;           // the time in seconds since 1970 (0: the system's clock)
};
// The program's entry with its arguments (the subcommand first).
int LeagueMain(const std::vector<std::string>& args, LeagueRun run);
// The subcommands; `args` are those after the subcommand.
int LeagueInit(const std::vector<std::string>& args, LeagueRun& run);
int LeagueExport(LeagueRun& run);
int LeagueImport(LeagueRun& run);
int LeagueStatus(LeagueRun& run);
int LeagueCheck(LeagueRun& run);
// The league file's name in the door's folder: a league is configured when it exists.
constexpr const char* kLeagueFileName = "LEAGUE.CFG";
