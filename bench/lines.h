// The three kinds of line a BBS hands a door, for the benchmark, as the test kit's launcher
// builds them: a socketpair on stdin and stdout, a pty slave as stdin, stdout and controlling
// terminal, and an accepted TCP socket inherited as descriptor 5. Any program can be started
// on one, the door or the floor.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "node.h"

using LineKind = kit::LineMode;
constexpr LineKind kLineKinds[] = {LineKind::Socket, LineKind::Pty, LineKind::Tcp};

// "socketpair", "pty" or "TCP".
const char* LineName(LineKind kind);
// The door's command line for a line kind: the configuration file, then FOSSIL for stdio
// lines or SOCKET:5 for TCP.
std::vector<std::string> DoorArgs(LineKind kind, const std::string& config = "DOOR.CFG");

// Starts `program` with `args` in `dir` on a new line of `kind` (kit::LineFd says which
// descriptor it finds the line on), LIB unset; n.startedAt is the child's clock just before
// its exec.
void StartOnLine(Node& n, LineKind kind, const std::string& dir, const std::string& program,
                 const std::vector<std::string>& args);
// Starts the door in `inst` on a new line of `kind` with LIB set and `env` added; `config`
// names its door configuration file. n.startedAt as StartOnLine's.
void StartDoorOnLine(Node& n, LineKind kind, const kit::Installation& inst,
                     const std::map<std::string, std::string>& env = {}, const std::string& config = "DOOR.CFG");
// StartDoorOnLine under `strace -f -o trace`, so its system calls can be counted; with `floor`,
// the floor writing one byte instead of the door.
void StartTracedOnLine(Node& n, LineKind kind, const kit::Installation& inst, const std::string& trace, bool floor);
// The system calls in a trace from the exec to the first write on descriptor `fd` (both
// counted); -1 when the trace holds no such write.
int CallsToFirstWrite(const std::string& trace, int fd);
