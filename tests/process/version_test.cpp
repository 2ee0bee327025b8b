// The version both programs print, and what the build makes it of: the release, and the commit
// for a build between releases, so that two builds can be told apart and Debian orders their
// packages as they were made. Also the width of both programs' --help.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testkit/test_support.h"
#include "watcher_process.h"

namespace {

// What a shell command prints on standard output, and whether it exited 0.
bool Capture(const std::string& command, std::string& out) {
  out.clear();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  return pclose(p) == 0;
}

// What a program prints for one argument, run with no LIB and no folder of its own.
std::string Answer(const char* program, const char* arg) {
  TempDir empty;
  Node n;
  LaunchOptions o;
  o.program = program;
  o.args = {arg};
  o.line = LineMode::Pipes;
  o.setLib = false;
  o.stdinNull = true;
  n.StartIn(empty.path, o);
  EXPECT_EQ(n.WaitExit(5 * Slack()), 0);
  n.Pump(50);
  EXPECT_EQ(n.Stderr(), "");
  return n.received;
}

const std::string kBuild = VOLTARI_BUILD_VERSION;
const std::string kRelease = VOLTARI_RELEASE;

TEST(BuildVersion, BothProgramsPrintTheBuildsVersion) {
  EXPECT_EQ(Answer(VOLTARI_BINARY, "--version"), "voltari " + kBuild + "\n");
  EXPECT_EQ(Answer(VOLTARI_WATCH_BINARY, "--version"), "voltari-watch " + kBuild + "\n");
}

// The release, then for a build off a tagged release the commit's time and hash; the caller's
// title shows the release's first two numbers, as it always did.
TEST(BuildVersion, IsTheReleaseAndTheCommitOfABuildBetweenReleases) {
  const std::regex shape(R"(([0-9]+\.[0-9]+(\.[0-9]+)?)(\+git[0-9]{8}\.[0-9]{6}\.([0-9a-f]{7,}))?)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(kBuild, m, shape)) << kBuild;
  EXPECT_EQ(m[1].str(), kRelease);
  const std::regex majorMinor(R"(([0-9]+\.[0-9]+).*)");
  std::smatch mm;
  ASSERT_TRUE(std::regex_match(kRelease, mm, majorMinor));
  EXPECT_EQ(std::string(VOLTARI_SHOWN_VERSION), "v" + mm[1].str());

  const std::string git = "git -C '" + std::string(VOLTARI_SOURCE_DIR) + "' ";
  std::string head, tags;
  if (!Capture(git + "rev-parse --short=7 HEAD 2>/dev/null", head)) GTEST_SKIP() << "not built from a git checkout";
  head.pop_back();
  Capture(git + "tag --points-at HEAD", tags);
  if (("\n" + tags).find("\nv" + kRelease + "\n") != std::string::npos) {
    EXPECT_EQ(kBuild, kRelease) << "a build of the tagged release is the release alone";
  } else {
    EXPECT_EQ(m[4].str(), head) << "a build between releases names its commit (after a new commit, build again)";
  }
}

// dpkg's own comparison: the package of a build between releases sorts after the release it
// follows and before the next one, and two such builds sort by their commits' time.
TEST(BuildVersion, DebianOrdersThePackagesAsTheyWereMade) {
  const char* older[][2] = {
      {"3.0-1", "3.0.1-1"},  // the first release, then the second
      {"3.0.1-1", "3.0.1+git20261226.093816.e402796-1"},
      {"3.0.1+git20261226.093816.e402796-1", "3.0.1+git20261226.101500.0a1b2c3-1"},
      {"3.0.1+git20261226.235959.ffffff0-1", "3.0.1+git20261227.000000.0000000-1"},
      {"3.0.1+git20270103.154210.e402796-1", "3.0.2-1"},
      {"3.0.1+git20270103.154210.e402796-1", "3.1-1"},
  };
  std::string out;
  for (const auto& pair : older) {
    SCOPED_TRACE(std::string(pair[0]) + " < " + pair[1]);
    EXPECT_TRUE(Capture(std::string("dpkg --compare-versions ") + pair[0] + " lt " + pair[1], out));
  }
  // This build's own package against the release it follows.
  if (kBuild != kRelease) {
    EXPECT_TRUE(Capture("dpkg --compare-versions " + kRelease + "-1 lt " + kBuild + "-1", out));
  }
}

// Each release in the changelog has a number of its own, and the newest is the build's release.
TEST(BuildVersion, EachReleaseInTheChangelogHasItsOwnNumber) {
  const std::string log = ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/CHANGELOG.md");
  const std::regex heading(R"(\n## ([0-9][^ \n]*) \(([0-9]{4}-[0-9]{2}-[0-9]{2})\))");
  std::vector<std::string> releases;
  for (std::sregex_iterator it(log.begin(), log.end(), heading), end; it != end; ++it) releases.push_back((*it)[1]);
  ASSERT_GE(releases.size(), 2u) << "release headings are '## <number> (<date>)'";
  EXPECT_EQ(releases.front(), kRelease);
  EXPECT_EQ(std::set<std::string>(releases.begin(), releases.end()).size(), releases.size());
}

// The command line's help fits an 80-column terminal.
TEST(HelpText, FitsEightyColumns) {
  for (const char* program : {VOLTARI_BINARY, VOLTARI_WATCH_BINARY}) {
    SCOPED_TRACE(program);
    const std::string help = Answer(program, "--help");
    ASSERT_FALSE(help.empty());
    size_t start = 0;
    for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = help.substr(start, end - start);
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
}

}  // namespace
