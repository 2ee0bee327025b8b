// voltari-watch: lists the nodes that offer their local screen, or attaches to one so the
// sysop sees it and types on it as on the node's own keyboard.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/render.h"
#include "platform/viewers.h"
#include "watch/client.h"

namespace {

// Sorts the command line into help, version, list or attach, and passes the result of List or
// Attach on as the exit status: 0 for a normal end, 1 for a failure at run time, 2 for wrong usage
// or an unset folder. Help and version are answered before the folder is looked up, so they work
// without the environment variables.
constexpr const char* kUsage =
    "usage: voltari-watch          list the nodes that can be watched\n"
    "       voltari-watch -V       print the version (also --version)\n"
    "       voltari-watch NODE     watch node NODE: its screen and status line,\n"
    "                              your keys typed as on its local keyboard (F8,\n"
    "                              Alt-H, Alt-X end the caller's session); Ctrl-]\n"
    "                              detaches and leaves the node running. NODE is a\n"
    "                              number, or a name such as 1-2 as the list shows\n"
    "                              it when two nodes share a number\n"
    "The sockets are in $VOLTARI_WATCH_DIR, else in the folder \"watch\" under $LIB,\n"
    "as the door was started with. The manual: man 6 voltari-watch.\n";

// A missing folder and a folder without answering nodes both return 0: nothing to watch is a
// normal answer, while a folder that fails the check returns 1 and is never searched.
int List(const std::string& folder) {
  if (!WatchFolderSafe(folder)) {
    // The check gives only yes or no, so lstat is asked for the reason through errno. It does not
    // follow a final symbolic link, so a dangling link counts as existing and ends in the refusal
    // below.
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 && errno == ENOENT) {
      std::printf("No node can be watched: %s does not exist yet.\n", folder.c_str());
      return 0;
    }
    // EACCES comes from a folder higher up the path that may not be searched; lstat needs no
    // rights on the last folder itself.
    if (lstat(folder.c_str(), &st) != 0 && errno == EACCES) {
      std::fprintf(stderr, "voltari-watch: %s is closed to you; run voltari-watch as the user the door runs as.\n",
                   folder.c_str());
      return 1;
    }
    std::fprintf(stderr, "voltari-watch: %s is not a folder of yours closed to others; refused.\n", folder.c_str());
    return 1;
  }
  const std::vector<NodeEntry> nodes = ListNodes(folder);
  if (nodes.empty()) {
    std::printf("No node can be watched in %s.\n", folder.c_str());
    return 0;
  }
  for (const std::string& line : FormatNodeList(nodes, RenderLocaleIsUtf8())) std::printf("%s\n", line.c_str());
  return 0;
}

// Messages after the connection use `name`, not `target`: asked for 1, the sysop may have reached
// 1-2.
int Attach(const std::string& folder, const std::string& target) {
  std::string why;
  std::string name;
  // Connected first: a node that does not run is worth saying even without a terminal.
  const int fd = ConnectTarget(folder, target, name, why);
  if (fd < 0) {
    std::fprintf(stderr, "voltari-watch: %s.\n", why.c_str());
    return 1;
  }
  // Both ends must be a terminal: keys are read from one and the screen is drawn on the other.
  if (!isatty(0) || !isatty(1)) {
    close(fd);
    std::fprintf(stderr, "voltari-watch: watching a node needs a terminal.\n");
    return 1;
  }
  const SessionEnd end = AttachSession(fd, name);
  // The terminal is already restored here, so the messages below appear on the sysop's normal
  // screen.
  close(fd);
  const char* n = name.c_str();
  switch (end) {
    case SessionEnd::Detached: std::printf("Detached from node %s; it goes on running.\n", n); return 0;
    case SessionEnd::NodeEnded: std::printf("Node %s has ended.\n", n); return 0;
    case SessionEnd::Closed: std::printf("Node %s closed the connection.\n", n); return 0;
    case SessionEnd::Full:
      std::fprintf(stderr, "voltari-watch: node %s has all the watchers it takes (%d); try again later.\n", n,
                   kWatchMaxWatchers);
      return 1;
    case SessionEnd::Stopped: std::printf("Stopped watching node %s.\n", n); return 0;
    case SessionEnd::TerminalLost: std::fprintf(stderr, "voltari-watch: the terminal was lost.\n"); return 1;
    case SessionEnd::Broken: std::fprintf(stderr, "voltari-watch: node %s sent something unreadable.\n", n); return 1;
  }
  return 1;
}

// Whether `arg` is a node as listed: a number, or a number, "-" and a number.
bool IsListedName(const std::string& arg) {
  // The argument is wrapped as a socket file name, 1-2 becoming node1-2.sock, so the parser for
  // such names decides; the numbers it fills in are not used.
  int node = 0;
  int copy = 1;
  return !WatchListedName(("node" + arg + ".sock").c_str(), node, copy).empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    std::puts("voltari-watch " VOLTARI_VERSION);
    return 0;
  }
  // An option followed by anything else also ends here.
  if (argc > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string folder = WatchFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "voltari-watch: set VOLTARI_WATCH_DIR or LIB as the door has it.\n%s", kUsage);
    return 2;
  }
  if (argc == 1) return List(folder);
  if (!IsListedName(argv[1])) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return Attach(folder, argv[1]);
}
