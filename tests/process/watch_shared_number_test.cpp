// Nodes that share a number, as a BBS that gives every node a drop-file folder of its own
// makes them (each DORINFO1.DEF door takes node 1): both are listed, in aligned columns whose
// names reach the sysop's terminal as plain cells, and both can be attached. A node that does
// not run is said to be not running, whatever the state of the folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "node.h"
#include "watcher_process.h"

namespace {

// A DORINFO1.DEF as RemoteAccess writes it: no node number anywhere in it.
std::string DorInfo(const std::string& first, const std::string& last) {
  return CrLfLines({"Test Board BBS", "TEST", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", first, last, "Springfield", "1",
                    "50", "60", "-1"});
}

// Display columns of UTF-8 text (one per character).
size_t Columns(const std::string& s) {
  size_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// The watch folder shared by the nodes and the watcher (each node's LIB is its own folder),
// named to each of them by VOLTARI_WATCH_DIR.
struct SharedFolder {
  TempDir root;
  std::string folder = root / "watch";
  std::map<std::string, std::string> env = {{"VOLTARI_WATCH_DIR", folder}};
};

TEST(SharedNodeNumber, BothNodesAreListedAlignedAndAttachable) {
  SharedFolder shared;
  Installation first("DORINFO1.DEF");
  Installation second("DORINFO1.DEF");
  WriteFile(first.Path("DORINFO1.DEF"), DorInfo("Al", "Bo"));
  // A long name with a CP437 letter, a tab and an escape sequence in it.
  WriteFile(second.Path("DORINFO1.DEF"), DorInfo("Zo\x99"
                                                 "e\tQ",
                                                 "Longername\x1b[2J\x7f"));
  Node a;
  a.Start(first, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket, shared.env);
  ASSERT_TRUE(a.WaitForScreen("instructions"));
  ASSERT_TRUE(WaitForFile(shared.folder + "/node1.sock"));
  Node b;
  b.Start(second, {"DOOR.CFG", "FOSSIL"}, LineMode::Socket, shared.env);
  ASSERT_TRUE(b.WaitForScreen("instructions"));
  ASSERT_TRUE(WaitForFile(shared.folder + "/node1-2.sock")) << "the second node 1 offers its screen too";

  int code = -1;
  const std::string listing = RunListing(shared.root.path, code, {}, shared.env);
  EXPECT_EQ(code, 0);
  const std::vector<std::string> lines = Lines(listing);
  ASSERT_EQ(lines.size(), 2u) << listing;
  EXPECT_EQ(lines[0].rfind("node 1  ", 0), 0u) << listing;
  EXPECT_EQ(lines[1].rfind("node 1-2", 0), 0u) << listing;
  EXPECT_NE(lines[0].find("AL BO"), std::string::npos) << listing;
  EXPECT_NE(lines[1].find("ZO\xC3\x96"
                          "E Q"),
            std::string::npos)
      << "CP437 shown as its letter, the tab as a blank";
  for (unsigned char ch : listing) EXPECT_TRUE(ch == '\n' || (ch >= 32 && ch != 127)) << static_cast<int>(ch);
  // The minutes stand in one column however long the names are.
  for (const std::string& line : lines) {
    const size_t at = line.find(" min. left");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(Columns(line.substr(0, at)), Columns(lines[0].substr(0, lines[0].find(" min. left")))) << listing;
  }

  struct Attach {
    const char* name;
    const char* caller;
  };
  for (const Attach& at : {Attach{"1", "AL BO"}, Attach{"1-2", "LONGERNAME"}}) {
    SCOPED_TRACE(at.name);
    Watcher w(shared.root.path, {at.name}, shared.env);
    ASSERT_TRUE(w.WaitForLocal("instructions")) << w.local.ScreenUtf8();
    EXPECT_NE(w.local.RowUtf8(25).find(at.caller), std::string::npos) << w.local.RowUtf8(25);
    w.TypeLocal("\x1d");
    EXPECT_EQ(w.WaitExit(), 0);
    EXPECT_NE(w.consoleBytes.find(std::string("Detached from node ") + at.name + ";"), std::string::npos)
        << w.consoleBytes;
  }

  // Once the first node 1 has ended, the number alone reaches the other.
  a.HangUp();
  EXPECT_EQ(a.WaitExit(), 0);
  {
    Watcher w(shared.root.path, {"1"}, shared.env);
    ASSERT_TRUE(w.WaitForLocal("instructions")) << w.local.ScreenUtf8();
    EXPECT_NE(w.local.RowUtf8(25).find("LONGERNAME"), std::string::npos) << w.local.RowUtf8(25);
    w.TypeLocal("\x1d");
    EXPECT_EQ(w.WaitExit(), 0);
    EXPECT_NE(w.consoleBytes.find("Detached from node 1-2;"), std::string::npos) << w.consoleBytes;
  }
  b.HangUp();
  EXPECT_EQ(b.WaitExit(), 0);
}

TEST(SharedNodeNumber, ANodeThatDoesNotRunIsSaidToBeNotRunning) {
  struct Case {
    const char* folderState;
    bool makeFolder;
  };
  for (const Case& c : {Case{"no door has made the folder yet", false}, Case{"an empty folder", true}}) {
    SCOPED_TRACE(c.folderState);
    SharedFolder shared;
    if (c.makeFolder) {
      ASSERT_EQ(mkdir(shared.folder.c_str(), 0700), 0);
    }
    int code = -1;
    const std::string said = RunListing(shared.root.path, code, {"7"}, shared.env);
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("node 7 is not running"), std::string::npos) << said;
    EXPECT_EQ(said.find("closed to others"), std::string::npos) << said;
  }
}

}  // namespace
