/*
 * Builds the launch options that put the door or the floor on a chosen kind of line, and counts
 * system calls in an strace log. The start functions share one set of base options, then add the
 * program, environment or tracing prefix before the node starts. The counter works on the finished
 * text of a log, so the traced program should have ended first; a log read too early may lack the
 * write it looks for.
 */
#include "lines.h"

#include <sstream>

namespace {

// The benchmark's start on a line: the caller's screen is not drawn, so the timings hold the
// program's work alone, and start-up counts from the exec.
kit::LaunchOptions OnLine(LineKind kind, std::vector<std::string> args) {
  kit::LaunchOptions o;
  o.line = kind;
  o.args = std::move(args);
  o.screens = false;
  o.clockAtExec = true;
  return o;
}

}  // namespace

const char* LineName(LineKind kind) {
  switch (kind) {
    case LineKind::Socket: return "socketpair";
    case LineKind::Pty: return "pty";
    case LineKind::Tcp: return "TCP";
    default: return "?";
  }
}

std::vector<std::string> DoorArgs(LineKind kind, const std::string& config) {
  return {config, kind == LineKind::Tcp ? "SOCKET:" + std::to_string(kit::LineFd(kind)) : "FOSSIL"};
}

void StartOnLine(Node& n, LineKind kind, const std::string& dir, const std::string& program,
                 const std::vector<std::string>& args) {
  kit::LaunchOptions o = OnLine(kind, args);
  o.program = program;
  o.setLib = false;
  n.StartIn(dir, o);
}

void StartTracedOnLine(Node& n, LineKind kind, const kit::Installation& inst, const std::string& trace, bool floor) {
  kit::LaunchOptions o =
      OnLine(kind, floor ? std::vector<std::string>{"byte", std::to_string(kit::LineFd(kind))} : DoorArgs(kind));
  // With -f, strace puts a process id before each call, and CallsToFirstWrite relies on it to find
  // the name.
  o.prefix = {"strace", "-f", "-qq", "-o", trace};
  if (floor) {
    o.program = VOLTARI_FLOOR;
    o.setLib = false;
  }
  n.Start(inst, o);
}

int CallsToFirstWrite(const std::string& trace, int fd) {
  std::istringstream in(ReadText(trace));
  std::string line;
  int calls = 0;
  bool execed = false;
  while (std::getline(in, line)) {
    // "PID name(args) = result"; strace's own notes (signals, exits) start otherwise.
    const size_t space = line.find(' ');
    const size_t start = line.find_first_not_of(' ', space);
    const size_t open = line.find('(');
    if (start == std::string::npos || open == std::string::npos || open < start) continue;
    const std::string name = line.substr(start, open - start);
    // The second half of a call that strace split, such as <... read resumed>, has spaces here and
    // is not counted again.
    if (name.empty() || name.find_first_of(" +-") != std::string::npos) continue;
    if (name == "execve") execed = true;
    // The execve itself passes this test, so execve, brk, write gives 3.
    if (!execed) continue;
    ++calls;
    const std::string args = line.substr(open + 1);
    // The comma after the number keeps descriptor 1 from matching a write on 15.
    if ((name == "write" || name == "writev" || name == "sendto" || name == "sendmsg") &&
        args.rfind(std::to_string(fd) + ",", 0) == 0)
      return calls;
  }
  return -1;
}

void StartDoorOnLine(Node& n, LineKind kind, const kit::Installation& inst,
                     const std::map<std::string, std::string>& env, const std::string& config) {
  kit::LaunchOptions o = OnLine(kind, DoorArgs(kind, config));
  o.env = env;
  n.Start(inst, o);
}
