// The real voltari binary run as a BBS runs it, for fault tests: a prepared installation, the
// caller's line on a socketpair, pipes, a pty or a serial pty, optionally a second pty as the
// sysop's terminal, and a launcher prefix (prlimit, setpriv). With VOLTARI_VALGRIND=1 every
// door runs under valgrind's memcheck, a leak or memory error turning its exit code into 99.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_support.h"

// The shipped files copied into a temp folder, with a door configuration naming DOOR.SYS.
struct DoorFolder {
  TempDir dir;
  DoorFolder();
  std::string Path(std::string_view name) const { return dir / name; }
  // A DOOR.SYS for a remote caller on COM1 with ANSI colour.
  void WriteDoorSys(std::string_view callerName) const;
};

// How the BBS hands the line over.
enum class Line {
  Socket,     // stdin and stdout one end of a socketpair (FOSSIL)
  Pipes,      // two pipes (FOSSIL)
  Pty,        // a pty slave as the controlling terminal (FOSSIL)
  SerialPty,  // a pty slave named by COM1; stdio is /dev/null or the sysop's terminal
};

// Seconds a bound of the test is stretched by (valgrind runs the door many times slower).
double Slack();

struct DoorProcess {
  pid_t pid = -1;
  int callerIn = -1;
  int callerOut = -1;
  int localTerminal = -1;     // master of the sysop's terminal, when asked for
  int serialSlave = -1;       // SerialPty: the slave the door opens by name
  std::string received;       // every byte the caller got
  std::string localReceived;  // every byte the sysop's terminal got

  DoorProcess() = default;
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;
  ~DoorProcess();

  struct Options {
    std::vector<std::string> args = {"DOOR.CFG"};
    Line line = Line::Socket;
    std::map<std::string, std::string> env;
    std::vector<std::string> launcher;  // put in front of the binary (searched on PATH)
    bool sysopTerminal = false;         // SerialPty only: stdio on a pty of its own
    std::string workDir;                // where the door runs; the folder when empty
  };
  void Start(const DoorFolder& folder, const Options& options);

  // Reads what arrived within `ms` of quiet; false once the line is closed.
  bool Pump(int ms = 20);
  // What the caller got with every escape sequence taken out.
  std::string Text() const;
  // Pumps until Text() holds `text` after byte `from` of it; false after `seconds`.
  bool WaitFor(std::string_view text, double seconds = 10, size_t from = 0);
  // Waits for `prompt`, then types `key` until the door echoes it, then Enter.
  bool Answer(std::string_view prompt, char key, double seconds = 10);
  void Type(std::string_view keys);
  // Types keys one at a time, letting the door answer each.
  void TypeSlowly(std::string_view keys);
  void HangUp();
  // The exit code once the process ended (128 + signal when killed), -1 after `seconds`.
  int WaitExit(double seconds);
};

// The lines of a CR LF text (a last line without its CR LF counts too).
std::vector<std::string> SplitCrLf(const std::string& bytes);

// The options of a remote caller whose line the BBS hands over on stdio (FOSSIL).
DoorProcess::Options Remote(const std::string& config = "DOOR.CFG");

// The keys that play `jumps` (source and target holes) from the centre cursor.
std::string GameKeys(const std::vector<std::pair<int, int>>& jumps);
// The keys of a short game: six jumps that leave 26 pegs and no jump.
std::string ShortGameKeys();
