// The sysop guide's verified set-up recipes, followed literally: the drop file as that BBS package
// writes it (its name in the case the package uses, in the folder it uses), DOOR.CFG line 1 as

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/dropfiles.h"
#include "node.h"
#include "shipped_scripts.h"
#include "testkit/solution.h"

namespace {

// A start script that cannot start the door leaves one line for the sysop, in BRISTOK.ERR
// when the folder can be trusted with it (else the system log, here a stand-in `logger`),
// and tells the caller, on the caller's line alone, one plain line: no path, no package state.
// start32's caller line is the BBS's descriptor when it names one.
TEST(StartScripts, FailuresAreLoggedAndTheCallerGetsOnePlainLine) {
  struct Case {
    const char* what;
    const char* script;
    std::string words;  // after the node
    const char* logged;
    bool toSystemLog;  // the folder is not trusted: nothing written in it
  };
  const std::vector<Case> cases = {
      {"start: the door removed", "start", "", "start: the door is not installed (no ", false},
      {"start32: the door removed", "start32", "", "start32: the door is not installed (no ", false},
      {"start32: the door removed, a socket", "start32", "7", "start32: the door is not installed", false},
      {"start: no BRISTOK.TXT", "start", "DETECT", "start: no BRISTOK.TXT in ", false},
      {"start32: no BRISTOK.TXT", "start32", "", "start32: no BRISTOK.TXT in ", false},
      {"start: a folder its group may write", "start", "", "is writable by others than its owner", true},
      {"start32: a folder all may write", "start32", "", "is writable by others than its owner", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    const std::string what = c.what;
    const bool removed = what.find("removed") != std::string::npos;
    InstallScript(inst, c.script,
                  removed ? inst.Path("removed/bin") : std::filesystem::path(VOLTARI_BINARY).parent_path().string());
    if (what.find("BRISTOK.TXT") != std::string::npos) std::filesystem::remove(inst.Path("BRISTOK.TXT"));
    if (what.find("group") != std::string::npos) chmod(inst.dir.path.c_str(), 0770);
    if (what.find("all may") != std::string::npos) chmod(inst.dir.path.c_str(), 0757);
    const bool socket = c.words == "7";
    const std::string cmd = "cd / && PATH='" + StandInFolder(inst) + ":" + std::getenv("PATH") + "' '" +
                            inst.Path(c.script) + "' '1' " + c.words + " </dev/null >'" + inst.Path("out") + "' 2>'" +
                            inst.Path("err") + "'" + (socket ? " 7>'" + inst.Path("socket") + "'" : "");
    const int status = std::system(cmd.c_str());
    chmod(inst.dir.path.c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string shown = ReadFile(inst.Path(socket ? "socket" : "out"));
    EXPECT_EQ(shown, "\r\nSorry, the door is out of order; please tell the sysop.\r\n");
    if (socket) {
      EXPECT_EQ(ReadFile(inst.Path("out")), "");
    }
    EXPECT_EQ(ReadFile(inst.Path("err")), "");
    const std::string errorLog = ReadFile(inst.Path("BRISTOK.ERR"));
    const std::string systemLog = ReadFile(inst.Path("system-log"));
    const std::string& log = c.toSystemLog ? systemLog : errorLog;
    EXPECT_EQ(c.toSystemLog ? errorLog : systemLog, "");
    EXPECT_NE(log.find("BRISTOK Fatal on "), std::string::npos) << log;
    if (!c.toSystemLog) {
      EXPECT_EQ(log.find("BRISTOK Fatal on "), 0u) << log;
    }
    EXPECT_NE(log.find(", node 1: "), std::string::npos) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    if (!c.toSystemLog && log.size() >= 2) {
      EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    }
  }
}

// What the BBS passes in its words reaches the log as text: a control byte or a line break in
// the node number cannot forge a second line.
TEST(StartScripts, ALoggedLineHoldsNoControlBytes) {
  Installation inst;
  InstallScript(inst, "start", inst.Path("removed/bin"));
  const std::string cmd = "cd / && '" + inst.Path("start") +
                          "' \"$(printf '1\\nBRISTOK Fatal forged\\033[2J')\" </dev/null >/dev/null 2>&1";
  std::system(cmd.c_str());
  const std::string log = ReadFile(inst.Path("BRISTOK.ERR"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find(", node 1\\x0ABRISTOK Fatal forged\\x1B[2J: start: the door is not installed"), std::string::npos)
      << log;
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

// Starts the shipped start script for node 2 on a pty, as the BBSes of these recipes do, plays
// a whole game and checks it was recorded under the name shown.
void PlayNodeTwoThroughTheStartScript(const Installation& inst, const std::string& shownName) {
  InstallStartScript(inst);
  LaunchOptions o;
  o.program = inst.Path("start");
  o.args = {"2"};
  o.line = LineMode::Pty;
  Node n;
  n.Start(inst, o);
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  PlayAWholeGame(n, shownName);
  ExpectRecorded(inst, n, shownName);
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
  PlayNodeTwoThroughTheStartScript(inst, "EVE ENVY");
}

// [SECTION] WWIV
// WWIV runs a chain whose Exec Mode is STDIO with the door's standard input and output as its
// line, the instance number as the script's first argument (%N), and writes door.sys (lower
// case) into <bbs>/e/<instance>/temp/; the recipe names that file with %NODE%. Instance 2, so
// the folder is not the first.
TEST(Recipe, WwivDoorSysInTheInstanceTempFolderOnStdio) {
  Installation inst;
  const std::string temp = inst.Path("bbs/e/2/temp");
  std::filesystem::create_directories(temp);
  WriteFile(temp + "/door.sys", DoorSys("COM1:", 2, "Wanda Wwiv", 2700));
  WriteDoorCfg(inst, inst.Path("bbs") + "/e/%NODE%/temp/DOOR.SYS");
  PlayNodeTwoThroughTheStartScript(inst, "WANDA WWIV");
}

// [SECTION] A plain telnet node
// telnetd (started by inetd or a systemd socket) runs the shipped login program on the
// caller's pty with an empty environment; it takes a free node, asks the name, writes that
// node's DOOR.SYS and starts the door through the start script. A stand-in `logger` on PATH
// keeps what the program sends to the system log.

struct LoginRun {
  std::string node;   // the node folder's number the program chose ("" when no door started)
  std::string words;  // what the start script was given after the node
  std::string doorSys;
  std::string screen;  // what the caller was sent
  std::string log;     // what went to BRISTOK.ERR and the system log
  int status = -1;
};

// The login program as shipped, with telnetd's empty environment but for `vars` (NAME=value
// words), the caller's `typed` bytes on its input, up to the point where it hands over to the
// start script (a stand-in that records its words and ends).
LoginRun RunTelnetLogin(const Installation& inst, const std::string& typed, const std::string& vars = "") {
  WriteFile(inst.Path("start"), "#!/bin/sh\necho \"$@\" >started\n");
  chmod(inst.Path("start").c_str(), 0755);
  chmod(inst.Path("telnet-login").c_str(), 0755);
  WriteFile(inst.Path("typed"), typed);
  const std::string cmd = "cd '" + inst.dir.path + "' && env -i PATH='" + StandInFolder(inst) + ":/usr/bin:/bin' " +
                          vars + " ./telnet-login <typed >login-screen 2>&1";
  LoginRun run;
  run.status = std::system(cmd.c_str());
  run.screen = ReadFile(inst.Path("login-screen"));
  run.log = ReadFile(inst.Path("BRISTOK.ERR")) + ReadFile(inst.Path("system-log"));
  std::istringstream started(ReadFile(inst.Path("started")));
  started >> run.node;
  std::getline(started >> std::ws, run.words);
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

// The whole road of a call: the login program on telnetd's kind of pty, the installed start
// script, the door with DETECT (it asks the terminal for its cursor position), a whole game.
TEST(Recipe, TelnetNodeLoginProgramThenTheDoorOnAPty) {
  Installation inst;
  WriteDoorCfg(inst, inst.dir.path + "/node%NODE%/DOOR.SYS");
  InstallStartScript(inst);
  Node n;
  StartLoginOnAPty(n, inst);
  ASSERT_TRUE(n.WaitForScreen("Voltari, node 1.")) << n.Screen();
  ASSERT_TRUE(n.WaitForScreen("Your name:")) << n.Screen();
  n.Type("Tina Telnet\r");
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  EXPECT_NE(n.received.find("\x1b[6n"), std::string::npos);
  const std::vector<std::string> lines = Lines(ReadFile(inst.Path("node1/DOOR.SYS")));
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "COM1:");
  EXPECT_EQ(lines[3], "1");
  EXPECT_EQ(lines[9], "Tina Telnet");
  EXPECT_EQ(lines[17], "3600");
  EXPECT_EQ(lines[18], "60");
  EXPECT_EQ(lines[19], "GR");
  PlayAWholeGame(n, "TINA TELNET");
  ExpectRecorded(inst, n, "TINA TELNET");
  EXPECT_EQ(ReadFile(inst.Path("system-log")), "");
  EXPECT_EQ(ReadFile(inst.Path("BRISTOK.ERR")), "");
}

// A node is taken while the door that runs on it holds its lock; the caller's name reaches the
// drop file only as letters, digits, blanks, dots and dashes.
TEST(Recipe, TelnetNodeLoginTakesAFreeNodeAndCleansTheName) {
  Installation inst;
  WriteFile(inst.Path("telnet-login.conf"), "NODES=3\n");
  std::filesystem::create_directories(inst.Path("node1"));
  const int held = open(inst.Path("node1/lock").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const LoginRun run = RunTelnetLogin(inst, "\x1b[2J$(reboot); Bob `x` O'Neil-Smith Jr. the Third of Many\r\n");
  close(held);
  ASSERT_EQ(run.node, "2");
  EXPECT_EQ(run.words, "");
  const std::vector<std::string> lines = Lines(run.doorSys);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[3], "2");
  EXPECT_EQ(lines[9], "2Jreboot Bob x ONeil-Smit");

  // Every node taken: the caller is told so and no door starts.
  Installation full;
  WriteFile(full.Path("telnet-login.conf"), "NODES=3\n");
  std::vector<int> locks;
  for (int node = 1; node <= 3; ++node) {
    std::filesystem::create_directories(full.Path("node" + std::to_string(node)));
    locks.push_back(open(full.Path("node" + std::to_string(node) + "/lock").c_str(), O_WRONLY | O_CREAT, 0600));
    ASSERT_EQ(flock(locks.back(), LOCK_EX | LOCK_NB), 0);
  }
  const LoginRun none = RunTelnetLogin(full, "Late Caller\r\n");
  for (int fd : locks) close(fd);
  EXPECT_EQ(none.node, "");
  EXPECT_NE(none.screen.find("All 3 nodes are busy"), std::string::npos);
}

// The settings come from telnet-login.conf (telnetd passes no variables); a variable that is
// set overrides the file's line.
TEST(TelnetLogin, SettingsComeFromItsFileAndSetVariablesOverrideIt) {
  struct Case {
    const char* what;
    const char* conf;  // nullptr: no file
    const char* vars;
    int nodes;  // the count the busy message names
    const char* seconds;
  };
  const std::vector<Case> cases = {
      {"the shipped file", "", "", 4, "3600"},
      {"no file: the built-in defaults", nullptr, "", 4, "3600"},
      {"the file's lines", "# two nodes, ten minutes\r\nNODES=2\r\nSECONDS_LEFT=600\r\nNAME_WAIT=5\r\n", "", 2, "600"},
      {"a last line without its end", "NODES=2\nSECONDS_LEFT=900", "", 2, "900"},
      {"variables over the file", "NODES=2\nSECONDS_LEFT=600\n", "NODES=3 SECONDS_LEFT=1200", 3, "1200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    if (c.conf == nullptr) {
      std::filesystem::remove(inst.Path("telnet-login.conf"));
    } else if (*c.conf != '\0') {
      WriteFile(inst.Path("telnet-login.conf"), c.conf);
    }
    const LoginRun run = RunTelnetLogin(inst, "Sam Settings\r\n", c.vars);
    ASSERT_EQ(run.node, "1") << run.screen << run.log;
    const std::vector<std::string> lines = Lines(run.doorSys);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[17], c.seconds);
    EXPECT_EQ(run.log, "");

    // Every node of that count taken: the next caller hears the count.
    std::vector<int> locks;
    for (int node = 1; node <= c.nodes; ++node) {
      std::filesystem::create_directories(inst.Path("node" + std::to_string(node)));
      locks.push_back(open(inst.Path("node" + std::to_string(node) + "/lock").c_str(), O_WRONLY | O_CREAT, 0600));
      ASSERT_EQ(flock(locks.back(), LOCK_EX | LOCK_NB), 0);
    }
    std::filesystem::remove(inst.Path("started"));
    const LoginRun busy = RunTelnetLogin(inst, "Late Caller\r\n", c.vars);
    for (int fd : locks) close(fd);
    EXPECT_EQ(busy.node, "");
    EXPECT_NE(busy.screen.find("All " + std::to_string(c.nodes) + " nodes are busy"), std::string::npos) << busy.screen;
  }
}

// A setting the program cannot use ends the call with a short notice to the caller and the
// reason in the system log, and starts no door.
TEST(TelnetLogin, ASettingItCannotUseEndsTheCallAndIsLogged) {
  struct Case {
    const char* conf;
    const char* vars;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"NODES=0\n", "", "NODES must be a whole number from 1, not '0'"},
      {"NODES=four\n", "", "NODES must be a whole number"},
      {"SECONDS_LEFT=010\n", "", "SECONDS_LEFT must be a whole number"},
      {"NAME_WAIT=\n", "", "NAME_WAIT must be a whole number"},
      {"NODES = 4\n", "", "telnet-login.conf: unknown line: NODES = 4"},
      {"NODE=4\n", "", "telnet-login.conf: unknown line: NODE=4"},
      {"", "NODES=-1", "NODES must be a whole number"},
      {"", "SECONDS_LEFT=99999999999", "SECONDS_LEFT must be a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.conf) + c.vars);
    Installation inst;
    if (*c.conf != '\0') WriteFile(inst.Path("telnet-login.conf"), c.conf);
    const LoginRun run = RunTelnetLogin(inst, "Sam Settings\r\n", c.vars);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.node, "");
    EXPECT_NE(run.screen.find("Sorry, the door is out of order; please tell the sysop."), std::string::npos)
        << run.screen;
    EXPECT_EQ(run.screen.find("must be"), std::string::npos) << run.screen;
    EXPECT_NE(run.log.find(c.logged), std::string::npos) << run.log;
  }
}

// A caller who types nothing at the name prompt is let go after the file's wait, so four
// silent connections cannot hold four nodes; the node is free again at once.
TEST(TelnetLogin, AnIdleCallerIsLetGoAfterTheNameWait) {
  Installation inst;
  WriteFile(inst.Path("telnet-login.conf"), "NAME_WAIT=1\n");
  InstallStartScript(inst);
  Node n;
  StartLoginOnAPty(n, inst);
  ASSERT_TRUE(n.WaitForScreen("Your name:")) << n.Screen();
  const double asked = SteadySeconds();
  ASSERT_TRUE(n.WaitForScreen("No name after 1 seconds; goodbye.")) << n.Screen();
  EXPECT_GE(SteadySeconds() - asked, 0.9);
  EXPECT_EQ(n.WaitExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(inst.Path("node1/DOOR.SYS")));
  const int lock = open(inst.Path("node1/lock").c_str(), O_RDONLY);
  ASSERT_GE(lock, 0);
  EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  close(lock);
}

// A name with nothing left once cleaned (blanks, or only bytes that are not kept) is asked
// again, three times in all; the blanks around a name are dropped.
TEST(TelnetLogin, ABlankNameIsAskedAgainThreeTimesInAll) {
  struct Case {
    const char* typed;
    const char* name;  // "" when no door starts
    int asked;         // how often the prompt was shown
  };
  const std::vector<Case> cases = {
      {"   Ann Lee   \r\n", "Ann Lee", 1},
      {"     \r\nAnn\r\n", "Ann", 2},
      {"\r\n$$$ `` ''\r\n   \t  Bo\r\n", "Bo", 3},
      {"      Abcdefghijklmnopqrstuvwxyz0123\r\n", "Abcdefghijklmnopqrstuvwxy", 1},  // cut after the blanks go
      {"Abcdefghijklmnopqrstuvwx yz\r\n", "Abcdefghijklmnopqrstuvwx", 1},            // no blank left by the cut
      {" \r\n\r\n***\r\nToo Late\r\n", "", 3},
      {"  \r\n", "", 2},  // the caller hung up at the second prompt
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Installation inst;
    const LoginRun run = RunTelnetLogin(inst, c.typed);
    EXPECT_EQ(run.status, 0);
    size_t asked = 0;
    for (size_t at = 0; (at = run.screen.find("Your name: ", at)) != std::string::npos; ++at) ++asked;
    EXPECT_EQ(asked, static_cast<size_t>(c.asked)) << run.screen;
    if (*c.name == '\0') {
      EXPECT_EQ(run.node, "");
      EXPECT_FALSE(std::filesystem::exists(inst.Path("node1/DOOR.SYS")));
    } else {
      ASSERT_EQ(run.node, "1") << run.screen;
      const std::vector<std::string> lines = Lines(run.doorSys);
      ASSERT_GE(lines.size(), 10u);
      EXPECT_EQ(lines[9], c.name);
    }
  }
}

// The node folders and their locks are the node user's alone, whatever the umask: another
// user who could open a lock could hold every node. A lock that is a link, or a node folder
// others may write to, is never used: the node is logged and passed over, and what the link
// names is left alone.
TEST(TelnetLogin, NodeLocksAreTheNodeUsersOnlyAndNeverALink) {
  const mode_t saved = umask(022);
  Installation inst;
  const LoginRun first = RunTelnetLogin(inst, "Una Umask\r\n");
  ASSERT_EQ(first.node, "1");
  struct stat st {};
  ASSERT_EQ(stat(inst.Path("node1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat(inst.Path("node1/lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(inst.Path("node1/DOOR.SYS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A lock left readable by all (an older login program made them 0644) is closed.
  chmod(inst.Path("node1/lock").c_str(), 0644);
  ASSERT_EQ(RunTelnetLogin(inst, "Una Umask\r\n").node, "1");
  ASSERT_EQ(stat(inst.Path("node1/lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Node 1's lock a link to a file elsewhere, node 2's folder open to all: node 3 is taken.
  Installation odd;
  const std::string elsewhere = odd.Path("elsewhere");
  WriteFile(elsewhere, "keep");
  chmod(elsewhere.c_str(), 0640);
  std::filesystem::create_directories(odd.Path("node1"));
  std::filesystem::create_symlink(elsewhere, odd.Path("node1/lock"));
  std::filesystem::create_directories(odd.Path("node2"));
  chmod(odd.Path("node2").c_str(), 0777);
  const LoginRun run = RunTelnetLogin(odd, "Olga Odd\r\n");
  umask(saved);
  EXPECT_EQ(run.node, "3") << run.screen << run.log;
  EXPECT_EQ(ReadFile(elsewhere), "keep");
  ASSERT_EQ(stat(elsewhere.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(run.log.find("node1/lock is not a plain file; node 1 skipped"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("others may write to node2; node 2 skipped"), std::string::npos) << run.log;
  EXPECT_FALSE(std::filesystem::exists(odd.Path("node2/lock")));
}

}  // namespace
