// The upgrade script (dist/upgrade.in) run over a live working folder, as the guide's
// *Upgrading* steps run it after a new version is installed: the sysop's files (the score table
// and its lock file above all) stay byte for byte, unedited shipped files and the scripts are
// replaced, edited ones are kept, missing ones added, and no link is followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "testkit/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kDist = std::string(VOLTARI_SOURCE_DIR) + "/dist/";

// What a shell command prints (standard output and error), and its exit status.
int Shell(const std::string& command, std::string& out) {
  out.clear();
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An installed version in share/: the shipped files, with the scripts filled in as the install
// fills them (the bin folder is the test's own).
void InstallShare(const TempDir& root) {
  const std::string share = root / "share";
  fs::create_directories(share);
  for (const char* f : {"BRISTOK.TXT", "DOOR.CFG", "DOOR32.CFG", "VOLTARI.HLP", "VOLTARI.SCR", "VOLTARI.LCK",
                        "telnet-login.conf", "telnet-login"})
    fs::copy_file(kDist + f, share + "/" + f);
  for (const char* f : {"start", "start32", "upgrade"}) {
    std::string text = ReadFile(kDist + f + ".in");
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"@VOLTARI_DATADIR@", share}, {"@VOLTARI_BINDIR@", root / "bin"}}) {
      for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    WriteFile(share + "/" + f, text);
    chmod((share + "/" + f).c_str(), 0755);
  }
}

const char kTable[] = " 3,-1, 1, 0, 0, 0, 0,\r\nLEADERS.BUL\r\nLEADERS.PCB\r\n 1,Tess, 01-02-2027, 1, 31\r\n";

TEST(Upgrade, KeepsTheSysopsFilesAndReplacesTheShippedOnes) {
  TempDir root;
  InstallShare(root);
  const std::string share = root / "share";
  const std::string work = root / "work";
  fs::create_directories(work);
  // A live folder of an older version: a score table with games in it and its save line, the
  // sysop's DOOR.CFG, bulletins and log, an edited BRISTOK.TXT, an unedited help file, old
  // start scripts, and no DOOR32.CFG yet.
  const std::map<std::string, std::string> live = {
      {"VOLTARI.SCR", kTable},
      {"VOLTARI.LCK", "      7 0000000086 1234abcd\r\n"},
      {"DOOR.CFG", "/bbs/node%NODE%/DOOR.SYS\r\nLantern Hill BBS\r\nAnn Sysop\r\n\r\n\r\n"},
      {"LEADERS.BUL", "the plain bulletin\r\n"},
      {"LEADERS.PCB", "@X0Fthe colour bulletin\r\n"},
      {"BRISTOK.ERR", "BRISTOK Error 53 in Line 60123 on 01-02-2027 at 10:00:00.\r\n"},
      {"telnet-login.conf", "NODES=4\n"},
      {"BRISTOK.TXT", ReadFile(kDist + "BRISTOK.TXT") + "an edited last line\r\n"},
      {"VOLTARI.HLP", ReadFile(kDist + "VOLTARI.HLP")},
      {"start", "#!/bin/sh\necho an old start script\n"},
      {"start32", "#!/bin/sh\necho an old start32 script\n"},
  };
  for (const auto& [name, bytes] : live) WriteFile(work + "/" + name, bytes);
  chmod((work + "/VOLTARI.SCR").c_str(), 0660);
  struct stat tableBefore {};
  ASSERT_EQ(stat((work + "/VOLTARI.SCR").c_str(), &tableBefore), 0);

  std::string out;
  ASSERT_EQ(Shell("'" + share + "/upgrade' '" + work + "'", out), 0) << out;

  // The sysop's files: the same bytes, and the score table the same file, not a copy.
  for (const char* name :
       {"VOLTARI.SCR", "VOLTARI.LCK", "DOOR.CFG", "LEADERS.BUL", "LEADERS.PCB", "BRISTOK.ERR", "telnet-login.conf"}) {
    EXPECT_EQ(ReadFile(work + "/" + name), live.at(name)) << name;
  }
  struct stat tableAfter {};
  ASSERT_EQ(stat((work + "/VOLTARI.SCR").c_str(), &tableAfter), 0);
  EXPECT_EQ(tableAfter.st_ino, tableBefore.st_ino);
  EXPECT_EQ(tableAfter.st_mtim.tv_sec, tableBefore.st_mtim.tv_sec);
  EXPECT_EQ(tableAfter.st_mtim.tv_nsec, tableBefore.st_mtim.tv_nsec);
  EXPECT_EQ(tableAfter.st_mode & 07777, 0660u);
  // The edited library text is kept and the new one named; the scripts are the new ones.
  EXPECT_EQ(ReadFile(work + "/BRISTOK.TXT"), live.at("BRISTOK.TXT"));
  EXPECT_NE(out.find("kept:       BRISTOK.TXT (edited; the new one is " + share + "/BRISTOK.TXT)"), std::string::npos)
      << out;
  for (const char* name : {"start", "start32", "telnet-login", "upgrade", "DOOR32.CFG"}) {
    EXPECT_EQ(ReadFile(work + "/" + name), ReadFile(share + "/" + name)) << name;
  }
  struct stat script {};
  ASSERT_EQ(stat((work + "/start").c_str(), &script), 0);
  EXPECT_EQ(script.st_mode & 07777, 0755u);
  EXPECT_NE(out.find("added:      DOOR32.CFG"), std::string::npos) << out;
  EXPECT_NE(out.find("up to date: VOLTARI.HLP"), std::string::npos) << out;
  // Nothing else is left in the folder: no temporary copy.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(work)) names.insert(e.path().filename().string());
  std::set<std::string> expected;
  for (const auto& [name, bytes] : live) expected.insert(name);
  expected.insert({"DOOR32.CFG", "telnet-login", "upgrade"});
  EXPECT_EQ(names, expected);

  // Run again: nothing changes.
  ASSERT_EQ(Shell("'" + share + "/upgrade' '" + work + "'", out), 0) << out;
  EXPECT_EQ(out.find("replaced"), std::string::npos) << out;
  EXPECT_EQ(out.find("added"), std::string::npos) << out;
}

// A help file as an earlier version shipped it is replaced; the sums of every shipped version
// are in the script, the current ones among them.
TEST(Upgrade, ReplacesAHelpFileAsAnEarlierVersionShippedIt) {
  TempDir root;
  InstallShare(root);
  const std::string script = ReadFile(kDist + "upgrade.in");
  std::string sum;
  for (const char* name : {"BRISTOK.TXT", "VOLTARI.HLP"}) {
    ASSERT_EQ(Shell("sha256sum < '" + kDist + name + "' | cut -c1-64", sum), 0);
    sum.pop_back();
    EXPECT_NE(script.find(sum + " " + name + "\n"), std::string::npos)
        << "add the sum of the shipped " << name << " to dist/upgrade.in: " << sum;
  }

  std::string old;
  const std::string git = "git -C '" + std::string(VOLTARI_SOURCE_DIR) + "' ";
  std::string first;
  if (Shell(git + "log --format=%H --reverse -- dist/VOLTARI.HLP | head -1", first) != 0 || first.size() < 40) {
    GTEST_SKIP() << "no git history to take an earlier help file from";
  }
  first.resize(40);
  ASSERT_EQ(Shell(git + "show " + first + ":dist/VOLTARI.HLP", old), 0);
  ASSERT_NE(old, ReadFile(kDist + "VOLTARI.HLP"));
  const std::string work = root / "work";
  fs::create_directories(work);
  WriteFile(work + "/VOLTARI.HLP", old);
  std::string out;
  ASSERT_EQ(Shell("'" + root / "share" + "/upgrade' '" + work + "'", out), 0) << out;
  EXPECT_EQ(ReadFile(work + "/VOLTARI.HLP"), ReadFile(kDist + "VOLTARI.HLP"));
  EXPECT_NE(out.find("replaced:   VOLTARI.HLP (as shipped before)"), std::string::npos) << out;
}

// A link or a folder in a file's place is left as it is, named, and the run says it failed.
TEST(Upgrade, LeavesALinkAlone) {
  TempDir root;
  InstallShare(root);
  const std::string work = root / "work";
  fs::create_directories(work);
  WriteFile(root / "elsewhere", "not the door's\n");
  fs::create_symlink(root / "elsewhere", work + "/VOLTARI.HLP");
  fs::create_directory(work + "/start");
  std::string out;
  EXPECT_EQ(Shell("'" + root / "share" + "/upgrade' '" + work + "'", out), 1) << out;
  EXPECT_EQ(ReadFile(root / "elsewhere"), "not the door's\n");
  EXPECT_TRUE(fs::is_symlink(work + "/VOLTARI.HLP"));
  EXPECT_TRUE(fs::is_directory(work + "/start"));
  EXPECT_NE(out.find("left alone: " + work + "/VOLTARI.HLP is not a regular file"), std::string::npos) << out;
  EXPECT_NE(out.find("left alone: " + work + "/start is not a regular file"), std::string::npos) << out;
  // The rest is still brought in.
  EXPECT_EQ(ReadFile(work + "/VOLTARI.SCR"), ReadFile(kDist + "VOLTARI.SCR"));
}

}  // namespace
