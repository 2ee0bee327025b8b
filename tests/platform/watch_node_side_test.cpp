// The node's side of watching, in this process: which folders it publishes in, the socket a
// dead node left, who may attach, keys from the watcher, and a watcher that stops reading.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ansi.h"
#include "platform/keyboard.h"
#include "platform/present.h"
#include "platform/screen.h"
#include "platform/viewers.h"
#include "testkit/test_support.h"

namespace {

// The fixture's tests open a node's watch socket with WatchOpen under a fresh temporary folder and
// play the watcher over a plain Unix stream socket. Both ends run in one thread, except where a
// test forks the watcher to give it another user. Connecting only queues the watcher at the
// listening socket; the node takes it on in ServeOnce, so that call must come between ConnectTo
// and a check of WatchWatcherCount. What the node sends is decoded with WatchDecode, and keys sent
// to it come out of LocalReadKey. The open socket, the caller's name and waiting keys outlast a
// test unless it clears them.
sockaddr_un Address(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  path.copy(a.sun_path, sizeof a.sun_path - 1);
  return a;
}

// A socket that listens on `path` (listening when `listen` is set, else bound only and closed
// at once, as a node killed with SIGKILL leaves it).
int BindAt(const std::string& path, bool listening) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un a = Address(path);
  // bind creates the socket file and fails if the name exists, so the path must be free.
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  if (listening) {
    // Nobody accepts here: the kernel completes a connect from the backlog, which is all a probe
    // of a live node needs.
    EXPECT_EQ(listen(fd, 1), 0);
    return fd;
  }
  // Closing does not remove the file, so the name stays while a connect to it is refused.
  close(fd);
  return -1;
}

// Gives a descriptor the caller must close, or -1 when the name is missing or nobody listens.
// Success does not mean the node has accepted.
int ConnectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un a = Address(path);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One pass of the node's poll over its watch descriptors, as the time-slice release makes it.
void ServeOnce(int waitMs = 200) {
  pollfd fds[kWatchPollMax];
  const int n = WatchPollFds(fds, kWatchPollMax);
  // A failed ASSERT leaves only this function, not the test that called it.
  ASSERT_GT(n, 0);
  // A timeout leaves nothing to serve. One pass handles what is ready now, so a test that connects
  // and then sends keys needs one pass for each.
  if (poll(fds, static_cast<nfds_t>(n), waitMs) > 0) WatchPollDone(fds, n);
}

bool IsSocket(const std::string& path) {
  struct stat st {};
  // lstat does not follow a link in the last part of the path, so a link to a socket does not
  // count; a missing path gives false.
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The first whole message a watcher receives; false when none comes within `waitMs`.
bool ReadMessage(int fd, WatchMessage& m, int waitMs) {
  std::string got;
  char buf[8192];
  for (;;) {
    // Decoding comes before polling, as one read may already hold a whole message. Bytes after the
    // first message are lost with `got`.
    const WatchDecodeResult r = WatchDecode(got, m);
    if (r != WatchDecodeResult::Incomplete) return r == WatchDecodeResult::Message;
    pollfd p{fd, POLLIN, 0};
    // The wait starts afresh for each read, so the whole call may take longer than `waitMs`.
    if (poll(&p, 1, waitMs) <= 0) return false;
    const ssize_t n = read(fd, buf, sizeof buf);
    // Zero is the end of the stream, which is how a watcher sees that the node has dropped it.
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
}

struct WatchSide : testing::Test {
  TempDir tmp;
  // Only the name is set here; a test makes the folder itself or leaves that to WatchOpen.
  std::string folder = tmp / "watch";
  void SetUp() override {
    ConsoleReset(80);
    // Keys left by an earlier test would show up in the one that compares everything LocalReadKey
    // returns.
    while (!LocalReadKey().empty()) {
    }
  }
  // Runs also when an ASSERT ends the test early. Tests that have closed already come here a
  // second time, so WatchClose must accept having nothing open.
  void TearDown() override { WatchClose(); }
};

}  // namespace

TEST_F(WatchSide, PublishesOnlyInAFolderClosedToOthers) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> prepare;
    WatchOpenResult expected;
  };
  const std::vector<Case> cases = {
      {"no folder yet: made for the owner alone", [](const std::string&) {}, WatchOpenResult::Published},
      {"the sysop's own 0700 folder", [](const std::string& f) { mkdir(f.c_str(), 0700); }, WatchOpenResult::Published},
      {"a folder others may enter",
       [](const std::string& f) {
         mkdir(f.c_str(), 0700);
         // The mode given to mkdir is cut by the umask: under 077 it would leave 0700, a folder
         // that is accepted. chmod sets the exact bits.
         chmod(f.c_str(), 0755);
       },
       WatchOpenResult::FolderRefused},
      {"a folder the group may write",
       [](const std::string& f) {
         mkdir(f.c_str(), 0700);
         // Under a umask of 022, mkdir alone would turn 0770 into 0750 and lose the group's write
         // bit.
         chmod(f.c_str(), 0770);
       },
       WatchOpenResult::FolderRefused},
      {"a symbolic link to a private folder",
       [](const std::string& f) {
         mkdir((f + ".real").c_str(), 0700);
         // The target is itself a proper 0700 folder, so the link is the only ground for refusal.
         if (symlink((f + ".real").c_str(), f.c_str()) != 0) FAIL();
       },
       WatchOpenResult::FolderRefused},
      {"a file of that name", [](const std::string& f) { WriteFile(f, "x"); }, WatchOpenResult::FolderRefused},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own name, w0 to w5, so that no folder, link or file is left in the way of
    // the next.
    const std::string f = tmp / ("w" + std::to_string(i++));
    c.prepare(f);
    EXPECT_EQ(WatchOpen(f, 3), c.expected);
    // In the link case this path leads through the link, so a socket made in the target folder
    // would be seen too.
    EXPECT_EQ(IsSocket(f + "/node3.sock"), c.expected == WatchOpenResult::Published);
    if (c.expected == WatchOpenResult::Published) {
      struct stat st {};
      ASSERT_EQ(stat(f.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    WatchClose();
    EXPECT_FALSE(IsSocket(f + "/node3.sock")) << "the socket goes with the node";
  }
  EXPECT_EQ(WatchOpen("", 3), WatchOpenResult::NoFolder);
  // WatchOpen makes the last folder of the path but not a missing parent.
  EXPECT_EQ(WatchOpen(tmp / "missing/watch", 3), WatchOpenResult::NoFolder);
}

TEST_F(WatchSide, AFolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // The mode is right and root could enter anyway, so the refusal can come only from the owner
  // check.
  mkdir(folder.c_str(), 0700);
  ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_EQ(WatchOpen(folder, 3), WatchOpenResult::FolderRefused);
}

TEST_F(WatchSide, ASocketADeadNodeLeftIsReplacedALiveOneIsNot) {
  mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/node3.sock";
  BindAt(path, false);
  ASSERT_TRUE(IsSocket(path));
  EXPECT_EQ(WatchOpen(folder, 3), WatchOpenResult::Published);
  EXPECT_EQ(WatchOwnName(), "3");
  const int watcher = ConnectTo(path);
  ASSERT_GE(watcher, 0) << "the new node answers on the old name";
  close(watcher);
  // The socket file must be gone before BindAt can bind the same path below.
  WatchClose();

  // A live node of the same number keeps its name; this one offers its screen under the next.
  const int live = BindAt(path, true);
  BindAt(folder + "/node3-2.sock", false);  // a dead one's leftover on the next name is reused
  EXPECT_EQ(WatchOpen(folder, 3), WatchOpenResult::Published);
  // The first copy has no suffix, so the second node numbered 3 is "3-2", with its socket at
  // node3-2.sock.
  EXPECT_EQ(WatchOwnName(), "3-2");
  EXPECT_TRUE(IsSocket(path)) << "the other node keeps its socket";
  const int second = ConnectTo(folder + "/node3-2.sock");
  ASSERT_GE(second, 0);
  close(second);
  WatchClose();
  EXPECT_FALSE(IsSocket(folder + "/node3-2.sock"));
  EXPECT_TRUE(IsSocket(path));

  // Only when live nodes hold every name of the number does the node run unwatched.
  std::vector<int> holders;
  // Starts at 2 because `live` still holds the plain name. WatchClose has removed node3-2.sock, so
  // that name can be bound again.
  for (int copy = 2; copy <= kWatchMaxCopies; ++copy)
    holders.push_back(BindAt(folder + "/node3-" + std::to_string(copy) + ".sock", true));
  EXPECT_EQ(WatchOpen(folder, 3), WatchOpenResult::NodeTaken);
  EXPECT_EQ(WatchOwnName(), "");
  for (int fd : holders) close(fd);
  close(live);
}

TEST(WatchNames, ListedNamesOfSocketFiles) {
  // An empty `name` means the file is not listed. For example node1-2.sock is node 1, copy 2,
  // while node1-1.sock is refused because copy 1 is written without a suffix.
  struct Case {
    const char* file;
    const char* name;
    int node, copy;
  };
  const std::vector<Case> cases = {
      {"node1.sock", "1", 1, 1},    {"node1-2.sock", "1-2", 1, 2},    {"node12-16.sock", "12-16", 12, 16},
      {"node-1.sock", "-1", -1, 1}, {"node-1-2.sock", "-1-2", -1, 2}, {"node--1.sock", "", 0, 0},
      {"node-.sock", "", 0, 0},     {"node-1--2.sock", "", 0, 0},     {"node1-1.sock", "", 0, 0},
      {"node1-.sock", "", 0, 0},    {"node+2.sock", "", 0, 0},        {"node1-2-3.sock", "", 0, 0},
      {"node 1.sock", "", 0, 0},    {"node1.sock~", "", 0, 0},        {"node123456.sock", "", 0, 0},
      {"other.sock", "", 0, 0},     {"node.sock", "", 0, 0},
  };
  for (const Case& c : cases) {
    int node = 0, copy = 0;
    EXPECT_EQ(WatchListedName(c.file, node, copy), c.name) << c.file;
    // For a refused name the numbers in the table are fillers, and what the call leaves in them is
    // not checked.
    if (*c.name != '\0') {
      EXPECT_EQ(node, c.node) << c.file;
      EXPECT_EQ(copy, c.copy) << c.file;
    }
  }
}

TEST_F(WatchSide, OnlyTheOwnerMayAttach) {
  struct Case {
    const char* who;
    bool asNobody;
    bool getsScreen;
  };
  const std::vector<Case> cases = {
      {"the sysop", false, true},
      {"another user, past a folder opened up by mistake", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    if (c.asNobody && geteuid() != 0) {
      std::printf("skipped: another user's attach needs root\n");
      // GTEST_SKIP would mark the whole test as skipped, though the owner's case has run.
      continue;
    }
    ASSERT_EQ(WatchOpen(folder, 5), WatchOpenResult::Published);
    const std::string path = folder + "/node5.sock";
    // The folder check is the first guard; opening it up leaves only the peer check.
    chmod(tmp.path.c_str(), 0711);
    chmod(folder.c_str(), 0711);
    // Connecting to a Unix socket needs write permission on its file.
    chmod(path.c_str(), 0777);
    const pid_t child = fork();
    if (child == 0) {
      if (c.asNobody) {
        const passwd* nobody = getpwnam("nobody");
        // The group must change first: after setuid the process may no longer change it.
        if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
      }
      const int fd = ConnectTo(path);
      // Codes 3 and 4 keep a failed set-up apart from a refusal. The refused case expects 1, so it
      // passes only if the connect itself worked.
      if (fd < 0) _exit(4);
      WatchMessage m;
      // _exit keeps the child from running the fixture's clean-up, which would take the parent's
      // socket and folder away.
      _exit(ReadMessage(fd, m, 3000) && m.kind == WatchKind::Screen ? 0 : 1);
    }
    // At most 20 passes of 100 ms, about 2 s, which is less than the 3 s the child waits. For the
    // refused user the count stays 0 and all the passes run.
    for (int i = 0; i < 20 && WatchWatcherCount() == 0; ++i) ServeOnce(100);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.getsScreen ? 0 : 1);
    // The loop stops once the watcher is counted, so no later pass has noticed that the child has
    // gone.
    EXPECT_EQ(WatchWatcherCount(), c.getsScreen ? 1 : 0);
    WatchClose();
    // The folder is now 0711 and would be refused in the next round, so WatchOpen has to make a
    // new one.
    rmdir(folder.c_str());
  }
}

TEST_F(WatchSide, WatcherKeysArriveAsLocalKeysAndNonsenseDropsTheWatcher) {
  struct Case {
    const char* what;
    std::string sent;
    std::vector<std::string> keys;
    bool stillAttached;
  };
  const std::vector<Case> cases = {
      {"the sysop types for the caller", WatchEncodeKey("6") + WatchEncodeKey("\r"), {"6", "\r"}, true},
      {"Alt-X", WatchEncodeKey(std::string("\0-", 2)), {std::string("\0-", 2)}, true},
      {"a key, then a length no watcher sends", WatchEncodeKey("y") + std::string("\xff\xff\xff\xff", 4), {"y"}, false},
      {"a screen sent the wrong way",
       [] {
         // A well-formed message from the real encoder, so only its direction is wrong.
         WatchFrame f;
         WatchCaptureScreen(f);
         std::string out;
         WatchEncodeScreen(f, out);
         return out;
       }(),
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(WatchOpen(folder, 2), WatchOpenResult::Published);
    const int fd = ConnectTo(folder + "/node2.sock");
    ASSERT_GE(fd, 0);
    // The first pass accepts the watcher; the one after the write reads its bytes.
    ServeOnce();
    ASSERT_EQ(WatchWatcherCount(), 1);
    DrainFd(fd, 50);
    // Nobody reads until the next pass, so the whole message must fit in the socket's buffer.
    ASSERT_EQ(write(fd, c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
    ServeOnce();
    std::vector<std::string> keys;
    // An empty string means no key is waiting. The "y" sent ahead of the bad length must still
    // arrive, although the watcher is dropped.
    for (std::string k = LocalReadKey(); !k.empty(); k = LocalReadKey()) keys.push_back(k);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(WatchWatcherCount(), c.stillAttached ? 1 : 0);
    close(fd);
    WatchClose();
  }
}

TEST_F(WatchSide, AWatcherThatStopsReadingIsDroppedNotWaitedFor) {
  ASSERT_EQ(WatchOpen(folder, 4), WatchOpenResult::Published);
  const int fd = ConnectTo(folder + "/node4.sock");
  ASSERT_GE(fd, 0);
  ServeOnce();
  ASSERT_EQ(WatchWatcherCount(), 1);
  // The watcher never reads again; the node keeps changing its screen.
  for (int i = 0; i < 100000 && WatchWatcherCount() == 1; ++i) {
    // The letter differs from the one before it, so the screen keeps changing.
    ScreenWriteDirect(std::string(1, static_cast<char>('a' + i % 26)), 7);
    WatchFlushNow();
  }
  EXPECT_EQ(WatchWatcherCount(), 0);
  close(fd);
}

TEST_F(WatchSide, TheEndIsToldToTheWatcher) {
  ASSERT_EQ(WatchOpen(folder, 6), WatchOpenResult::Published);
  const int fd = ConnectTo(folder + "/node6.sock");
  ASSERT_GE(fd, 0);
  ServeOnce();
  WatchClose();
  // Bytes sent before the close stay readable on the watcher's side. Nothing was read earlier, so
  // the first screen comes ahead of the end.
  std::string got = DrainFd(fd, 200);
  WatchMessage m;
  ASSERT_EQ(WatchDecode(got, m), WatchDecodeResult::Message);
  EXPECT_EQ(m.kind, WatchKind::Screen);
  ASSERT_EQ(WatchDecode(got, m), WatchDecodeResult::Message);
  EXPECT_EQ(m.kind, WatchKind::End);
  EXPECT_FALSE(IsSocket(folder + "/node6.sock"));
  close(fd);
}

// A change made within 20 ms of the last frame is held back by the watchers' rate; presenting
// before a wait or the end sends it, so the watcher's last frame is the node's last screen.
TEST_F(WatchSide, AFrameHeldBackByTheRateGoesOutBeforeTheEnd) {
  ASSERT_EQ(WatchOpen(folder, 10), WatchOpenResult::Published);
  const int fd = ConnectTo(folder + "/node10.sock");
  ASSERT_GE(fd, 0);
  ServeOnce();
  DrainFd(fd, 50);
  ScreenWriteDirect("first", 7);
  PresentViews();
  ScreenWriteDirect(" last", 7);
  PresentViews();
  PresentNow();
  WatchClose();
  std::string got = DrainFd(fd, 200);
  WatchMessage m;
  std::string lastRow;
  bool ended = false;
  while (WatchDecode(got, m) == WatchDecodeResult::Message) {
    if (m.kind == WatchKind::End) ended = true;
    if (m.kind != WatchKind::Screen) continue;
    // Each screen replaces the row before it, so only the last one counts.
    lastRow.clear();
    // A cell is two bytes, character then attribute, so the even offsets 0 to 38 give the text of
    // the first 20 columns of the top row.
    for (size_t i = 0; i < 20; ++i) lastRow += m.frame.cells[2 * i];
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(lastRow.substr(0, 10), "first last");
  close(fd);
}

TEST_F(WatchSide, TheCallersNameGoesFirstToEachWatcher) {
  struct Case {
    const char* what;
    std::string caller;
    std::vector<WatchKind> kinds;
  };
  const std::vector<Case> cases = {
      {"a name known", "JOHN \x1b[2J DOE", {WatchKind::Caller, WatchKind::Screen}},
      {"no name: the screen alone", "", {WatchKind::Screen}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the watcher attaches, since the name belongs to what a new watcher is sent first.
    WatchSetCaller(c.caller);
    ASSERT_EQ(WatchOpen(folder, 8), WatchOpenResult::Published);
    const int fd = ConnectTo(folder + "/node8.sock");
    ASSERT_GE(fd, 0);
    ServeOnce();
    std::string got = DrainFd(fd, 50);
    WatchMessage m;
    std::vector<WatchKind> kinds;
    std::string caller;
    while (WatchDecode(got, m) == WatchDecodeResult::Message) {
      kinds.push_back(m.kind);
      if (m.kind == WatchKind::Caller) caller = m.caller;
    }
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(caller, c.caller) << "the bytes as they are; the watcher shows them as plain cells";
    close(fd);
    WatchClose();
  }
  // The name outlives WatchClose; left set, it would come before the screen that other tests
  // expect as the first message.
  WatchSetCaller("");
}

TEST(WatchProtocolCaller, NamesUpTo255BytesLongerOnesAreCutOrRefused) {
  WatchMessage m;
  std::string in = WatchEncodeCaller(std::string(300, 'A'));
  ASSERT_EQ(WatchDecode(in, m), WatchDecodeResult::Message);
  EXPECT_EQ(m.caller, std::string(255, 'A'));
  // A peer that sends a longer one is broken.
  std::string longer = WatchEncodeCaller(std::string(255, 'A'));
  // Raising the length by one and adding one byte keeps the message whole, so the decoder must
  // refuse its size and cannot be waiting for more.
  longer[0] = static_cast<char>(longer[0] + 1);
  longer += 'A';
  EXPECT_EQ(WatchDecode(longer, m), WatchDecodeResult::Bad);
}
