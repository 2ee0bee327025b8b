/*
 * Sets up the surroundings a door start-up reads and puts the process back afterwards.
 * Installation's destructor leaves the folder first; its members then restore the variables and
 * drop the folder, in reverse order of declaration. ScreenCapture gathers bytes on its own thread,
 * so they may be read only after Finish has joined it. ScreenShowed then compares such bytes with
 * plain text.
 */
#include "startup_fixture.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "door/session.h"
#include "door/startup.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/dos.h"
#include "platform/localside.h"
#include "platform/render.h"
#include "platform/signals.h"

namespace {

const char* const kDoorVariables[] = {"LIB", "NODE", "DRIVE", "DIRECTORY", "FOSSIL", "PORT", "IRQ", "COM1", "COM2"};

}  // namespace

EnvScope::EnvScope() {
  for (const char* name : kDoorVariables) {
    const char* v = std::getenv(name);
    // Copied into a string before unsetenv, which may invalidate the pointer getenv gave.
    if (v) saved.emplace_back(name, v);
    unsetenv(name);
  }
}

EnvScope::~EnvScope() {
  // Unsetting all names first also drops variables a test added that were not set at the start.
  for (const char* name : kDoorVariables) unsetenv(name);
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
}

void EnvScope::Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

Installation::Installation(const std::string& dropFileLine) {
  WriteTestLibraryText(dir.path);
  WriteFile(dir / "VOLTARI.SCR", ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/VOLTARI.SCR"));
  WriteConfig("DOOR.CFG", dropFileLine);
  env.Set("LIB", dir.path);
  // Must be read before the next line changes the folder, as the destructor returns to it.
  oldCwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path);
}

Installation::~Installation() { std::filesystem::current_path(oldCwd); }

void Installation::WriteConfig(const std::string& name, const std::string& dropFileLine, const std::string& bbsName) {
  WriteFile(dir / name, CrLfLines({dropFileLine, bbsName, "Sam Sysop", "(reserved)", "(reserved)"}));
}

void FreshGameSession() {
  FreshSession();
  door.gameTitle = "Voltari";
  door.gameVersion = "v3.0";
  door.gameBaseName = "VOLTARI";
  door.askAnsiQuestion = 1;
  door.closingCreditText = "Voltari authors";
}

void EndStartedSession() {
  DoorCloseConfig();
  ComClose();
  LocalSideClose();
  RemoveBreakGuard();
}

RemoteSession::RemoteSession() {
  WriteTestLibraryText(dir.path);
  FreshGameSession();
  door.textFilePath = dir / "BRISTOK.TXT";
  door.errorLogPath = dir / "BRISTOK.ERR";
  door.startSecs = SteadyClockSeconds();
  door.comPort = 1;
}

PtyLine::PtyLine() {
  master = OpenPty(slave, slaveName);
  // Set past EnvScope and not unset by ~PtyLine: declare the line after an Installation, whose
  // EnvScope clears COM2 when it goes.
  setenv("COM2", slaveName.c_str(), 1);
}

PtyLine::~PtyLine() {
  ComClose();
  close(slave);
  close(master);
}

std::string PtyLine::Drain(int idleMs) { return DrainFd(master, idleMs); }

ScreenCapture::ScreenCapture() {
  std::string name;
  master = OpenPty(slave, name);
  // Reads while the renderer draws: a pty buffers little, and with nobody reading, the drawing
  // would block.
  reader = std::thread([this] {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(master, buf, sizeof buf);
      // Closing the last slave descriptor makes this read fail or return 0, which ends the thread.
      if (n <= 0) break;
      bytes.append(buf, static_cast<size_t>(n));
    }
  });
  RenderAttach(slave);
}

ScreenCapture::~ScreenCapture() { Finish(); }

std::string ScreenCapture::Finish() {
  // The slave must close before the join, or the reader would wait forever. Setting it to -1 lets
  // the destructor call Finish again harmlessly.
  if (slave >= 0) {
    RenderDetach();
    close(slave);
    slave = -1;
    reader.join();
    close(master);
    master = -1;
  }
  return bytes;
}

namespace {

std::string WithoutBlanksAndSequences(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1b') {
      // ESC [ parameters final-byte, or ESC and one character
      if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
        // For ESC [ 2 J this lands on the 2, the loop stops at J, and the for loop's own step
        // passes J.
        i += 2;
        while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) ++i;
      } else {
        ++i;
      }
      continue;
    }
    if (c != ' ' && c != '\r' && c != '\n') out += c;
  }
  return out;
}

}  // namespace

bool ScreenShowed(const std::string& drawn, const std::string& text) {
  // Both sides are stripped alike, so "Missing file:" is searched as "Missingfile:" and also
  // matches across a row break.
  return WithoutBlanksAndSequences(drawn).find(WithoutBlanksAndSequences(text)) != std::string::npos;
}

std::string DoorSysText(const std::string& port, const std::string& node, const std::string& name,
                        const std::string& seconds, const std::string& graphics) {
  std::vector<std::string> l = {
      port,    "38400",       "8",        node,       "38400",    "Y",         "N",         "Y",         "Y",
      name,    "Springfield", "555-0100", "555-0101", "",         "10",        "112",       "03-14-95",  seconds,
      "",      graphics,      "24",       "N",        "",         "",          "12-31-99",  "7",         "Z",
      "3",     "12",          "0",        "9999",     "01-01-70", "C:\\BBS\\", "C:\\BBS\\", "Sam Sysop", name,
      "00:00", "Y",           "N",        "Y",        "7",        "0",         "03-14-95",  "12:00",     "11:00",
      "9999",  "0",           "0",        "0",        "",         "1",         "0"};
  // 2700 seconds give 45; the empty string in the list only holds the place.
  l[18] = std::to_string(std::atol(seconds.c_str()) / 60);  // line 19: the same time in minutes
  return CrLfLines(l);
}
