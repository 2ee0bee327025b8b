// Helpers of the start-up suite: an installation folder the door starts in, the environment
// and working folder put back after each test, a serial line on a pty named by COM2, and a
// capture of what the local screen draws on a terminal.
#pragma once
#include <string>
#include <thread>
#include <vector>

#include "testkit/test_support.h"

// Unsets the door's environment variables and puts them back when it goes.
struct EnvScope {
  EnvScope();
  ~EnvScope();
  void Set(const char* name, const std::string& value);
  std::vector<std::pair<std::string, std::string>> saved;
};

// A folder with BRISTOK.TXT, VOLTARI.SCR and DOOR.CFG that is the working folder while the
// object lives; LIB points at it.
struct Installation {
  explicit Installation(const std::string& dropFileLine = "DOOR.SYS");
  ~Installation();
  // Writes the door configuration file `name` with the five lines it needs.
  void WriteConfig(const std::string& name, const std::string& dropFileLine,
                   const std::string& bbsName = "Lantern Hill BBS");
  TempDir dir;
  EnvScope env;
  std::string oldCwd;
};

// A fresh session with the game's identity fields set, as the game sets them.
void FreshGameSession();

// A remote session (port 1) at the test clock's time, with the test library text and the
// error log in a temp folder of its own; the line is the test's to open.
struct RemoteSession {
  RemoteSession();
  TempDir dir;
};

// Undoes what a DoorStart that returned left in place (config file, line, terminal, signals).
void EndStartedSession();

// A serial line: a pty whose slave is named by COM2, so PORT 2 opens it.
struct PtyLine {
  PtyLine();
  ~PtyLine();
  // Everything the door sent that arrives within `idleMs` of quiet.
  std::string Drain(int idleMs = 30);
  int master = -1;
  int slave = -1;
  std::string slaveName;
};

// What the renderer draws of the local screen, captured on a pty while the object lives.
struct ScreenCapture {
  ScreenCapture();
  ~ScreenCapture();
  // Detaches the renderer and returns every byte it drew.
  std::string Finish();
  int master = -1;
  int slave = -1;
  std::string bytes;
  std::thread reader;
};

// Whether the drawn bytes show `text`. The renderer skips cells that did not change, so a
// blank over a blank is not drawn: escape sequences and blanks are left out of the match.
bool ScreenShowed(const std::string& drawn, const std::string& text);

// A realistic DOOR.SYS (52-line form, CR LF) with the given port line, node, name, seconds and
// graphics lines.
std::string DoorSysText(const std::string& port, const std::string& node, const std::string& name,
                        const std::string& seconds, const std::string& graphics);
