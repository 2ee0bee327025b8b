// One caller of the cluster test: starts the real door on a handed-over line in a door folder
// (on a shared volume or on local disk), plays a short game to its end and answers the
// questions after it, then prints one line telling what became of the game:
//   node <n> <recorded|failed|killed|signalled|hung> <seconds from the game's end to the score
//        question> <door's exit code> <1 when the door reported a run-time error on standard
//        error, else 0>
// The seconds are those between the reads that brought the game's end and the question, each
// timed when it returned, so they hold the save and not how long a wait went on reading.
// With --kill-ms M the door is killed with SIGKILL M ms after the game's end (during its save);
// with --signal HUP|TERM --signal-ms M it is sent that signal instead, as a BBS does when the
// caller hangs up or the node is stopped, and again every millisecond until it has ended on
// its own; with --mark FILE that file
// is made at the game's end (the test cuts a host off then).
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "testkit/dropfiles.h"
#include "testkit/launcher.h"
#include "testkit/solution.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: voltari_cluster_node FOLDER NODE CALLER DROPDIR [--kill-ms M] [--signal HUP|TERM] "
               "[--signal-ms M] [--wait S] [--mark FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Usage();
  const std::string folder = argv[1];
  const int node = std::atoi(argv[2]);
  const std::string caller = argv[3];
  const std::string dropDir = argv[4];
  int killMs = -1;
  int signalMs = -1;
  int signalNumber = 0;
  std::string markFile;
  double wait = 120;  // longest wait for one step: past the lock limit and a filesystem's time-out
  for (int i = 5; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    const std::string value = argv[i + 1];
    if (opt == "--kill-ms") {
      killMs = std::atoi(value.c_str());
    } else if (opt == "--signal" && (value == "HUP" || value == "TERM")) {
      signalNumber = value == "HUP" ? SIGHUP : SIGTERM;
    } else if (opt == "--signal-ms") {
      signalMs = std::atoi(value.c_str());
    } else if (opt == "--mark") {
      markFile = value;
    } else if (opt == "--wait") {
      wait = std::atof(value.c_str());
    } else {
      return Usage();
    }
  }
  if ((signalNumber != 0) != (signalMs >= 0)) return Usage();
  WriteFile(dropDir + "/DOOR.SYS", DoorSys("COM1:", node, caller, 3600));

  kit::LaunchOptions o;
  o.args = {"DOOR.CFG", "FOSSIL"};
  o.env = {{"NODE", std::to_string(node)}};
  o.screens = false;
  kit::Node n;
  n.StartIn(folder, o);
  const char* outcome = "hung";
  double saveSecs = -1;
  int exitCode = -1;
  if (n.Answer("instructions", 'N', wait) && n.WaitForText("for scores", wait)) {
    n.TypeSlowly(ShortGameKeys());
    if (n.WaitForText("No more jumps", wait)) {
      const size_t endAt = n.received.find("No more jumps");
      const double ended = n.ArrivalOf(endAt);
      if (!markFile.empty()) WriteFile(markFile, "");
      // The question may have come in the same read as the game's end.
      const size_t mark = n.TextEnd("No more jumps");
      if (killMs >= 0 || signalMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(killMs >= 0 ? killMs : signalMs));
        kill(n.pid, killMs >= 0 ? SIGKILL : signalNumber);
        // The signal again every millisecond until the door has ended, so that some arrive
        // while a request of its save is in flight, wherever in the save that is.
        const double until = SteadySeconds() + wait;
        while (signalMs >= 0 && n.Running() && SteadySeconds() < until) {
          kill(n.pid, signalNumber);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        exitCode = n.WaitExit(std::max(1.0, until - SteadySeconds()));
        if (exitCode >= 0) outcome = killMs >= 0 ? "killed" : "signalled";
      } else if (n.WaitForText("see the scores", wait, mark)) {
        saveSecs = n.ArrivalOf(n.received.find("see the scores", endAt)) - ended;
        if (n.Answer("see the scores", 'N', wait) && n.Answer("play again", 'N', wait)) {
          exitCode = n.WaitExit(wait);
          outcome = exitCode == 0 ? "recorded" : "failed";
        }
      } else {
        saveSecs = SteadySeconds() - ended;
        exitCode = n.WaitExit(wait);
        if (exitCode >= 0) outcome = "failed";
      }
    }
  }
  // A door that ended on its own before the game did is a game not recorded; one still running
  // when the waits ran out hung.
  if (exitCode < 0) {
    exitCode = n.WaitExit(1);
    if (exitCode >= 0 && std::string(outcome) == "hung") outcome = "failed";
  }
  const bool errorShown = n.Stderr().find("Error") != std::string::npos;
  // What the caller saw and what the door said on standard error, for a game that went wrong.
  const std::string said(outcome);
  if (said != "recorded" && said != "killed" && said != "signalled") {
    const std::string text = n.Text();
    std::fprintf(stderr, "caller saw:\n%s\ndoor's stderr:\n%s\n",
                 text.substr(text.size() > 800 ? text.size() - 800 : 0).c_str(), n.Stderr().c_str());
  }
  std::printf("node %d %s %.4f %d %d\n", node, outcome, saveSecs, exitCode, errorShown ? 1 : 0);
  // Out before the door is collected: a door stuck in its filesystem holds this process until
  // the test aborts the mount.
  std::fflush(stdout);
  return 0;
}
