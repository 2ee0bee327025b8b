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

namespace {

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// What the sysop's terminal shows: enough of a terminal to follow the renderer (cursor moves,
// clears, save and restore) with each cell holding one UTF-8 character.
struct Terminal {
  static constexpr int kRows = 26;
  static constexpr int kCols = 80;
  std::vector<std::string> cells = std::vector<std::string>(kRows * kCols, " ");
  int row = 1, col = 1, savedRow = 1, savedCol = 1;
  std::string pending;  // an unfinished sequence or character

  void Put(const std::string& ch) {
    if (row >= 1 && row <= kRows && col >= 1 && col <= kCols) cells[(row - 1) * kCols + (col - 1)] = ch;
    if (col < kCols) ++col;
  }
  void Csi(const std::string& params, char final) {
    std::vector<int> n;
    int v = 0;
    bool any = false;
    for (char c : params) {
      if (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        any = true;
      } else if (c == ';') {
        n.push_back(any ? v : 0);
        v = 0;
        any = false;
      }
    }
    n.push_back(any ? v : 0);
    if (!params.empty() && params[0] == '?') return;
    if (final == 'H' || final == 'f') {
      row = n[0] ? n[0] : 1;
      col = n.size() > 1 && n[1] ? n[1] : 1;
    } else if (final == 'J' && n[0] == 2) {
      for (auto& c : cells) c = " ";
    } else if (final == 'K') {
      for (int c = col; c <= kCols; ++c) cells[(row - 1) * kCols + (c - 1)] = " ";
    }
  }
  void Feed(std::string_view bytes) {
    pending.append(bytes);
    size_t i = 0;
    while (i < pending.size()) {
      const auto b = static_cast<unsigned char>(pending[i]);
      if (b == 0x1b) {
        if (i + 1 >= pending.size()) break;
        if (pending[i + 1] == '[') {
          size_t j = i + 2;
          while (j < pending.size() && !(pending[j] >= 0x40 && pending[j] <= 0x7e)) ++j;
          if (j >= pending.size()) break;
          Csi(pending.substr(i + 2, j - i - 2), pending[j]);
          i = j + 1;
        } else {
          if (pending[i + 1] == '7') savedRow = row, savedCol = col;
          if (pending[i + 1] == '8') row = savedRow, col = savedCol;
          i += 2;
        }
      } else if (b == '\r') {
        col = 1, ++i;
      } else if (b == '\n') {
        if (row < kRows) ++row;
        ++i;
      } else if (b < 0x20) {
        ++i;
      } else {
        const size_t len = b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
        if (i + len > pending.size()) break;
        Put(pending.substr(i, len));
        i += len;
      }
    }
    pending.erase(0, i);
  }
  std::string Row(int r) const {
    std::string s;
    for (int c = 1; c <= kCols; ++c) s += cells[(r - 1) * kCols + (c - 1)];
    return s;
  }
  std::string All() const {
    std::string s;
    for (int r = 1; r <= kRows; ++r) s += Row(r) + "\n";
    return s;
  }
};

// voltari-watch running in a pty, as the sysop runs it in a terminal.
struct Watcher {
  pid_t pid = -1;
  int master = -1;
  std::string raw;
  Terminal term;

  explicit Watcher(const std::vector<std::string>& args) {
    winsize ws{};
    ws.ws_row = Terminal::kRows;
    ws.ws_col = Terminal::kCols;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      for (int fd = 3; fd < 256; ++fd) close(fd);
      setenv("LANG", "C.UTF-8", 1);
      unsetenv("LC_ALL");
      unsetenv("LC_CTYPE");
      std::vector<std::string> copy = args;
      std::string binary = VOLTARI_WATCH_BINARY;
      std::vector<char*> argv{binary.data()};
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Watcher() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(master);
  }
  void Pump(int ms) {
    char buf[8192];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return;  // EIO once the watcher has gone
      raw.append(buf, static_cast<size_t>(n));
      term.Feed(std::string_view(buf, static_cast<size_t>(n)));
    }
  }
  bool WaitFor(const std::string& text, double seconds = 10) {
    const double end = Now() + seconds;
    while (Now() < end) {
      if (term.All().find(text) != std::string::npos) return true;
      Pump(20);
    }
    return term.All().find(text) != std::string::npos;
  }
  void Type(std::string_view keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  int WaitExit(double seconds = 10) {
    const double end = Now() + seconds;
    int status = 0;
    while (Now() < end) {
      Pump(20);
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        Pump(20);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }
};

bool WaitForFile(const std::string& path, double seconds = 10) {
  const double end = Now() + seconds;
  struct stat st {};
  while (Now() < end) {
    if (lstat(path.c_str(), &st) == 0) return true;
    usleep(20000);
  }
  return false;
}

// Runs voltari-watch without a terminal (the listing) and returns its output and exit code.
std::string RunListing(int& code) {
  int out[2];
  if (pipe(out) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    execl(VOLTARI_WATCH_BINARY, VOLTARI_WATCH_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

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
