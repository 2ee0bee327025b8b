// The sysop's side of the watcher tests, on the test kit's launcher: voltari-watch in a pty as
// the sysop runs it in a terminal, voltari-watch run without one, and waiting for a node's
// socket to appear.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "node.h"

// voltari-watch in a pty of 26 rows, as the sysop runs it in a terminal under a UTF-8 locale;
// its screen is `local`, its keys go in with TypeLocal. It runs in `folder` with LIB naming
// it, `env` added (VOLTARI_WATCH_DIR, say).
struct Watcher : Node {
  Watcher(const std::string& folder, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env = {}) {
    LaunchOptions o;
    o.program = VOLTARI_WATCH_BINARY;
    o.args = args;
    o.env = env;
    o.line = LineMode::Console;
    o.utf8Console = true;
    o.consoleRows = 26;
    StartIn(folder, o);
  }
  Watcher(const Installation& inst, const std::vector<std::string>& args) : Watcher(inst.dir.path, args) {}
};

// Whether `path` exists (as anything, a socket say) within `seconds`.
inline bool WaitForFile(const std::string& path, double seconds = 10) {
  const double end = SteadySeconds() + seconds * Slack();
  struct stat st {};
  while (SteadySeconds() < end) {
    if (lstat(path.c_str(), &st) == 0) return true;
    usleep(20000);
  }
  return false;
}

// Runs voltari-watch without a terminal (stdout and stderr one pipe), under the sysop's UTF-8
// locale, in `folder` with LIB naming it, `args` on its command line and `env` added; returns
// what it wrote and sets `code` to its exit code.
inline std::string RunListing(const std::string& folder, int& code, const std::vector<std::string>& args = {},
                              const std::map<std::string, std::string>& env = {}) {
  Node listing;
  LaunchOptions o;
  o.program = VOLTARI_WATCH_BINARY;
  o.args = args;
  o.env = env;
  o.line = LineMode::Pipes;
  o.stderrOnLine = true;
  o.utf8Console = true;
  listing.StartIn(folder, o);
  code = listing.WaitExit(10);
  return listing.received;
}
