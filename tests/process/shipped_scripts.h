// The shipped start scripts and the telnet node's programs as the process tests install them in
// a door's folder, and the stand-ins they are run beside.
#pragma once
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "node.h"

// A file of dist/ as shipped.
inline std::string Shipped(const std::string& name) {
  return ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/" + name);
}

// A folder of stand-ins put first on PATH: `logger` appends its words to the folder's
// system-log, so no test reaches the machine's system log.
inline std::string StandInFolder(const Installation& inst) {
  const std::string bin = inst.Path("stand-ins");
  std::filesystem::create_directories(bin);
  WriteFile(bin + "/logger", "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + inst.Path("system-log") + "'\n");
  chmod((bin + "/logger").c_str(), 0755);
  return bin;
}

// The start script `name` ("start", "start32") as installed in the door's folder, its paths
// filled in: `bindir` for the door's (a missing one for a door that was removed).
inline void InstallScript(const Installation& inst, const std::string& name, const std::string& bindir) {
  std::string script = Shipped(name + ".in");
  for (size_t at; (at = script.find("@VOLTARI_BINDIR@")) != std::string::npos;) script.replace(at, 16, bindir);
  for (size_t at; (at = script.find("@VOLTARI_DATADIR@")) != std::string::npos;) script.replace(at, 17, inst.dir.path);
  WriteFile(inst.Path(name), script);
  chmod(inst.Path(name).c_str(), 0755);
}

// The start script running the built door, so that a change to the script is a change to
// what the tests run. It sets NODE from its first argument and LIB to its own folder.
inline void InstallStartScript(const Installation& inst, const std::string& name = "start") {
  InstallScript(inst, name, std::filesystem::path(VOLTARI_BINARY).parent_path().string());
}

// The login program on a pty in the mode telnetd leaves it (lines, echo, CR read as LF, Ctrl-S
// and Ctrl-Q as flow control), its environment the test's plus `env`.
inline void StartLoginOnAPty(Node& n, const Installation& inst, std::map<std::string, std::string> env = {}) {
  chmod(inst.Path("telnet-login").c_str(), 0755);
  env.emplace("PATH", StandInFolder(inst) + ":" + std::getenv("PATH"));
  LaunchOptions o;
  o.prefix = {"sh", "-c", "stty sane ixon && exec \"$0\" \"$@\""};
  o.program = inst.Path("telnet-login");
  o.args = {};
  o.line = LineMode::Pty;
  o.env = env;
  n.Start(inst, o);
}
