// The node list as the sysop runs voltari-watch: names shown only as characters the sysop's
// locale has, a node that does not take the connection costing a short wait and no more, a
// node with all its watchers still listed, a node numbered -1 listed and reachable, and a
// watch folder the sysop may not enter said to be closed, not missing.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "node.h"
#include "platform/viewers.h"
#include "testkit/dropfiles.h"
#include "watcher_process.h"

namespace {

// A door on node `node` for `name`, running until the test ends, its socket offered.
std::unique_ptr<Node> StartNode(const Installation& inst, int node, const std::string& name) {
  WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", node, name, 3600));
  auto n = std::make_unique<Node>();
  n->Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
  EXPECT_TRUE(n->WaitForScreen("instructions")) << n->Screen();
  EXPECT_TRUE(WaitForFile(inst.dir / ("watch/node" + std::to_string(node) + ".sock")));
  return n;
}

// An ISO-8859-1 locale compiled into `folder`, found there through LOCPATH. glibc's newlocale
// never frees its copy of LOCPATH: the leak checker of a sanitizer build is told so.
std::map<std::string, std::string> Latin1Locale(const std::string& folder) {
  const std::string cmd = "localedef -i en_US -f ISO-8859-1 '" + folder + "/en_US.ISO-8859-1' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "localedef (Debian's locales package) makes the test locale";
  WriteFile(folder + "/lsan.supp", "leak:__argz_add_sep\n");
  return {{"LOCPATH", folder},
          {"LC_ALL", "en_US.ISO-8859-1"},
          {"LSAN_OPTIONS", "suppressions=" + folder + "/lsan.supp:print_suppressions=0"}};
}

// CP437 bytes a drop file may carry: ¢ (0x9B, which an 8-bit VT terminal reads as CSI), £,
// a box line and the degree sign, between letters.
TEST(WatchList, NamesShowAsTheLocaleHasThemNeverAsRawBytes) {
  Installation inst;
  auto node = StartNode(inst, 3, std::string("Zed\x9B\x9C\xC4\xF8Q"));
  TempDir locales;
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"the C locale: ASCII only", {{"LC_ALL", "C"}}, "ZED????Q"},
      {"ISO-8859-1: the characters it has", Latin1Locale(locales.path), "ZED\xA2\xA3?\xB0Q"},
      {"UTF-8: every glyph", {{"LC_ALL", "C.UTF-8"}}, "ZED\xC2\xA2\xC2\xA3\xE2\x94\x80\xC2\xB0Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int code = -1;
    const std::string listing = RunListing(inst.dir.path, code, {}, c.env);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(listing.rfind("node 3 ", 0), 0u) << listing;
    EXPECT_NE(listing.find(" " + c.shown), std::string::npos) << listing;
    if (c.env.at("LC_ALL") != "C.UTF-8") {
      for (unsigned char ch : listing) EXPECT_FALSE(ch >= 0x80 && ch < 0xA0) << static_cast<int>(ch);
    }
  }
}

// A socket whose node never takes connections (stopped, or stuck), its queue full: the list
// gives it up after a short wait and shows the nodes that answer; attaching to it says so.
TEST(WatchList, ANodeThatDoesNotAnswerCostsAShortWaitOnly) {
  Installation inst;
  auto node = StartNode(inst, 3, "Ann Answers");
  const std::string path = inst.dir / "watch/node7.sock";
  const int stuck = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, path.size());
  ASSERT_EQ(bind(stuck, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(stuck, 0), 0);
  std::vector<int> queued;
  for (int i = 0; i < 8; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      break;
    }
    queued.push_back(fd);
  }
  ASSERT_FALSE(queued.empty());

  int code = -1;
  const std::string listing = RunListing(inst.dir.path, code);
  EXPECT_EQ(code, 0) << "the list ends: " << listing;
  EXPECT_EQ(listing.rfind("node 3 ", 0), 0u) << listing;
  EXPECT_NE(listing.find("ANN ANSWERS"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("node 7"), std::string::npos) << listing;
  const std::string attach = RunListing(inst.dir.path, code, {"7"});
  EXPECT_EQ(code, 1);
  EXPECT_NE(attach.find("node 7 does not answer"), std::string::npos) << attach;
  for (int fd : queued) close(fd);
  close(stuck);
}

// Four watchers are all a node takes; the list shows it all the same, and a fifth watcher is
// told why it cannot attach.
TEST(WatchList, ANodeWithAllItsWatchersIsStillListed) {
  Installation inst;
  auto node = StartNode(inst, 3, "Fay Full");
  std::vector<std::unique_ptr<Watcher>> watchers;
  for (int i = 0; i < kWatchMaxWatchers; ++i) {
    watchers.push_back(std::make_unique<Watcher>(inst, std::vector<std::string>{"3"}));
    ASSERT_TRUE(watchers.back()->WaitForLocal("instructions")) << watchers.back()->local.ScreenUtf8();
  }
  int code = -1;
  const std::string listing = RunListing(inst.dir.path, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(listing.rfind("node 3 ", 0), 0u) << listing;
  EXPECT_NE(listing.find("FAY FULL"), std::string::npos) << listing;
  EXPECT_NE(listing.find("min. left"), std::string::npos) << listing;

  Watcher fifth(inst, {"3"});
  EXPECT_EQ(fifth.WaitExit(), 1);
  EXPECT_NE(fifth.Stderr().find("node 3 has all the watchers it takes (4)"), std::string::npos) << fifth.Stderr();
  EXPECT_EQ(fifth.consoleBytes.find("\x1b[?1049h"), std::string::npos) << "nothing was drawn";
  for (auto& w : watchers) {
    w->TypeLocal("\x1d");
    EXPECT_EQ(w->WaitExit(), 0);
  }
}

// A drop file may give node -1: the node offers node-1.sock, listed and attached as "-1".
TEST(WatchList, ANodeNumberedMinusOneIsListedAndAttached) {
  Installation inst;
  auto node = StartNode(inst, -1, "Neg Node");
  int code = -1;
  const std::string listing = RunListing(inst.dir.path, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(listing.rfind("node -1 ", 0), 0u) << listing;
  EXPECT_NE(listing.find("NEG NODE"), std::string::npos) << listing;
  Watcher w(inst, {"-1"});
  ASSERT_TRUE(w.WaitForLocal("instructions")) << w.local.ScreenUtf8() << w.Stderr();
  w.TypeLocal("\x1d");
  EXPECT_EQ(w.WaitExit(), 0);
  EXPECT_NE(w.consoleBytes.find("Detached from node -1;"), std::string::npos) << w.consoleBytes;
}

// The watch folder lies in a folder the sysop's user may not enter (the door's folder is
// 0750 and the user not in its group): that is said, not "does not exist yet".
TEST(WatchList, AFolderClosedToTheSysopIsSaidToBeClosed) {
  TempDir root;
  const std::string door = root / "door";
  ASSERT_EQ(mkdir(door.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((door + "/watch").c_str(), 0700), 0);
  LaunchOptions o;
  o.program = VOLTARI_WATCH_BINARY;
  o.args = {};
  o.line = LineMode::Pipes;
  o.stderrOnLine = true;
  o.env = {{"LIB", door}};
  o.setLib = false;
  if (geteuid() == 0) {
    // Root enters every folder: the watcher runs as nobody instead.
    o.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    o.workDir = "/";
  } else {
    ASSERT_EQ(chmod(door.c_str(), 0), 0);
  }
  Node listing;
  listing.StartIn(root.path, o);
  EXPECT_EQ(listing.WaitExit(10), 1);
  chmod(door.c_str(), 0700);
  EXPECT_NE(listing.received.find(door + "/watch is closed to you"), std::string::npos) << listing.received;
  EXPECT_EQ(listing.received.find("does not exist"), std::string::npos) << listing.received;
}

}  // namespace
