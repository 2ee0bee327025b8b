// The start-up's fatal messages reach a sysop who has no local screen drawn: they are repeated
// on standard error, unless standard error is the caller's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node.h"

namespace {

struct Outcome {
  std::string stdoutText;
  std::string stderrText;
  int exitCode = -1;
};

// Runs the binary with `args`, LIB set to `lib` (unset when empty); with `stderrIsLine` the
// door's stdout and stderr are one socket, as some BBSes hand the caller over.
Outcome RunDoor(const std::string& lib, const std::vector<std::string>& args, bool stderrIsLine) {
  TempDir elsewhere;
  LaunchOptions o;
  o.args = args;
  o.line = stderrIsLine ? LineMode::Socket : LineMode::Pipes;
  o.stderrOnLine = stderrIsLine;
  o.setLib = !lib.empty();
  o.stdinNull = true;
  Node n;
  n.StartIn(lib.empty() ? elsewhere.path : lib, o);
  Outcome out;
  out.exitCode = n.WaitExit();
  out.stdoutText = n.received;
  out.stderrText = n.Stderr();
  return out;
}

}  // namespace

TEST(FatalNotice, StartUpMessagesAreRepeatedOnStandardError) {
  TempDir empty;
  const struct {
    std::string lib;
    std::string expect;
  } cases[] = {
      {"", "Environment variable: LIB is missing!  Please see voltari(6)."},
      {empty.path, "File: BRISTOK.TXT is missing!  Please see voltari(6)."},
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
  for (char& ch : name)
    if (ch == '/') ch = '\\';
  const Outcome o = RunDoor(lib.path, {name, "LOCAL"}, false);
  // Named as the sysop wrote it, although the door reads the command line in capitals.
  EXPECT_NE(o.stderrText.find("Missing file: " + name), std::string::npos) << o.stderrText;
  EXPECT_EQ(o.exitCode, 0);
}
