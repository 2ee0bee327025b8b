// The start-up's fatal messages reach a sysop who has no local screen drawn: they are repeated
// on standard error, unless standard error is the caller's line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

struct Outcome {
  std::string stdoutText;
  std::string stderrText;
  int exitCode = -1;
};

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Runs the binary with `args`, LIB set to `lib` (unset when empty); with `stderrIsLine` the
// door's stdout and stderr are one socket, as some BBSes hand the caller over.
Outcome RunDoor(const std::string& lib, const std::vector<std::string>& args, bool stderrIsLine) {
  int out[2], err[2];
  if (stderrIsLine) {
    socketpair(AF_UNIX, SOCK_STREAM, 0, out);
  } else {
    if (pipe(out) != 0) std::abort();
  }
  if (pipe(err) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out[1], 1);
    dup2(stderrIsLine ? out[1] : err[1], 2);
    for (int fd = 3; fd < 64; ++fd) close(fd);
    if (lib.empty()) {
      unsetenv("LIB");
    } else {
      setenv("LIB", lib.c_str(), 1);
    }
    unsetenv("FOSSIL");
    std::vector<char*> argv{const_cast<char*>(VOLTARI_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VOLTARI_BINARY, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Outcome o;
  o.stdoutText = ReadAll(out[0]);
  o.stderrText = ReadAll(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

std::string UpperCaseAscii(std::string s) {
  for (char& ch : s) if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  return s;
}

}  // namespace

TEST(FatalNotice, StartUpMessagesAreRepeatedOnStandardError) {
  TempDir empty;
  const struct {
    std::string lib;
    std::string expect;
  } cases[] = {
      {"", "Environment variable: LIB is missing!  Please see DOCS."},
      {empty.path, "File: BRISTOK.TXT is missing!  Please see SYSOP.DOC."},
  };
  for (const auto& c : cases) {
    const Outcome o = RunDoor(c.lib, {"DOOR.CFG", "LOCAL"}, false);
    EXPECT_NE(o.stderrText.find(c.expect), std::string::npos) << o.stderrText;
    EXPECT_EQ(o.stdoutText.find(c.expect), std::string::npos);
    EXPECT_EQ(o.exitCode, 0);
  }
}

TEST(FatalNotice, NothingReachesTheCallersLine) {
  const Outcome o = RunDoor("", {"DOOR.CFG", "FOSSIL"}, true);
  EXPECT_EQ(o.stdoutText.find("LIB is missing"), std::string::npos) << o.stdoutText;
  EXPECT_EQ(o.exitCode, 0);
}

TEST(FatalNotice, MissingConfigurationFileIsNamed) {
  TempDir lib;
  WriteTestLibraryText(lib.path);
  // The command line is cut at "/", so a sysop names the file with backslashes.
  std::string name = lib.path + "\\NOSUCH.CFG";
  for (char& ch : name) if (ch == '/') ch = '\\';
  const Outcome o = RunDoor(lib.path, {name, "LOCAL"}, false);
  EXPECT_NE(o.stderrText.find("Missing file: " + UpperCaseAscii(name)), std::string::npos) << o.stderrText;
  EXPECT_EQ(o.exitCode, 0);
}
