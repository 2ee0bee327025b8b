// The sysop guide's verified set-up recipes, followed literally: the drop file as that BBS package
// writes it (its name in the case the package uses, in the folder it uses), DOOR.CFG line 1 as
// the recipe gives it, the door started with the words and the variables of the shipped start
// script, on the kind of line the package hands over. Each plays a whole game.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/dropfiles.h"
#include "e2e/node.h"
#include "game/solution.h"

namespace {

std::string Shipped(const std::string& name) { return ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/" + name); }

// The words the shipped start script gives the door, read from its exec line, so that a change
// to the script is a change to what these tests run. The script sets NODE from its first
// argument and LIB to its own folder, which is the installation here.
std::vector<std::string> StartScriptWords() {
  const std::string script = Shipped("start.in");
  const std::string exec = "exec \"@VOLTARI_BINDIR@/voltari\" ";
  const size_t at = script.find(exec);
  EXPECT_NE(at, std::string::npos) << script;
  EXPECT_NE(script.find("NODE=\"${1:-1}\" LIB=\"$PWD\" exec"), std::string::npos) << script;
  std::istringstream line(script.substr(at + exec.size(), script.find('\n', at) - at - exec.size()));
  std::vector<std::string> words;
  for (std::string w; line >> w;) words.push_back(w);
  return words;
}

// A whole game from the first question to the door's end: the known solution, the score table,
// no second game.
void PlayAWholeGame(Node& n, const std::string& shownName) {
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  ASSERT_TRUE(n.Answer("N"));
  ASSERT_TRUE(n.WaitForScreen("Press (S) for scores.")) << n.Screen();
  n.TypeSlowly(SolutionKeys());
  ASSERT_TRUE(n.WaitForScreen("Would you like to see the scores (Y/n)")) << n.Screen();
  ASSERT_TRUE(n.Answer("Y"));
  ASSERT_TRUE(n.WaitForScreen("to continue")) << n.Screen();
  EXPECT_NE(n.Screen().find("1. " + shownName), std::string::npos) << n.Screen();
  bool again = false;
  for (int tries = 0; tries < 50 && !again; ++tries) {
    n.Type(" ");
    again = n.WaitForScreen("Do you want to play again (Y/n)", 0.2);
  }
  ASSERT_TRUE(again) << n.Screen();
  ASSERT_TRUE(n.Answer("N"));
  EXPECT_EQ(n.WaitExit(), 0);
}

void ExpectRecorded(const Installation& inst, const Node& n, const std::string& shownName) {
  EXPECT_NE(ReadFile(inst.Path("VOLTARI.SCR")).find("\r\n1," + shownName + ","), std::string::npos);
  EXPECT_EQ(ReadFile(inst.Path("BRISTOK.ERR")), "");
  EXPECT_EQ(n.Stderr(), "");
}

void WriteDoorCfg(const Installation& inst, const std::string& line1) {
  WriteFile(inst.Path("DOOR.CFG"), CrLfLines({line1, "Test Board BBS", "Test Sysop", "(reserved)", "(reserved)"}));
}

// [SECTION] Envy
// Envy runs every door on a pty with the node number as the script's first argument, and
// writes door.sys (lower case) into <temp path>/<node>/; the recipe names an absolute temp
// path and that folder's DOOR.SYS with %NODE%. Node 2, so the node folder is not the first.
TEST(Recipe, EnvyDoorSysInItsNodeFolderOnAPty) {
  Installation inst;
  const std::string temp = inst.Path("envy/temp");
  std::filesystem::create_directories(temp + "/2");
  WriteFile(temp + "/2/door.sys", DoorSys("COM1:", 2, "Eve Envy", 2700));
  WriteDoorCfg(inst, temp + "/%NODE%/DOOR.SYS");
  Node n;
  n.Start(inst, StartScriptWords(), LineMode::Pty, {{"NODE", "2"}});
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  PlayAWholeGame(n, "EVE ENVY");
  ExpectRecorded(inst, n, "EVE ENVY");
}

// [SECTION] A plain telnet node
// telnetd (started by inetd or a systemd socket) runs the shipped login program on the
// caller's pty; it takes a free node, asks the name, writes that node's DOOR.SYS and starts
// the door through the start script. Here the login program runs as shipped, up to the
// point where it hands over to the start script (a stand-in that only ends), and the door is
// then started on a pty with the start script's words and the node it chose.
struct LoginRun {
  std::string node;  // the node folder's number the program chose
  std::string doorSys;
};

LoginRun RunTelnetLogin(const Installation& inst, const std::string& typed) {
  const std::string stub = inst.Path("start");
  WriteFile(stub, "#!/bin/sh\necho \"$1\" >started-node\n");
  chmod(stub.c_str(), 0755);
  chmod(inst.Path("telnet-login").c_str(), 0755);
  WriteFile(inst.Path("typed"), typed);
  const std::string cmd = "cd '" + inst.dir.path + "' && NODES=3 ./telnet-login <typed >login-screen 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadFile(inst.Path("login-screen"));
  LoginRun run;
  run.node = ReadFile(inst.Path("started-node"));
  while (!run.node.empty() && run.node.back() == '\n') run.node.pop_back();
  if (!run.node.empty()) run.doorSys = ReadFile(inst.Path("node" + run.node + "/DOOR.SYS"));
  return run;
}

std::vector<std::string> Lines(const std::string& crlf) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = crlf.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(crlf.substr(start, end - start));
  return lines;
}

TEST(Recipe, TelnetNodeLoginProgramThenTheDoorOnAPty) {
  Installation inst;
  WriteDoorCfg(inst, inst.dir.path + "/node%NODE%/DOOR.SYS");
  const LoginRun run = RunTelnetLogin(inst, "Tina Telnet\r\n");
  ASSERT_EQ(run.node, "1");
  const std::vector<std::string> lines = Lines(run.doorSys);
  ASSERT_EQ(lines.size(), 20u) << run.doorSys;
  EXPECT_EQ(lines[0], "COM1:");
  EXPECT_EQ(lines[3], "1");
  EXPECT_EQ(lines[9], "Tina Telnet");
  EXPECT_EQ(lines[17], "3600");
  EXPECT_EQ(lines[19], "GR");

  Node n;
  n.Start(inst, StartScriptWords(), LineMode::Pty, {{"NODE", run.node}});
  PlayAWholeGame(n, "TINA TELNET");
  ExpectRecorded(inst, n, "TINA TELNET");
}

// A node is taken while the door that runs on it holds its lock; the caller's name reaches the
// drop file only as letters, digits, blanks, dots and dashes.
TEST(Recipe, TelnetNodeLoginTakesAFreeNodeAndCleansTheName) {
  Installation inst;
  std::filesystem::create_directories(inst.Path("node1"));
  const int held = open(inst.Path("node1/lock").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const LoginRun run = RunTelnetLogin(inst, "\x1b[2J$(reboot); Bob `x` O'Neil-Smith Jr. the Third of Many\r\n");
  close(held);
  ASSERT_EQ(run.node, "2");
  const std::vector<std::string> lines = Lines(run.doorSys);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[3], "2");
  EXPECT_EQ(lines[9], "2Jreboot Bob x ONeil-Smit");

  // Every node taken: the caller is told so and no door starts.
  Installation full;
  std::vector<int> locks;
  for (int node = 1; node <= 3; ++node) {
    std::filesystem::create_directories(full.Path("node" + std::to_string(node)));
    locks.push_back(open(full.Path("node" + std::to_string(node) + "/lock").c_str(), O_WRONLY | O_CREAT, 0600));
    ASSERT_EQ(flock(locks.back(), LOCK_EX | LOCK_NB), 0);
  }
  const LoginRun none = RunTelnetLogin(full, "Late Caller\r\n");
  for (int fd : locks) close(fd);
  EXPECT_EQ(none.node, "");
  EXPECT_NE(ReadFile(full.Path("login-screen")).find("All 3 nodes are busy"), std::string::npos);
}

}  // namespace
