// voltari-watch's own arguments: --help and --version answer at once on standard output,
// before the watch folder or LIB is looked at.
#include <gtest/gtest.h>

#include <string>

#include "watcher_process.h"

namespace {

TEST(WatcherArguments, HelpAndVersionAnswerOnStandardOutputWithoutAFolder) {
  const struct {
    const char* arg;
    const char* expect;
  } cases[] = {
      {"--help", "usage: voltari-watch "},
      {"-h", "usage: voltari-watch "},
      {"--version", "voltari-watch "},
      {"-V", "voltari-watch "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    TempDir empty;
    Node n;
    LaunchOptions o;
    o.program = VOLTARI_WATCH_BINARY;
    o.args = {c.arg};
    o.line = LineMode::Pipes;
    o.setLib = false;  // neither LIB nor VOLTARI_WATCH_DIR: an answer that needed them would fail
    o.stdinNull = true;
    n.StartIn(empty.path, o);
    EXPECT_EQ(n.WaitExit(5 * Slack()), 0);
    n.Pump(50);
    EXPECT_EQ(n.received.rfind(c.expect, 0), 0u) << n.received;
    EXPECT_EQ(n.Stderr(), "");
  }
}

}  // namespace
