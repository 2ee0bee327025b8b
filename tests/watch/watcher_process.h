// The sysop's side of the watcher tests: voltari-watch run in a pty with a small model of the
// terminal it draws on, and run without one for the node list.
#pragma once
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
#include <string_view>
#include <vector>

// The monotonic clock keeps the deadlines below right when the wall clock is set during a test.
inline double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// What the sysop's terminal shows: enough of a terminal to follow the renderer (cursor moves,
// clears, save and restore) with each cell holding one UTF-8 character.
struct Terminal {
  static constexpr int kRows = 26;
  static constexpr int kCols = 80;
  // Cells lie row by row, while row and col count from 1 as in the escape sequences; cell (r, c)
  // is at (r - 1) * kCols + (c - 1).
  std::vector<std::string> cells = std::vector<std::string>(kRows * kCols, " ");
  int row = 1, col = 1, savedRow = 1, savedCol = 1;
  std::string pending;  // an unfinished sequence or character

  // The cursor stays on the last column instead of wrapping, so further characters overwrite that
  // cell. A character at a position outside the grid is dropped.
  void Put(const std::string& ch) {
    if (row >= 1 && row <= kRows && col >= 1 && col <= kCols) cells[(row - 1) * kCols + (col - 1)] = ch;
    if (col < kCols) ++col;
  }
  // Splits the parameters at ";" with 0 for an empty one: "11;26" with H moves to row 11, column
  // 26, and a bare H goes to 1,1 because 0 reads as 1 there.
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
    // The last parameter has no ";" after it. This push also guarantees that n[0] exists when
    // there are no parameters.
    n.push_back(any ? v : 0);
    // Private modes such as ?1049l change nothing in this model; tests look for them in
    // Watcher::raw.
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
  // A read may end in the middle of a sequence or character. Each break below leaves the
  // unfinished tail in pending, where the next call completes it.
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
        // The lead byte tells the length of a UTF-8 character: the box corner E2 94 8C starts with
        // E2 and takes three bytes.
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
  // The line feed after each row keeps a search from matching text that runs over from one row to
  // the next.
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
      // Only a session leader can take a controlling terminal, so setsid must come before
      // TIOCSCTTY.
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      // Drops the inherited descriptors, the master among them; a copy held by the child would
      // keep the pty open after the test closes its own.
      for (int fd = 3; fd < 256; ++fd) close(fd);
      setenv("LANG", "C.UTF-8", 1);
      // LC_ALL and LC_CTYPE take precedence over LANG and would override the UTF-8 setting.
      unsetenv("LC_ALL");
      unsetenv("LC_CTYPE");
      std::vector<std::string> copy = args;
      std::string binary = VOLTARI_WATCH_BINARY;
      std::vector<char*> argv{binary.data()};
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      // Reached only if execv fails; _exit leaves the test program's exit handlers and buffered
      // output alone in the forked copy.
      _exit(127);
    }
    // With the parent's slave end closed, reads on the master fail once the watcher has gone,
    // which is how Pump notices.
    close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Watcher() {
    // WaitExit sets pid to -1 after reaping; kill with -1 would signal every process this user may
    // signal.
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(master);
  }
  // `ms` bounds each quiet gap, not the whole call: it starts afresh after every read.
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
    // Looks once more, since the last Pump may have brought the text just as the time ran out.
    return term.All().find(text) != std::string::npos;
  }
  void Type(std::string_view keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  // Keeps reading while it waits, so the watcher cannot block on a full pty. Returns the exit
  // code, 128 plus the signal number, or -1 on a timeout.
  int WaitExit(double seconds = 10) {
    const double end = Now() + seconds;
    int status = 0;
    while (Now() < end) {
      Pump(20);
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        // Collects what the watcher wrote just before it ended.
        Pump(20);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }
};

inline bool WaitForFile(const std::string& path, double seconds = 10) {
  const double end = Now() + seconds;
  struct stat st {};
  while (Now() < end) {
    if (lstat(path.c_str(), &st) == 0) return true;
    usleep(20000);
  }
  return false;
}

// Runs voltari-watch without a terminal (the listing, or `args`) and returns its output and
// exit code.
inline std::string RunListing(int& code, const std::vector<std::string>& args = {}) {
  int out[2];
  if (pipe(out) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    std::vector<std::string> copy = args;
    std::string binary = VOLTARI_WATCH_BINARY;
    std::vector<char*> argv{binary.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // The read loop ends only when no write end is left open, the parent's own included.
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // Waiting comes after reading to the end, because a child blocked on a full pipe would never
  // exit.
  waitpid(pid, &status, 0);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}
