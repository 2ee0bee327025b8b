// The sysop watches a node the BBS runs on a stdio line: the real door, the real voltari-watch
// in a pty, and the caller's terminal on the other end of the line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/node.h"
#include "watch/watcher_process.h"

namespace {

struct WatchEndToEnd : testing::Test {
  Installation inst;
  Node node;
  void SetUp() override {
    // The door and the watcher both find the folder under LIB, as a sysop's set-up has it.
    unsetenv("VOLTARI_WATCH_DIR");
    setenv("LIB", inst.dir.path.c_str(), 1);
    std::vector<std::string> doorSys(20, "");
    doorSys[0] = "COM1:";
    doorSys[3] = "3";
    doorSys[9] = "JOHN DOE";
    doorSys[17] = "3600";
    doorSys[19] = "GR";
    WriteFile(inst.Path("DOOR.SYS"), CrLfLines(doorSys));
  }
};

}  // namespace

TEST_F(WatchEndToEnd, TheSysopWatchesTypesDetachesReturnsAndEndsTheNode) {
  node.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
  const std::string socketPath = inst.dir / "watch/node3.sock";
  ASSERT_TRUE(node.WaitForScreen("instructions"));
  ASSERT_TRUE(WaitForFile(socketPath));

  int code = -1;
  const std::string listing = RunListing(code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(listing.find("node 3"), std::string::npos) << listing;
  EXPECT_NE(listing.find("JOHN DOE"), std::string::npos) << listing;

  {
    Watcher w({"3"});
    ASSERT_TRUE(w.WaitFor("instructions")) << w.term.All();
    EXPECT_NE(w.term.Row(25).find("JOHN DOE"), std::string::npos) << w.term.Row(25);
    EXPECT_NE(w.term.Row(25).find("Voltari v3.0"), std::string::npos) << w.term.Row(25);
    EXPECT_NE(w.term.Row(26).find("Ctrl-] detaches"), std::string::npos) << w.term.Row(26);

    // The sysop answers the question for the caller; the board appears on both sides.
    w.Type("N");
    ASSERT_TRUE(node.WaitForBytes("\x1b[0;1;36;40mN")) << "the answer is echoed to the caller";
    w.Type("\r");
    ASSERT_TRUE(node.WaitForScreen("\xDA\xC4\xC4\xC4\xBF")) << node.Screen();
    ASSERT_TRUE(w.WaitFor("┌───┐")) << w.term.All();

    // A key from the sysop moves the caller's cursor one hole to the right.
    node.Pump(100);
    const size_t mark = node.received.size();
    w.Type("6");
    ASSERT_TRUE(node.WaitForBytes("\x1b[11;26H"));
    EXPECT_NE(node.received.find("\x1b[11;26H", mark), std::string::npos);

    w.Type("\x1d");
    EXPECT_EQ(w.WaitExit(), 0);
    EXPECT_NE(w.raw.find("Detached from node 3"), std::string::npos) << w.raw;
    EXPECT_NE(w.raw.find("\x1b[?1049l"), std::string::npos) << "the main screen is back";
  }
  node.Pump(200);
  ASSERT_EQ(waitpid(node.pid, nullptr, WNOHANG), 0) << "the node runs on after the detach";

  Watcher again({"3"});
  ASSERT_TRUE(again.WaitFor("┌───┐")) << again.term.All();
  EXPECT_NE(again.term.Row(25).find("JOHN DOE"), std::string::npos);

  again.Type("\x1bx");  // Alt-X, as the sysop's terminal sends it
  ASSERT_TRUE(node.WaitForScreen("Returning you to")) << node.Screen();
  EXPECT_EQ(node.WaitExit(), 0);
  EXPECT_EQ(again.WaitExit(), 0);
  EXPECT_NE(again.raw.find("Node 3 has ended"), std::string::npos) << again.raw;
  struct stat st {};
  EXPECT_NE(lstat(socketPath.c_str(), &st), 0) << "the socket is removed when the node ends";
}

TEST_F(WatchEndToEnd, TheWatcherRefusesAFolderOthersCanEnter) {
  const std::string folder = inst.dir / "watch";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  int code = -1;
  const std::string listing = RunListing(code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(listing.find("refused"), std::string::npos) << listing;

  node.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
  ASSERT_TRUE(node.WaitForScreen("instructions"));
  struct stat st {};
  EXPECT_NE(lstat((folder + "/node3.sock").c_str(), &st), 0) << "the node runs unwatched";
}
