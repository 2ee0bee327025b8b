// End-to-end support: the real voltari binary started as a BBS starts a door, on a line of
// the kind a BBS hands over, with the caller's terminal kept as a screen model.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

// How the BBS hands the line to the door, and what the door's own stdio is.
enum class LineMode {
  Socket,             // stdin and stdout are one end of a socketpair (FOSSIL)
  Pipes,              // stdin and stdout are two pipes (FOSSIL)
  Pty,                // stdin and stdout are a pty slave, as Synchronet/WWIV/ENiGMA run doors (FOSSIL)
  SerialPty,          // the line is a pty slave opened as serial port COM1; stdio is /dev/null
  SerialWithConsole,  // the line as SerialPty; stdio is a second pty, the sysop's terminal
  Console,            // no line (a local session); stdio is a pty, the sysop's terminal
};

// A door installation in a temp folder: the shipped files plus a door configuration file.
struct Installation {
  TempDir dir;
  // Copies dist/ and writes DOOR.CFG naming `dropFile` (a path inside the folder, written as
  // a sysop writes it, macros allowed) on line 1.
  explicit Installation(std::string_view dropFile = "DOOR.SYS");
  std::string Path(std::string_view name) const { return dir / name; }
  // The regular files in the folder, sorted (files the door left behind show up here).
  std::vector<std::string> Files() const;
};

// A terminal that shows what the door's renderer draws on the sysop's side: cursor moves,
// screen clears and glyphs (CP437, the door runs under the C locale); no wrap, no scroll.
struct TerminalModel {
  std::string cells[25];
  int row = 1;
  int col = 1;
  std::string pending;  // an unfinished escape sequence
  TerminalModel();
  void Feed(std::string_view bytes);
  std::string Row(int r) const { return cells[r - 1]; }
  std::string Screen() const;
};

// One running node: the door process, the caller's end of its line and, with a console, the
// sysop's terminal.
struct Node {
  pid_t pid = -1;
  int callerIn = -1;   // the caller reads the door's output here
  int callerOut = -1;  // the caller's keys go here
  int console = -1;    // the sysop's terminal (pty master), -1 without one
  std::string received;
  std::string consoleBytes;
  TerminalModel local;
  TempDir logDir;  // the door's stderr goes here, where sanitizer reports land

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node();
  // Before Start: the smallest kernel buffers on a socket or pipe line, so that a caller who
  // stops reading holds the door up in the middle of a screen.
  bool smallBuffers = false;
  // Starts the binary in `inst`'s folder with LIB set, `args` as its command line, `env` added.
  void Start(const Installation& inst, const std::vector<std::string>& args, LineMode mode,
             const std::map<std::string, std::string>& env = {});
  // Reads what the door sent (to the caller and to the console) until `ms` milliseconds pass
  // without a byte; false once the caller's line closed.
  bool Pump(int ms = 20);
  // Pumps until the caller's screen shows `text` somewhere; false after `seconds`.
  bool WaitForScreen(std::string_view text, double seconds = 10);
  // Pumps until the raw bytes received contain `bytes`; false after `seconds`.
  bool WaitForBytes(std::string_view bytes, double seconds = 10);
  // Pumps until the sysop's terminal shows `text`; false after `seconds`.
  bool WaitForLocal(std::string_view text, double seconds = 10);
  // Types keys as the caller, one write.
  void Type(std::string_view keys);
  // Types keys one at a time, letting the door answer each.
  void TypeSlowly(std::string_view keys, int msBetween = 2);
  // Answers the one-key question on screen with `key` and Enter. The door throws away keys
  // typed before it is ready for the answer, so the key is typed again until it is echoed.
  bool Answer(std::string_view key);
  // Answers a one-key question on the sysop's keyboard: `key` until the local screen shows it
  // after `prompt`, then Enter.
  bool AnswerLocal(std::string_view prompt, std::string_view key);
  // Types keys on the sysop's keyboard.
  void TypeLocal(std::string_view keys);
  // Closes the caller's side of the line (the caller hangs up).
  void HangUp();
  // Waits for the process to end; its exit code, or -1 (and the process killed) after `seconds`.
  int WaitExit(double seconds = 15);
  // The caller's screen, rows 1-25 joined with newlines (CP437 bytes).
  std::string Screen() const;
  // One row of the caller's screen.
  std::string Row(int row) const;
  // What the door wrote on its stderr.
  std::string Stderr() const;

 private:
  // Brings the shared screen model up to this node's bytes.
  void SyncScreen() const;
};

// The bytes with every ESC [ sequence taken out: the text as the caller reads it.
std::string WithoutEscapes(std::string_view bytes);
