// The watcher's side: finding the nodes that offer their screen, and one attached session
// drawn with the local renderer while the sysop's keys go to the node.
#pragma once
#include <string>
#include <vector>

// A node that answered, with the text of its status line (row 25, trailing blanks cut).
struct NodeEntry {
  int node;
  std::string status;
};

// How an attached session ended.
enum class SessionEnd { Detached, NodeEnded, Closed, Stopped, TerminalLost, Broken };

// The key that detaches (Ctrl-]), a key no door uses.
constexpr char kDetachKey = 0x1D;

// Connects to node `node` in `folder`; -1 with `why` set when it cannot be reached or is not ours.
int ConnectNode(const std::string& folder, int node, std::string& why);
// The nodes in `folder` whose sockets answer, by node number.
std::vector<NodeEntry> ListNodes(const std::string& folder);
// Draws the node's screen on this terminal and forwards keys until one side ends; the
// terminal is given back before it returns.
SessionEnd AttachSession(int fd, int node);
