#include "lines.h"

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
    case LineKind::Socket:
      return "socketpair";
    case LineKind::Pty:
      return "pty";
    case LineKind::Tcp:
      return "TCP";
    default:
      return "?";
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

void StartDoorOnLine(Node& n, LineKind kind, const Installation& inst, const std::map<std::string, std::string>& env,
                     const std::string& config) {
  kit::LaunchOptions o = OnLine(kind, DoorArgs(kind, config));
  o.env = env;
  n.Start(inst, o);
}
