// The one launcher of the real door (and of voltari-watch) for tests, benchmarks and fuzz
// helpers: an installation in a temp folder, the line kinds a BBS hands over, one rule for the
// environment, the verbs (start, wait, type, answer, hang up, wait for the exit) and the
// screens: the caller's drawn by libvterm, the sysop's as the door's own model.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testkit/terminal.h"
#include "testkit/test_support.h"

namespace kit {

// How the BBS hands the line to the door, and what the door's own stdio is.
enum class LineMode {
  Socket,             // stdin and stdout are one end of a socketpair (FOSSIL)
  Pipes,              // stdin and stdout are two pipes (FOSSIL)
  Pty,                // stdin and stdout are a pty slave, its controlling terminal (FOSSIL)
  SerialPty,          // the line is a pty slave opened as serial port COM1; stdio is /dev/null
  SerialWithConsole,  // the line as SerialPty; stdio is a second pty, the sysop's terminal
  Console,            // no line (a local session); stdio is a pty, the sysop's terminal
  Tcp,                // a TCP socket on 127.0.0.1 inherited as descriptor kDoorSocketFd,
                      // stdio /dev/null; the caller is a telnet client
};

// The descriptor number a socket door inherits its socket as.
inline constexpr int kDoorSocketFd = 5;

// The descriptor a program started on `mode` finds its line on: 0 on a stdio line,
// kDoorSocketFd on Tcp, -1 where the line is a device it opens by name or there is none.
int LineFd(LineMode mode);

// The two ends of one TCP connection on 127.0.0.1 (an ephemeral port); false on failure.
bool LoopbackPair(int& client, int& server);

// Seconds every bound of the launcher is stretched by (8 under VOLTARI_VALGRIND=1, else 1).
double Slack();

// A door installation in a temp folder: the shipped files plus a door configuration file.
struct Installation {
  TempDir dir;
  // Copies dist/ and writes DOOR.CFG naming `dropFile` (a path inside the folder, written as
  // a sysop writes it, macros allowed) on line 1 and `bbsName` on line 2.
  explicit Installation(std::string_view dropFile, std::string_view bbsName = "Test Board BBS");
  // The same with DOOR.SYS.
  Installation() : Installation("DOOR.SYS") {}
  std::string Path(std::string_view name) const { return dir / name; }
  // The regular files in the folder, sorted (files the door left behind show up here).
  std::vector<std::string> Files() const;
};

// How to start a node. The environment rule: the test's environment without the variables
// the door or the watcher read (LIB, NODE, FOSSIL, PORT, IRQ, COM1-COM4, VOLTARI_WATCH_DIR,
// VOLTARI_BENCH_SPIN, VOLTARI_SYSLOG_SOCKET and the locale), then LIB, the locale, COM1 for a
// serial line, VOLTARI_SYSLOG_SOCKET naming no socket (so no test reaches the machine's
// journal), `env` (a variable `env` names takes its value from there alone: LIB can name
// another folder).
struct LaunchOptions {
  std::vector<std::string> args = {"DOOR.CFG"};
  LineMode line = LineMode::Socket;
  std::map<std::string, std::string> env;
  std::vector<std::string> prefix;  // put in front of the program (prlimit, setpriv; on PATH)
  std::string program;              // the door binary when empty
  std::string workDir;              // where it runs; the folder when empty
  bool setLib = true;               // LIB names the folder (else LIB is left unset)
  bool utf8Caller = false;          // the caller's terminal takes UTF-8 (the door's UTF8 word)
  bool utf8Console = false;         // the sysop's terminal runs under a UTF-8 locale (else C)
  int consoleRows = 25;             // rows of the sysop's terminal
  bool stderrOnLine = false;        // stderr is the caller's line too, or with Console the
                                    // sysop's terminal (else a log file)
  bool stdinNull = false;           // stdin is /dev/null, the line only the door's output
  bool screens = true;              // draw the caller's screen (a benchmark leaves it off,
                                    // so its timings hold the door's work alone)
  bool smallBuffers = false;        // the smallest kernel buffers on a socket or pipe line
  bool clockAtExec = false;         // startedAt is the child's clock just before its exec (a
                                    // start-up figure counts from there), not the fork's
};

// One running node: the program, the caller's end of its line and, with a console, the
// sysop's terminal.
struct Node {
  pid_t pid = -1;
  int callerIn = -1;                     // the caller reads the door's output here
  int callerOut = -1;                    // the caller's keys go here
  int console = -1;                      // the sysop's terminal (pty master), -1 without one
  std::string received;                  // what the caller's terminal was given (telnet commands taken out)
  std::string raw;                       // Tcp: every byte the door sent, telnet commands included
  std::string commands;                  // Tcp: the telnet commands alone (IAC and what follows)
  std::string consoleBytes;              // every byte the sysop's terminal got
  Terminal callerScreen{25, 80, false};  // the caller's screen (libvterm)
  Terminal local{25, 80, false};         // the sysop's terminal (libvterm), with a console
  TempDir logDir;                        // the program's stderr goes here, where sanitizer reports land
  double startedAt = 0;                  // the monotonic clock just before the fork (or the exec, as
                                         // LaunchOptions::clockAtExec says)
  // Arrival time of the chunks read, by the offset of their first byte in `received`.
  std::vector<std::pair<size_t, double>> arrivals;
  // Before Start: the smallest kernel buffers (as LaunchOptions::smallBuffers).
  bool smallBuffers = false;

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node();

  // Starts the door in `inst`'s folder with LIB set, `args` as its command line, `env` added.
  void Start(const Installation& inst, const std::vector<std::string>& args, LineMode mode,
             const std::map<std::string, std::string>& env = {});
  // Starts as `options` say in `inst`'s folder.
  void Start(const Installation& inst, const LaunchOptions& options);
  // Starts as `options` say in `folder` (any folder, e.g. one without an installation).
  void StartIn(const std::string& folder, const LaunchOptions& options);
  // Kills the program (if it still runs) and closes every descriptor.
  void Stop();
  // Whether the program still runs (an ended one is left for WaitExit to collect).
  bool Running() const;

  // Reads what is there, waiting up to `ms` for the first byte; false once the line closed.
  bool ReadSome(int ms);
  // Reads what the door sent (to the caller and to the console) until `ms` milliseconds pass
  // without a byte; false once the caller's line closed.
  bool Pump(int ms = 20);
  // Pumps until the caller's screen shows `text` somewhere; false after `seconds`.
  bool WaitForScreen(std::string_view text, double seconds = 10);
  // Pumps until the bytes received from `from` on contain `bytes`; false after `seconds`.
  bool WaitForBytes(std::string_view bytes, double seconds = 10, size_t from = 0);
  // Pumps until Text() holds `text` after its byte `from`; false after `seconds`.
  bool WaitForText(std::string_view text, double seconds = 10, size_t from = 0);
  // Where the first `text` after byte `from` of Text() ends, npos when it is not there. The mark
  // to wait from for what the door sends after that text without being asked: what came after
  // it may have been read already, in the same read, so the end of Text() would be too late.
  size_t TextEnd(std::string_view text, size_t from = 0) const;
  // When the read that brought byte `offset` of `received` returned (the monotonic clock, as
  // SteadySeconds), -1 when that byte has not come: a clock for the door's own pauses that
  // does not depend on how long a wait keeps reading.
  double ArrivalOf(size_t offset) const;
  // Pumps until the sysop's terminal shows `text`; false after `seconds`.
  bool WaitForLocal(std::string_view text, double seconds = 10);
  // Types keys as the caller, one write.
  void Type(std::string_view keys);
  // Presses `key` on the caller's terminal: the bytes its keyboard side sends (libvterm).
  void Press(VTermKey key);
  // Types `text` on the caller's terminal, a character at a time, through its keyboard side.
  void PressChars(std::string_view text);
  // Types keys one at a time, letting the door answer each.
  void TypeSlowly(std::string_view keys, int msBetween = 2);
  // Answers the one-key question on screen with `key` and Enter. The door throws away keys
  // typed before it is ready for the answer, so the key is typed again until it is echoed.
  bool Answer(std::string_view key);
  // Waits for `prompt` in Text(), then answers it with `key`.
  bool Answer(std::string_view prompt, char key, double seconds = 10);
  // Answers a one-key question on the sysop's keyboard: `key` until the local screen shows it
  // after `prompt`, then Enter.
  bool AnswerLocal(std::string_view prompt, std::string_view key);
  // Types keys on the sysop's keyboard.
  void TypeLocal(std::string_view keys);
  // The caller's window resized to `rows` x `cols`, its screen kept as a terminal keeps it: on
  // a pty line the pty's size (the door gets SIGWINCH), on a telnet line a NAWS report (after
  // the client's WILL NAWS, sent with the first resize).
  void ResizeCaller(int rows, int cols);
  // The sysop's terminal resized the same way (its pty; the door gets SIGWINCH).
  void ResizeConsole(int rows, int cols);
  // Closes the caller's side of the line (the caller hangs up).
  void HangUp();
  // Waits for the process to end; its exit code (128 + signal when killed), or -1 (and the
  // process killed) after `seconds`.
  int WaitExit(double seconds = 15);

  // The caller's screen (libvterm), rows 1-25 joined with newlines, as CP437 bytes.
  std::string Screen() const;
  // One row of the caller's screen.
  std::string Row(int row) const;
  // The sysop's screen: the door's own model (its ANSI driver fed what the door sent), rows
  // 1-25 joined with newlines. Uses the platform's one screen, so one node's at a time.
  std::string SysopScreen() const;
  // The caller's screen against the sysop's: rows 1-24 cell by cell with the colours, then the
  // cursor; "" when alike, else where they first differ.
  std::string MirrorDifference() const;
  // What the caller got with every ESC [ sequence taken out.
  std::string Text() const;
  // What the program wrote on its stderr.
  std::string Stderr() const;
  // Whether the sysop's terminal is still read (until the program has left it).
  bool ConsoleOpen() const { return consoleOpen_; }

 private:
  bool tcp_ = false;
  bool screens_ = true;
  bool consoleOpen_ = false;
  bool utf8Caller_ = false;
  int heldSlave_ = -1;        // a serial pty's slave, held until the door opens it
  int telnetState_ = 0;       // where the telnet decoder stands between reads
  bool nawsOffered_ = false;  // the telnet client has sent WILL NAWS
  std::string asCp437_;       // the caller's stream in CP437 (a UTF-8 line decoded back)
  std::string pendingUtf8_;   // an unfinished UTF-8 sequence of that decoding
  void Arrived(const char* bytes, size_t n);
  void Show(std::string_view text);
  void SyncSysopScreen() const;
};

// Waits up to `seconds` for every one of `nodes` to end, each seen the moment it does (not
// polled), and collects those that did; for each, the seconds from its `since` to its end,
// or -1 (left running) when it did not end in time.
std::vector<double> WaitExits(const std::vector<Node*>& nodes, const std::vector<double>& since, double seconds);

// The bytes with every ESC [ sequence taken out: the text as the caller reads it.
std::string WithoutEscapes(std::string_view bytes);

}  // namespace kit
