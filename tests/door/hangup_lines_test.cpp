// The end after a hang-up, on each kind of line: a line the BBS handed over (a socket, pipes,
// a pty, a telnet socket) or a serial device that is gone gets no modem commands and no pauses;
// a serial device whose carrier dropped still gets both, since a modem may hold the call. Every end is exit code 0.
// Pauses are counted on the test clock, never timed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "door/exit.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "startup_fixture.h"
#include "testkit/launcher.h"

namespace {

constexpr double kTickSecs = 65536.0 / 1193180.0;

// A remote session at 12:00 with the test library; the line is opened by each case.
using HangUpSession = RemoteSession;

// One line kind: opens the door's end, returns the descriptor the caller reads, and makes the
// caller go away in `hangUp` (the caller's side stays readable, so a stray command would show).
struct LineCase {
  const char* kind;
  std::function<int(std::vector<int>& keep)> open;
  std::function<void(int caller, std::vector<int>& keep)> hangUp;
};

void SeeTheEnd() { ComCharsWaiting(); }

const std::vector<LineCase>& Cases() {
  static const std::vector<LineCase> cases = {
      {"a socket handed over on stdio",
       [](std::vector<int>&) {
         int sv[2];
         if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
         ComOpenDescriptors(sv[1], sv[1], LineKind::Handed);
         return sv[0];
       },
       [](int caller, std::vector<int>&) {
         shutdown(caller, SHUT_WR);
         SeeTheEnd();
       }},
      {"two pipes handed over",
       [](std::vector<int>& keep) {
         int keys[2], screen[2];
         if (pipe(keys) != 0 || pipe(screen) != 0) std::abort();
         ComOpenDescriptors(keys[0], screen[1], LineKind::Handed);
         keep.push_back(keys[1]);
         return screen[0];
       },
       [](int, std::vector<int>& keep) {
         close(keep.back());
         keep.pop_back();
         SeeTheEnd();
       }},
      {"a pty handed over",
       [](std::vector<int>&) {
         int slave = -1;
         std::string name;
         const int master = OpenPty(slave, name);
         ComOpenDescriptors(slave, slave, LineKind::Handed);
         return master;
       },
       [](int, std::vector<int>&) { ComNoteHangup(); }},
      {"a telnet socket",
       [](std::vector<int>&) {
         int client = -1, server = -1;
         if (!kit::LoopbackPair(client, server)) std::abort();
         ComOpenDescriptors(server, server, LineKind::Telnet);
         DrainFd(client);  // the negotiation
         return client;
       },
       [](int caller, std::vector<int>&) {
         shutdown(caller, SHUT_WR);
         SeeTheEnd();
       }},
      // A device that went away (a USB adapter pulled): it is hung up and cannot be opened
      // again. The caller's end here is a socket nobody writes to.
      {"a serial device that is gone",
       [](std::vector<int>& keep) {
         int slave = -1;
         std::string name;
         const int master = OpenPty(slave, name);
         ComOpenDescriptors(slave, slave, LineKind::Serial);
         keep.push_back(master);
         int sv[2];
         if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
         keep.push_back(sv[1]);
         return sv[0];
       },
       [](int, std::vector<int>& keep) {
         close(keep.front());
         keep.erase(keep.begin());
         SeeTheEnd();
       }},
  };
  return cases;
}

TEST(HangUpOnEachLine, NoModemCommandsAndNoPausesWithoutAModem) {
  for (const LineCase& c : Cases()) {
    SCOPED_TRACE(c.kind);
    HangUpSession s;
    std::vector<int> keep;
    const int caller = c.open(keep);
    c.hangUp(caller, keep);
    ASSERT_EQ(ComCarrierLost(), 1);
    ASSERT_EQ(ComLineGone(), 1);
    const double before = MonotonicSeconds();
    EXPECT_EQ(RunUntilExit(DoorExit), 0);
    EXPECT_EQ(MonotonicSeconds() - before, 0.0) << "no pause on the test clock";
    EXPECT_EQ(DrainFd(caller), "");
    EXPECT_EQ(ComLineKind(), LineKind::None);
    close(caller);
    for (int fd : keep) close(fd);
  }
}

// A serial device whose carrier dropped while the device itself is still there: the modem
// gets both commands two seconds apart. SIGHUP is what tells the door here; it is raised in a
// child process so that the flag it leaves does not reach other tests.
TEST(HangUpOnEachLine, ASerialDeviceKeepsTheModemCommands) {
  int slave = -1;
  std::string name;
  const int master = OpenPty(slave, name);
  // Made here, not in the child: the child ends with _exit, which runs no destructor, and the
  // session's folder would be left behind.
  HangUpSession s;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(master);
    ComOpenDescriptors(slave, slave, LineKind::Serial);
    raise(SIGHUP);
    if (ComCarrierLost() != 1 || ComLineGone() != 0) _exit(2);
    const double before = MonotonicSeconds();
    const int code = RunUntilExit(DoorExit);
    const double paused = MonotonicSeconds() - before;
    _exit(code == 0 && paused > 71 * kTickSecs && paused < 73 * kTickSecs ? 0 : 1);
  }
  close(slave);
  std::string sent;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) sent += DrainFd(master, 20);
  sent += DrainFd(master, 20);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "exit code 0 after both pauses (72 ticks)";
  EXPECT_EQ(sent, "+++AT\r\n+++ATH1\r\n");
}

}  // namespace
