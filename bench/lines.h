// The three kinds of line a BBS hands a door, for the benchmark: a socketpair on stdin and
// stdout, a pty slave as stdin, stdout and controlling terminal, and an accepted TCP socket
// inherited as descriptor 5. Any program can be started on one, the door or the floor.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "node.h"

enum class LineKind { Socketpair, Pty, Tcp };
constexpr LineKind kLineKinds[] = {LineKind::Socketpair, LineKind::Pty, LineKind::Tcp};
constexpr int kTcpLineFd = 5;

// "socketpair", "pty" or "TCP".
const char* LineName(LineKind kind);
// The descriptor the program's line is on: 0 for stdio lines, kTcpLineFd for TCP.
int LineFd(LineKind kind);
// The door's command line for a line kind: the configuration file, then FOSSIL for stdio
// lines or SOCKET:5 for TCP.
std::vector<std::string> DoorArgs(LineKind kind, const std::string& config = "DOOR.CFG");

// Starts `argv` (argv[0] the program's path) in `dir` on a new line of `kind`, with the
// benchmark's environment less LIB, NODE, FOSSIL and PORT, plus `env` ("KEY=value"); fills
// n.pid, n.caller (non-blocking) and n.startedAt (the child's clock just before its exec).
void StartOnLine(Node& n, LineKind kind, const std::string& dir, const std::vector<std::string>& argv,
                 const std::vector<std::string>& env = {});
// Starts the door in `inst` on a new line of `kind` with LIB set; `config` names its door
// configuration file.
void StartDoorOnLine(Node& n, LineKind kind, const Installation& inst, const std::vector<std::string>& env = {},
                     const std::string& config = "DOOR.CFG");
// Writes the caller's keys (works on every kind, unlike Node::Type's send).
void Send(Node& n, std::string_view keys);
// Brings a started door to the board as Node::ToBoard does; false when it did not get there.
bool DoorToBoard(Node& n);
// Waits up to `seconds` for every process to end and reaps those that did; for each node the
// seconds from its `since` to its end, or -1 (left running) when it did not end in time.
std::vector<double> AwaitExits(const std::vector<Node*>& nodes, const std::vector<double>& since, double seconds);
