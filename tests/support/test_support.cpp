#include "testkit/test_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "door/session.h"
#include "game/reset.h"
#include "platform/ansi.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/dos.h"
#include "platform/screen.h"
#include "scores/scoretable.h"
#include "util/monotonic.h"

double SteadySeconds() { return RealMonotonicSeconds(); }

std::string MakeTempFolder(std::string_view prefix) {
  // Under TMPDIR when it is set (`make test` gives each run a folder of its own there and lists
  // what the tests left in it), else /tmp.
  const char* tmp = std::getenv("TMPDIR");
  // An empty or relative TMPDIR is passed over, so the folder's path stays valid if the working
  // directory changes.
  const std::string parent = tmp && tmp[0] == '/' ? tmp : "/tmp";
  std::string tmpl = parent + "/" + std::string(prefix) + "-XXXXXX";
  // mkdtemp overwrites the six X's in place, so tmpl holds the real name afterwards.
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

TempDir::TempDir() : path(MakeTempFolder("voltari-test")) {}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form does not throw for a file that cannot be removed, which in a destructor
  // would end the program.
  std::filesystem::remove_all(path, ec);
}

std::string TempDir::operator/(std::string_view name) const { return path + "/" + std::string(name); }

void WriteFile(const std::string& path, std::string_view bytes) {
  // Binary on writing and reading, so CR LF pairs and CP437 bytes stay as they are.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string DrainFd(int fd, int idleMs) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The wait starts anew after each read: idleMs is the silence that ends the collecting, not a
    // limit on the whole. While the other end stays open, a call therefore lasts at least idleMs.
    if (poll(&p, 1, idleMs) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    // A closed line ends it at once, with what has arrived so far.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void WriteAllFd(int fd, std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    // A write may take only part of the bytes, so the rest is offered again from the new offset.
    // An error ends the loop without a report.
    const ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = text.find("\r\n", at)) != std::string::npos; at = nl + 2)
    lines.push_back(text.substr(at, nl - at));
  // Text after the last CR LF counts as a line, but a closing CR LF adds no empty one:
  // "a\r\nb\r\n" gives "a" and "b", which makes this the reverse of CrLfLines.
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

std::vector<std::string> TestLibraryLines() {
  // Index 0 is a filler so that each index is the line's number in the text file; it is erased at
  // the end, leaving 90 lines.
  std::vector<std::string> l(91);
  l[1] = "Test Title";
  l[2] = "Nobody Yet";
  l[3] = "@X07";
  l[4] = "@X0D";
  l[5] = "@X0F";
  l[6] = "@X0E";
  l[7] = "@X0C";
  l[8] = "@X0B";
  l[9] = "@X0F";
  l[10] = "@X0A";
  l[11] = "@X0F";
  l[12] = "@X0D";
  l[13] = "Press (any key) to go on";
  l[14] = "";
  l[15] = "";
  l[16] = "Your time is up!";
  l[17] = "Only (@OPTEXT@) minutes left!";
  l[18] = "No key for too long, goodbye.";
  l[19] = "";
  l[20] = "Do you see ANSI colour (y/N) ";
  l[21] = "";
  l[22] = "This door needs DOS 3.10 or later.";
  l[23] = "No door configuration file was named.";
  l[24] = "Missing file: @OPTEXT@";
  l[25] = "";
  l[26] = "";
  l[27] = "Back to [@OPTEXT@] now";
  l[28] = "thanks for playing [@OPTEXT@]";
  l[29] = "Your score: (@OPTEXT@) pegs left";
  l[30] = "See the scores (Y/n) ";
  l[31] = "";
  l[32] = "Scores at @DATE@ @TIME@";
  l[33] = "Games: @OPTEXT@";
  l[34] = "";
  l[35] = "Leader was @PREVIOUSLEADERNAME@ with @PREVIOUSLEADERSCORE@";
  // Each line carries its own number, so a test can tell which one was shown.
  for (int i = 36; i <= 90; ++i) l[i] = "Description " + std::to_string(i);
  l.erase(l.begin());
  return l;
}

void WriteTestLibraryText(const std::string& dir) { WriteFile(dir + "/BRISTOK.TXT", CrLfLines(TestLibraryLines())); }

CallerLine::CallerLine() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
  fd = sv[0];
  // The door reads and writes on the same end, as the socket carries both directions.
  ComOpenDescriptors(sv[1], sv[1], LineKind::Handed);
}

CallerLine::~CallerLine() {
  ComClose();
  // HangUp leaves fd at -1, so the descriptor is not closed a second time, when its number may
  // belong to something else.
  if (fd >= 0) close(fd);
}

// After HangUp there is nothing to read and the result is empty.
std::string CallerLine::Drain(int idleMs) { return fd < 0 ? std::string() : DrainFd(fd, idleMs); }

void CallerLine::Type(std::string_view keys) { WriteAllFd(fd, keys); }

void CallerLine::HangUp() {
  // The door's end then reads end of file. A second call does nothing.
  if (fd >= 0) close(fd);
  fd = -1;
}

// Nothing can exist below /dev/null, which is not a directory, so a connection to that path fails.
// The last argument of setenv replaces a value already set.
void FreshSession() {
  // A failure the door cannot log in BRISTOK.ERR goes to the system log: never the machine's.
  setenv("VOLTARI_SYSLOG_SOCKET", "/dev/null/no-system-log", 1);
  // Every library as a new process has it: no state of an earlier session in this one.
  VoltariReset();
  ClockSetTest(12 * 3600);
}

// Tells a body that ended the door process, whose exit code is returned, from one that simply
// returned, which gives -1. Other exceptions pass through to the test.
int RunUntilExit(void (*body)()) {
  try {
    body();
  } catch (const DoorProcessEnd& end) {
    return end.code;
  }
  return -1;
}

void SetCommandTail(const std::string& tail) {
  std::vector<std::string> words{"voltari"};
  std::istringstream in(tail);
  // Words are split at white space only; quotes have no special meaning.
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<char*> argv;
  // The pointers are taken once all words are in: a growing vector moves its strings and would
  // leave earlier pointers dangling.
  for (auto& w : words) argv.push_back(w.data());
  SetCommandLine(static_cast<int>(argv.size()), argv.data());
}

// [SECTION] Pseudo-terminals
int OpenPty(int& slave, std::string& name, bool raw, int rows) {
  int master = -1;
  char buf[256] = {};
  termios mode{};
  cfmakeraw(&mode);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = 80;
  // Without raw the terminal keeps the system's default modes, and with rows at 0 no window size
  // is set, not even the 80 columns. Both descriptors are then the caller's to close.
  if (openpty(&master, &slave, buf, raw ? &mode : nullptr, rows > 0 ? &size : nullptr) != 0) std::abort();
  name = buf;
  return master;
}

PtyPair::~PtyPair() {
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  // Also true when the other end has hung up, so a read that follows may find end of file instead
  // of data.
  return poll(&p, 1, ms) > 0;
}
