// The telnet node, its start script and the line against hostile callers and neighbours: a
// caller who stops the output or types slowly, a client that never speaks, a group member who
// plants links or opens a node folder, a name full of shell syntax, a COMn that is not a
// terminal. The shipped telnet-login and telnet-guard run as installed; the calls that go
// through inetutils telnetd start it as the guide's socket unit does (one server per
// connection, the connection its standard input, output and error).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "node.h"
#include "shipped_scripts.h"
#include "testkit/dropfiles.h"

namespace {

constexpr const char* kTelnetd = "/usr/sbin/telnetd";

std::vector<std::string> Lines(const std::string& crlf) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = crlf.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(crlf.substr(start, end - start));
  return lines;
}

// A door folder for the telnet node: the shipped login program, its guard and settings, DOOR.CFG
// naming the node folders, the start script running the built door.
void SetUpTelnetNode(const Installation& inst, const std::string& conf = "") {
  WriteFile(inst.Path("DOOR.CFG"), CrLfLines({inst.dir.path + "/node%NODE%/DOOR.SYS", "Test Board BBS", "Test Sysop",
                                              "(reserved)", "(reserved)"}));
  InstallStartScript(inst);
  WriteFile(inst.Path("telnet-guard"), Shipped("telnet-guard"));
  chmod(inst.Path("telnet-guard").c_str(), 0755);
  chmod(inst.Path("telnet-login").c_str(), 0755);
  if (!conf.empty()) WriteFile(inst.Path("telnet-login.conf"), conf);
}

// Whether node `node`'s lock can be taken, i.e. no login or door holds it, within `seconds`.
bool NodeFreeWithin(const Installation& inst, int node, double seconds) {
  const std::string lock = inst.Path("node" + std::to_string(node) + "/lock");
  const double end = SteadySeconds() + seconds * Slack();
  do {
    const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
      close(fd);
      if (free) return true;
    }
    usleep(20000);
  } while (SteadySeconds() < end);
  return false;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// [SECTION] A caller who stops the output
// Ctrl-S at the name prompt stops the pty's output; the login's goodbye cannot be written. It
// must end anyway and let its node go, whatever the caller does next (here: nothing).
TEST(TelnetNode, ACallerWhoStopsTheOutputHoldsNoNode) {
  Installation inst;
  SetUpTelnetNode(inst, "NAME_WAIT=1\n");
  Node n;
  StartLoginOnAPty(n, inst);
  ASSERT_TRUE(n.WaitForScreen("Your name:")) << n.Screen();
  n.Type("\x13");
  EXPECT_EQ(n.WaitExit(20), 0) << "the login still runs with its output stopped";
  EXPECT_TRUE(NodeFreeWithin(inst, 1, 5));
  EXPECT_FALSE(std::filesystem::exists(inst.Path("node1/DOOR.SYS")));
}

// The name wait covers the whole login: a caller who answers each prompt with a blank line
// just before its wait runs out cannot stretch the login to three waits.
TEST(TelnetNode, TheNameWaitCoversTheWholeLogin) {
  Installation inst;
  SetUpTelnetNode(inst, "NAME_WAIT=2\n");
  Node n;
  StartLoginOnAPty(n, inst);
  size_t from = 0;
  for (int prompt = 1; prompt <= 2 && n.WaitForText("Your name: ", 10, from); ++prompt) {
    from = n.Text().rfind("Your name: ") + 1;
    n.WaitForScreen("never shown", 1.9);
    n.Type("\r");
  }
  EXPECT_EQ(n.WaitExit(15), 0);
  EXPECT_NE(n.received.find("No name after 2 seconds; goodbye."), std::string::npos) << n.received;
  EXPECT_LE(Count(n.received, "Your name: "), 2u) << n.received;
  EXPECT_TRUE(NodeFreeWithin(inst, 1, 5));
}

// [SECTION] Links and folders
// The login as shipped, telnetd's empty environment, the caller's `typed` bytes on its input,
// up to the hand-over to a stand-in start script.
struct LoginRun {
  std::string node;    // the node the stand-in start script was given ("" when none)
  std::string screen;  // what the caller was sent
  std::string log;     // BRISTOK.ERR
  std::string systemLog;
};

const char kStandInStart[] = "#!/bin/sh\necho \"$@\" >started\n";

LoginRun RunLogin(const Installation& inst, const std::string& typed) {
  WriteFile(inst.Path("start"), kStandInStart);
  chmod(inst.Path("start").c_str(), 0755);
  chmod(inst.Path("telnet-login").c_str(), 0755);
  WriteFile(inst.Path("typed"), typed);
  std::filesystem::remove(inst.Path("started"));
  const std::string cmd = "cd / && env -i PATH='" + StandInFolder(inst) + ":/usr/bin:/bin' '" +
                          inst.Path("telnet-login") + "' <'" + inst.Path("typed") + "' >'" + inst.Path("login-screen") +
                          "' 2>&1";
  LoginRun run;
  EXPECT_NE(std::system(cmd.c_str()), -1);
  run.screen = ReadFile(inst.Path("login-screen"));
  run.log = ReadFile(inst.Path("BRISTOK.ERR"));
  run.systemLog = ReadFile(inst.Path("system-log"));
  std::istringstream started(ReadFile(inst.Path("started")));
  started >> run.node;
  return run;
}

// A group member who may write a node folder could plant a link where the drop file is
// written and have the next caller's name written into the start script. The drop file is
// made under a fresh name and renamed into place, so a planted link is replaced, never
// written through; temporaries a killed login left are removed.
TEST(TelnetNode, NoDropFileIsWrittenThroughALink) {
  struct Case {
    const char* what;
    const char* planted;  // in node1
    const char* target;   // what the link names ("" for a plain file)
  };
  const std::vector<Case> cases = {
      {"the old temporary name linked to the start script", "DOOR.SYS.new", "../start"},
      {"DOOR.SYS linked to the start script", "DOOR.SYS", "../start"},
      {"DOOR.SYS a dangling link", "DOOR.SYS", "../nowhere"},
      {"a killed login's temporary", ".DOOR.SYS.AbCdEfGh", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    std::filesystem::create_directory(inst.Path("node1"));
    chmod(inst.Path("node1").c_str(), 0700);
    const std::string planted = inst.Path(std::string("node1/") + c.planted);
    if (*c.target != '\0') {
      std::filesystem::create_symlink(c.target, planted);
    } else {
      WriteFile(planted, "left behind");
      chmod(planted.c_str(), 0600);
    }
    const LoginRun run = RunLogin(inst, "touch PWNED x\r\n");
    ASSERT_EQ(run.node, "1") << run.screen << run.log;
    EXPECT_EQ(ReadFile(inst.Path("start")), kStandInStart);
    EXPECT_FALSE(std::filesystem::exists(inst.Path("nowhere")));
    struct stat st {};
    ASSERT_EQ(lstat(inst.Path("node1/DOOR.SYS").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::vector<std::string> lines = Lines(ReadFile(inst.Path("node1/DOOR.SYS")));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[9], "touch PWNED x");
    for (const auto& entry : std::filesystem::directory_iterator(inst.Path("node1")))
      EXPECT_NE(entry.path().filename().string().rfind(".DOOR.SYS.", 0), 0u) << entry.path();
    EXPECT_EQ(run.log, "");
  }
}

// A node folder its group or others may write, one that belongs to another user, or a link,
// is passed over with a logged line. The door's own folder, where the start script and
// DOOR.CFG live, is not used at all when others may write it or it belongs to another user:
// the call ends with the plain line, and the reason goes to the system log, since nothing is
// written in such a folder.
TEST(TelnetNode, FoldersOthersMayWriteAreRefused) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    bool needsRoot;
    std::string node;    // the node taken, "" for none
    const char* logged;  // in BRISTOK.ERR, or in the system log when `node` is ""
  };
  const std::vector<Case> cases = {
      {"node1 open to its group", false, "2", "others may write to node1; node 1 skipped"},
      {"node1 open to all, sticky", false, "2", "others may write to node1; node 1 skipped"},
      {"node1 readable by all", false, "1", ""},
      {"node1 another user's", true, "2", "node1 belongs to another user; node 1 skipped"},
      {"node1 a link to a folder elsewhere", false, "2", "node1 is a symbolic link; node 1 skipped"},
      {"the door's folder open to its group", false, "", "writable by others than its owner"},
      {"the door's folder another user's", true, "", "writable by others than its owner, or belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;
    Installation inst;
    const std::string what = c.what;
    const std::string node1 = inst.Path("node1");
    if (what.find("link") != std::string::npos) {
      std::filesystem::create_directory(inst.Path("elsewhere"));
      std::filesystem::create_directory_symlink(inst.Path("elsewhere"), node1);
    } else if (what.find("node1") == 0) {
      std::filesystem::create_directory(node1);
      chmod(node1.c_str(), what.find("group") != std::string::npos      ? 0770
                           : what.find("sticky") != std::string::npos   ? 01777
                           : what.find("readable") != std::string::npos ? 0755
                                                                        : 0700);
      if (what.find("another user") != std::string::npos) {
        ASSERT_EQ(chown(node1.c_str(), 65534, 65534), 0);
      }
    }
    if (what.find("door's folder open") != std::string::npos) chmod(inst.dir.path.c_str(), 0770);
    if (what.find("door's folder another") != std::string::npos) {
      ASSERT_EQ(chown(inst.dir.path.c_str(), 65534, 65534), 0);
    }
    const LoginRun run = RunLogin(inst, "Gus Group\r\n");
    chmod(inst.dir.path.c_str(), 0700);
    if (root) {
      ASSERT_EQ(chown(inst.dir.path.c_str(), 0, 0), 0);
    }
    EXPECT_EQ(run.node, c.node) << run.screen << run.log << run.systemLog;
    EXPECT_EQ(ReadFile(inst.Path("elsewhere/lock")), "");
    if (c.node.empty()) {
      EXPECT_NE(run.screen.find("Sorry, the door is out of order; please tell the sysop."), std::string::npos)
          << run.screen;
      EXPECT_NE(run.systemLog.find(c.logged), std::string::npos) << run.systemLog;
      EXPECT_EQ(run.log, "");
      EXPECT_FALSE(std::filesystem::exists(node1));
    } else if (*c.logged != '\0') {
      EXPECT_NE(run.log.find(c.logged), std::string::npos) << run.log;
      EXPECT_EQ(Count(run.log, "\r\n"), 1u) << run.log;
      EXPECT_EQ(run.log.find(inst.dir.path), std::string::npos) << run.log;
    } else {
      EXPECT_EQ(run.log, "");
    }
  }
}

// [SECTION] Names full of shell syntax
// From the name prompt through the start script to the door's first question: nothing the
// caller types is run, and the drop file holds the cleaned name.
TEST(TelnetNode, ShellSyntaxInANameReachesNoShell) {
  struct Case {
    const char* typed;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"$(touch PWNED)", "touch PWNED"},          {"`touch PWNED`", "touch PWNED"},
      {"Ann; touch PWNED", "Ann touch PWNED"},    {"Ann | touch PWNED &", "Ann  touch PWNED"},
      {"'; touch PWNED; '", "touch PWNED"},       {"\"$HOME\" ${IFS} %NODE%", "HOME IFS NODE"},
      {"-e \\x41 * ../start", "-e x41  ..start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Installation inst;
    SetUpTelnetNode(inst);
    Node n;
    StartLoginOnAPty(n, inst);
    ASSERT_TRUE(n.WaitForScreen("Your name:")) << n.Screen();
    n.Type(std::string(c.typed) + "\r");
    ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
    const std::vector<std::string> lines = Lines(ReadFile(inst.Path("node1/DOOR.SYS")));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[9], c.name);
    n.HangUp();
    EXPECT_EQ(n.WaitExit(), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(inst.dir.path))
      EXPECT_NE(entry.path().filename(), "PWNED") << entry.path();
    EXPECT_EQ(ReadFile(inst.Path("BRISTOK.ERR")), "");
  }
}

// [SECTION] Calls through telnetd
// A call as the guide's socket unit makes it: telnet-guard and telnetd on the server's end of a
// loopback connection, the test a telnet client that refuses every option (or says nothing).
struct TelnetCall {
  int fd = -1;
  pid_t server = -1;
  std::string text;  // what arrived, telnet commands and the NUL after CR taken out
  bool closed = false;
  bool answer = true;  // answer the server's negotiation and cursor questions (else send nothing)
  std::string pending;
  size_t asked = 0;  // how far `text` has been searched for cursor questions

  TelnetCall(const Installation& inst, int guardSeconds, bool answers) : answer(answers) {
    int serverEnd = -1;
    if (!LoopbackPair(fd, serverEnd)) return;
    server = fork();
    if (server == 0) {
      dup2(serverEnd, 0);
      dup2(serverEnd, 1);
      dup2(serverEnd, 2);
      closefrom(3);
      const std::string guard = inst.Path("telnet-guard");
      const std::string login = inst.Path("telnet-login");
      const std::string seconds = std::to_string(guardSeconds);
      char env0[] = "PATH=/usr/sbin:/usr/bin:/bin";
      char* envp[] = {env0, nullptr};
      execle(guard.c_str(), guard.c_str(), seconds.c_str(), kTelnetd, "-h", "-E", login.c_str(),
             static_cast<char*>(nullptr), envp);
      _exit(127);
    }
    close(serverEnd);
  }
  TelnetCall(const TelnetCall&) = delete;
  TelnetCall& operator=(const TelnetCall&) = delete;
  ~TelnetCall() {
    if (fd >= 0) close(fd);
    if (server > 0) {
      const double end = SteadySeconds() + 10 * Slack();
      while (waitpid(server, nullptr, WNOHANG) == 0) {
        if (SteadySeconds() > end) {
          kill(server, SIGKILL);
          waitpid(server, nullptr, 0);
          break;
        }
        usleep(10000);
      }
    }
  }

  // Reads what arrives within `ms`; false once the connection is closed.
  bool Read(int ms) {
    if (closed) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[4096];
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got <= 0) {
      closed = true;
      return false;
    }
    pending.append(buf, static_cast<size_t>(got));
    size_t i = 0;
    std::string reply;
    while (i < pending.size()) {
      const unsigned char b = static_cast<unsigned char>(pending[i]);
      if (b != 255) {
        if (b != 0) text += pending[i];
        ++i;
        continue;
      }
      if (i + 1 >= pending.size()) break;
      const unsigned char verb = static_cast<unsigned char>(pending[i + 1]);
      if (verb >= 251 && verb <= 254) {
        if (i + 2 >= pending.size()) break;
        if (verb == 251 || verb == 253) {
          reply += '\xff';
          reply += static_cast<char>(verb == 253 ? 252 : 254);  // DO: WONT; WILL: DONT
          reply += pending[i + 2];
        }
        i += 3;
      } else if (verb == 250) {
        const size_t se = pending.find("\xff\xf0", i + 2);
        if (se == std::string::npos) break;
        i = se + 2;
      } else {
        if (verb == 255) text += '\xff';
        i += 2;
      }
    }
    pending.erase(0, i);
    // A question for the cursor (ESC [ 6 n) is answered as an ANSI terminal does, once.
    for (size_t at; (at = text.find("\x1b[6n", asked)) != std::string::npos; asked = at + 4) reply += "\x1b[1;1R";
    if (answer && !reply.empty()) Send(reply);
    return true;
  }
  bool WaitFor(const std::string& what, double seconds = 10) {
    const double end = SteadySeconds() + seconds * Slack();
    const auto shown = [&] { return WithoutEscapes(text).find(what) != std::string::npos; };
    while (!shown()) {
      if (!Read(20) || SteadySeconds() > end) return shown();
    }
    return true;
  }
  bool WaitClosed(double seconds) {
    const double end = SteadySeconds() + seconds * Slack();
    while (Read(20)) {
      if (SteadySeconds() > end) return false;
    }
    return true;
  }
  void Send(const std::string& bytes) {
    if (write(fd, bytes.data(), bytes.size()) < 0) closed = true;
  }
};

bool HaveTelnetd() { return access(kTelnetd, X_OK) == 0; }

// telnetd starts the login program only once the client has answered its negotiation, so a
// client that connects and says nothing never meets the name wait. telnet-guard ends such a
// connection after its time; a call that reached the login is not cut off by it.
TEST(TelnetNode, ASilentClientIsLetGoAndATalkingOneIsNot) {
  if (!HaveTelnetd()) GTEST_SKIP() << "no " << kTelnetd << " (Debian's inetutils-telnetd)";
  Installation inst;
  SetUpTelnetNode(inst);
  {
    TelnetCall silent(inst, 2, false);
    ASSERT_GT(silent.server, 0);
    EXPECT_TRUE(silent.WaitClosed(15)) << "a silent client still holds its connection";
    EXPECT_EQ(silent.text, "");
    EXPECT_FALSE(std::filesystem::exists(inst.Path("node1")));
  }
  TelnetCall call(inst, 1, true);
  ASSERT_TRUE(call.WaitFor("Your name: ")) << call.text;
  // Well past the guard's second: the call goes on.
  EXPECT_FALSE(call.WaitFor("never sent", 2));
  EXPECT_FALSE(call.closed);
  call.Send("Tina Telnet\r\n");
  EXPECT_TRUE(call.WaitFor("Do you want instructions (y/N)", 15)) << call.text;
  EXPECT_NE(Lines(ReadFile(inst.Path("node1/DOOR.SYS"))).at(9), "");
  close(call.fd);
  call.fd = -1;
  EXPECT_TRUE(NodeFreeWithin(inst, 1, 15));
}

// The pid of `server`'s child running the login program `login`, once it runs (-1 after
// `seconds`). The guard's watcher is a child of the server too, and its command line names the
// login as well: the login is the one whose script is `login` itself.
pid_t LoginChild(pid_t server, const std::string& login, double seconds) {
  const double end = SteadySeconds() + seconds * Slack();
  do {
    std::istringstream children(
        ReadFile("/proc/" + std::to_string(server) + "/task/" + std::to_string(server) + "/children"));
    for (pid_t child; children >> child;) {
      const std::string cmdline = ReadFile("/proc/" + std::to_string(child) + "/cmdline");
      const size_t script = cmdline.find('\0') + 1;
      if (script != 0 && cmdline.compare(script, login.size() + 1, login + '\0') == 0) return child;
    }
    usleep(1000);
  } while (SteadySeconds() < end);
  return -1;
}

// Whether `login`, within `seconds`, has gone as far as it can while nobody reads its line:
// it has ended, or it is waiting for the caller's terminal to answer (it reads its terminal
// key by key, so the terminal is no longer in lines).
bool GoneAsFarAsItCan(pid_t login, double seconds) {
  const std::string proc = "/proc/" + std::to_string(login);
  const double end = SteadySeconds() + seconds * Slack();
  do {
    const std::string stat = ReadFile(proc + "/stat");
    const size_t state = stat.rfind(") ");
    if (state == std::string::npos || stat.compare(state + 2, 1, "Z") == 0) return true;
    const int line = open((proc + "/fd/0").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios mode{};
    const bool byKey = line >= 0 && tcgetattr(line, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
    if (line >= 0) close(line);
    if (byKey) return true;
    usleep(1000);
  } while (SteadySeconds() < end);
  return false;
}

// The last words of a call that gets no door reach the caller before the connection closes.
// telnetd ends the call the moment its login program ends, dropping what it has not yet read
// from the pty; on a busy machine it may not have read it for seconds. Here the server is held
// still (SIGSTOP) from the login's start until the login has said its words and can do no more
// without it, as a loaded machine may hold it; they must still arrive. The client answers the
// login's question for the cursor as an ANSI terminal does.
TEST(TelnetNode, BusyAndOutOfOrderTextsReachTheCaller) {
  if (!HaveTelnetd()) GTEST_SKIP() << "no " << kTelnetd << " (Debian's inetutils-telnetd)";
  struct Case {
    const char* conf;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"NODES=1\n", "All 1 nodes are busy; please call again later."},
      {"NODES=one\n", "Sorry, the door is out of order; please tell the sysop."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf);
    Installation inst;
    SetUpTelnetNode(inst, c.conf);
    std::filesystem::create_directory(inst.Path("node1"));
    const int held = open(inst.Path("node1/lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    for (int round = 0; round < 3; ++round) {
      TelnetCall call(inst, 10, true);
      ASSERT_GT(call.server, 0);
      pid_t login = -1;
      while (call.Read(5) && (login = LoginChild(call.server, inst.Path("telnet-login"), 0)) < 0) {
      }
      ASSERT_GT(login, 0) << call.text;
      kill(call.server, SIGSTOP);
      EXPECT_TRUE(GoneAsFarAsItCan(login, 20));
      kill(call.server, SIGCONT);
      EXPECT_TRUE(call.WaitClosed(20));
      EXPECT_NE(call.text.find(c.text), std::string::npos) << "round " << round << ": " << call.text;
    }
    close(held);
  }
}

// [SECTION] The line
// A COMn that names a FIFO, a plain file or a device that is not a terminal is refused with
// error 68 in BRISTOK.ERR: another user's FIFO gets none of the caller's screens.
TEST(SerialLine, APathThatIsNoTerminalIsRefused) {
  for (const char* what : {"fifo", "file", "/dev/null"}) {
    SCOPED_TRACE(what);
    Installation inst;
    WriteFile(inst.Path("DOOR.SYS"), DoorSys("COM1:", 1, "Fifo Reader", 3600));
    std::string path = what;
    int reader = -1;
    if (path == "fifo") {
      path = inst.Path("line");
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
    } else if (path == "file") {
      path = inst.Path("line");
      WriteFile(path, "");
    }
    LaunchOptions o;
    o.line = LineMode::SerialPty;
    o.env = {{"COM1", path}};
    Node n;
    n.Start(inst, o);
    EXPECT_EQ(n.WaitExit(), 0);
    EXPECT_NE(ReadFile(inst.Path("BRISTOK.ERR")).find("Error 68 in Line 60012"), std::string::npos)
        << ReadFile(inst.Path("BRISTOK.ERR"));
    if (reader >= 0) {
      char buf[64];
      EXPECT_LE(read(reader, buf, sizeof buf), 0);
      close(reader);
    }
    if (path == inst.Path("line") && reader < 0) {
      EXPECT_EQ(ReadFile(path), "");
    }
  }
}

// [SECTION] ENiGMA's DOOR32.SYS on standard input and output
// ENiGMA writes handle -1 in DOOR32.SYS and runs the door on stdio: start32 takes FOSSIL among
// the words after the node, so the shipped script serves that route as it is.
TEST(Recipe, EnigmaDoor32SysThroughStart32WithFossil) {
  Installation inst;
  const std::string drop = inst.Path("drop/node2");
  std::filesystem::create_directories(drop);
  WriteFile(drop + "/DOOR32.SYS", CrLfLines({"2", "-1", "38400", "ENiGMA 1/2 v0.0.14-beta", "1", "Edna Enigma", "edna",
                                             "30", "546", "1", "2"}));
  WriteFile(inst.Path("DOOR32.CFG"), CrLfLines({inst.Path("drop") + "/node%NODE%/DOOR32.SYS", "Test Board BBS",
                                                "Test Sysop", "(reserved)", "(reserved)"}));
  InstallStartScript(inst, "start32");
  LaunchOptions o;
  o.program = inst.Path("start32");
  o.args = {"2", "FOSSIL"};
  o.line = LineMode::Pty;
  Node n;
  n.Start(inst, o);
  ASSERT_TRUE(n.WaitForScreen("Do you want instructions (y/N)")) << n.Screen();
  EXPECT_NE(n.received.find("\x1b[6n"), std::string::npos);  // DETECT, by default
  n.HangUp();
  EXPECT_EQ(n.WaitExit(), 0);
  EXPECT_EQ(ReadFile(inst.Path("BRISTOK.ERR")), "");
}

}  // namespace
