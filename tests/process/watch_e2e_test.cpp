// The sysop watches a node the BBS runs on a stdio line: the real door, the real voltari-watch
// in a pty, and the caller's terminal on the other end of the line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "node.h"
#include "testkit/dropfiles.h"
#include "watcher_process.h"

namespace {

struct WatchEndToEnd : testing::Test {
  Installation inst;
  Node node;
  void SetUp() override {
    // The door and the watcher both find the folder under LIB, as a sysop's set-up has it.
    WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 3, "JOHN DOE", 3600));
  }
};

}  // namespace

TEST_F(WatchEndToEnd, TheSysopWatchesTypesDetachesReturnsAndEndsTheNode) {
  node.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
  const std::string socketPath = inst.dir / "watch/node3.sock";
  ASSERT_TRUE(node.WaitForScreen("instructions"));
  ASSERT_TRUE(WaitForFile(socketPath));

  int code = -1;
  const std::string listing = RunListing(inst.dir.path, code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(listing.find("node 3"), std::string::npos) << listing;
  EXPECT_NE(listing.find("JOHN DOE"), std::string::npos) << listing;

  {
    Watcher w(inst, {"3"});
    ASSERT_TRUE(w.WaitForLocal("instructions")) << w.local.ScreenUtf8();
    EXPECT_NE(w.local.RowUtf8(25).find("JOHN DOE"), std::string::npos) << w.local.RowUtf8(25);
    EXPECT_NE(w.local.RowUtf8(25).find("Voltari v3.0"), std::string::npos) << w.local.RowUtf8(25);
    EXPECT_NE(w.local.RowUtf8(26).find("Ctrl-] detaches"), std::string::npos) << w.local.RowUtf8(26);

    // The sysop answers the question for the caller; the board appears on both sides.
    w.TypeLocal("N");
    ASSERT_TRUE(node.WaitForBytes("\x1b[0;1;36;40mN")) << "the answer is echoed to the caller";
    w.TypeLocal("\r");
    ASSERT_TRUE(node.WaitForScreen("\xDA\xC4\xC4\xC4\xBF")) << node.Screen();
    ASSERT_TRUE(w.WaitForLocal("┌───┐")) << w.local.ScreenUtf8();

    // A key from the sysop moves the caller's cursor one hole to the right.
    node.Pump(100);
    const size_t mark = node.received.size();
    w.TypeLocal("6");
    ASSERT_TRUE(node.WaitForBytes("\x1b[11;26H"));
    EXPECT_NE(node.received.find("\x1b[11;26H", mark), std::string::npos);

    w.TypeLocal("\x1d");
    EXPECT_EQ(w.WaitExit(), 0);
    EXPECT_NE(w.consoleBytes.find("Detached from node 3"), std::string::npos) << w.consoleBytes;
    EXPECT_NE(w.consoleBytes.find("\x1b[?1049l"), std::string::npos) << "the main screen is back";
  }
  node.Pump(200);
  ASSERT_EQ(waitpid(node.pid, nullptr, WNOHANG), 0) << "the node runs on after the detach";

  Watcher again(inst, {"3"});
  ASSERT_TRUE(again.WaitForLocal("┌───┐")) << again.local.ScreenUtf8();
  EXPECT_NE(again.local.RowUtf8(25).find("JOHN DOE"), std::string::npos);

  again.TypeLocal("\x1bx");  // Alt-X, as the sysop's terminal sends it
  ASSERT_TRUE(node.WaitForScreen("Returning you to")) << node.Screen();
  EXPECT_EQ(node.WaitExit(), 0);
  EXPECT_EQ(again.WaitExit(), 0);
  EXPECT_NE(again.consoleBytes.find("Node 3 has ended"), std::string::npos) << again.consoleBytes;
  struct stat st {};
  EXPECT_NE(lstat(socketPath.c_str(), &st), 0) << "the socket is removed when the node ends";
}

TEST_F(WatchEndToEnd, TheWatcherRefusesAFolderOthersCanEnter) {
  const std::string folder = inst.dir / "watch";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  int code = -1;
  const std::string listing = RunListing(inst.dir.path, code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(listing.find("refused"), std::string::npos) << listing;

  node.Start(inst, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket);
  ASSERT_TRUE(node.WaitForScreen("instructions"));
  struct stat st {};
  EXPECT_NE(lstat((folder + "/node3.sock").c_str(), &st), 0) << "the node runs unwatched";
}
