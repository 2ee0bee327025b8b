// The watcher's side: finding the nodes that offer their screen, and one attached session
// drawn with the local renderer while the sysop's keys go to the node.
#pragma once
#include <string>
#include <vector>

// A node that answered.
struct NodeEntry {
  std::string name;  // listed name: "N", or "N-K" for a further node of the same number
  int node = 0;
  int copy = 1;
  std::string caller;  // the caller's name as the node sent it (CP437), "" when it sent none
  std::string status;  // the text of its status line (row 25, trailing blanks cut)
};

// How an attached session ended.
enum class SessionEnd { Detached, NodeEnded, Closed, Full, Stopped, TerminalLost, Broken };

// The key that detaches (Ctrl-]), a key no door uses.
constexpr char kDetachKey = 0x1D;

// Connects to the node listed as `name` in `folder`, waiting at most a short while for a node
// that does not take the connection; -1 with `why` set when it cannot be reached or is not ours.
int ConnectNode(const std::string& folder, const std::string& name, std::string& why);
// Connects to what the sysop named: a listed name as it stands, or for a number alone the
// first node of that number that answers; its listed name goes to `name`.
int ConnectTarget(const std::string& folder, const std::string& target, std::string& name, std::string& why);
// The nodes in `folder` whose sockets answer, by number and then by copy.
std::vector<NodeEntry> ListNodes(const std::string& folder);
// The minutes left at the end of a status line text ("" when it ends in no number).
std::string StatusMinutes(const std::string& status);
// The lines of the node list: columns aligned whatever the names hold, every name and status
// shown as plain cells (`utf8`: for a UTF-8 terminal).
std::vector<std::string> FormatNodeList(const std::vector<NodeEntry>& nodes, bool utf8);
// Draws the node's screen on this terminal and forwards keys until one side ends; the
// terminal is given back before it returns.
SessionEnd AttachSession(int fd, const std::string& name);
