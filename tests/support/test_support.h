// Shared test support: the monotonic clock, temp folders, files, a caller's line on a
// socketpair and a fresh door session with a test clock.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Seconds on the real monotonic clock (for bounds and timings; the door's test clock and
// the wall clock never move it).
double SteadySeconds();

// Creates a fresh folder <prefix>-XXXXXX under $TMPDIR, else /tmp (aborts when it cannot), and returns its path.
std::string MakeTempFolder(std::string_view prefix);

// A temporary folder removed with everything in it when the object goes.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // path + "/" + name
  std::string operator/(std::string_view name) const;
};

// Writes bytes to a file (folders must exist).
void WriteFile(const std::string& path, std::string_view bytes);
// The whole content of a file ("" when missing).
std::string ReadFile(const std::string& path);
// Everything that arrives on `fd` until it has been quiet for `idleMs` (never hangs).
std::string DrainFd(int fd, int idleMs = 50);
// Writes all of `bytes` to `fd` (stops at the first failed write).
void WriteAllFd(int fd, std::string_view bytes);
// Lines joined with CR LF, each line ended by CR LF.
std::string CrLfLines(const std::vector<std::string>& lines);
// Splits a text at CR LF; a final CR LF ends the last line, a last line without one counts too.
std::vector<std::string> SplitCrLf(const std::string& text);

// The library text file used by tests: every line role filled with a known text.
std::vector<std::string> TestLibraryLines();
// Writes TestLibraryLines() as BRISTOK.TXT (CR LF) into `dir`.
void WriteTestLibraryText(const std::string& dir);

// [SECTION] Pseudo-terminals
// The one maker of a pty pair for the tests and the launcher: the master end is returned, the
// slave's descriptor and name go to the arguments (aborts when none can be had). A raw one is
// a line; a cooked one a terminal as a shell leaves it. `rows` > 0 gives it a size of `rows`
// x 80; 0 leaves the size unset, as a pty has before anyone sets it.
int OpenPty(int& slave, std::string& name, bool raw = false, int rows = 0);
// A pty pair closed when the object goes; the slave stands for a serial device or a terminal.
struct PtyPair {
  int master = -1;
  int slave = -1;
  std::string slaveName;
  PtyPair() { master = OpenPty(slave, slaveName); }
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
};
// Waits (up to `ms`) until `fd` is readable.
bool WaitReadable(int fd, int ms = 2000);

// The caller's end of a line opened on a socketpair; the door's end becomes the line.
struct CallerLine {
  int fd = -1;  // the caller's side
  CallerLine();
  ~CallerLine();
  // Everything that arrives within `idleMs` of quiet (reads until no byte for that long).
  std::string Drain(int idleMs = 30);
  // Sends bytes as the caller's keys.
  void Type(std::string_view keys);
  // Closes the caller's side (a hang-up).
  void HangUp();
};

// A fresh session: every library reset (VoltariReset), blank 80x25 screen, test clock at 12:00:00,
// no line, and VOLTARI_SYSLOG_SOCKET naming no socket (so no test reaches the machine's system
// log).
void FreshSession();

// Runs `body` and reports the exit code if it ended the door, -1 if it returned.
int RunUntilExit(void (*body)());
// Sets the command tail as a BBS would pass it (split into argv at blanks, after "voltari").
void SetCommandTail(const std::string& tail);
