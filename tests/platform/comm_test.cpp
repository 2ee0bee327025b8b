// The line: a socketpair standing for a handed-over line and a pty standing for a serial
// device. Bytes both ways, carrier loss, sends that give up, raw mode and its restore.
#include <gtest/gtest.h>

#include <chrono>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/comm.h"
#include "platform/signals.h"
#include "platform/timeslice.h"
#include "testkit/test_support.h"
#include "util/rt_error.h"

namespace {

// Reads what the line has received, waiting up to 2 s for more while bytes are in flight.
std::string Received(size_t want) {
  std::string got;
  for (int idle = 0; idle < 400 && got.size() < want;) {
    if (ComCharsWaiting()) {
      got += static_cast<char>(ComReadChar());
      idle = 0;
    } else {
      usleep(5000);
      ++idle;
    }
  }
  return got;
}

// Polls the line until carrier loss shows (bounded).
bool CarrierGoes() {
  for (int i = 0; i < 400; ++i) {
    ComCharsWaiting();
    if (ComCarrierLost()) return true;
    usleep(5000);
  }
  return false;
}

// [SECTION] The line on descriptors (socketpair)

struct SocketLine {
  int peer = -1;
  explicit SocketLine(LineKind kind = LineKind::Handed) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    peer = sv[0];
    ComOpenDescriptors(sv[1], sv[1], kind);
    ComSetCarrierWatch(1);
  }
  ~SocketLine() {
    ComClose();
    ComSetSendTimeout(10);
    if (peer >= 0) close(peer);
  }
};

TEST(SocketLine, BytesBothWays) {
  SocketLine l;
  EXPECT_EQ(ComLineKind(), LineKind::Handed);
  EXPECT_EQ(ComCharsWaiting(), 0);
  EXPECT_EQ(ComReadChar(), 0);
  WriteAllFd(l.peer, std::string("hi\r\xe9", 4));
  EXPECT_EQ(Received(4), std::string("hi\r\xe9", 4));
  EXPECT_EQ(ComCharsWaiting(), 0);
  ComSendString("abc\r\n\x1b[0m");
  EXPECT_EQ(DrainFd(l.peer), "abc\r\n\x1b[0m");
  EXPECT_EQ(ComCarrierLost(), 0);
}

TEST(SocketLine, CharsWaitingSeesBytesWithoutReadingThem) {
  SocketLine l;
  EXPECT_FALSE(ComBuffered());
  WriteAllFd(l.peer, "x");
  for (int i = 0; i < 400 && !ComCharsWaiting(); ++i) usleep(5000);
  EXPECT_TRUE(ComBuffered());
  EXPECT_EQ(ComCharsWaiting(), 1);
  EXPECT_EQ(ComReadChar(), 'x');
}

TEST(SocketLine, CarrierLostWhenTheFarEndCloses) {
  SocketLine l;
  close(l.peer);
  l.peer = -1;
  EXPECT_TRUE(CarrierGoes());
  EXPECT_EQ(ComWaitFd(), -1);
}

TEST(SocketLine, KeysTypedJustBeforeTheHangUpStillArrive) {
  SocketLine l;
  WriteAllFd(l.peer, "q");
  close(l.peer);
  l.peer = -1;
  ReleaseTimeSlice();
  EXPECT_EQ(ComReadChar(), 'q');
  EXPECT_TRUE(CarrierGoes());
}

TEST(SocketLine, SendToAClosedPeerIsACarrierLossNotACrash) {
  SocketLine l;
  close(l.peer);
  l.peer = -1;
  ComSetCarrierWatch(0);
  ComSendString("anyone there?");
  EXPECT_EQ(ComCarrierLost(), 1);
}

TEST(SocketLine, SendToAPeerThatNeverReadsGivesUp) {
  SocketLine l;
  ComSetSendTimeout(0.3);
  const std::string big(8 << 20, 'x');
  for (int16_t watch : {1, 0}) {
    ComSetCarrierWatch(watch);
    ComSendString(big);  // returns instead of waiting for ever
    EXPECT_EQ(ComCarrierLost(), 1) << "watch " << watch;
  }
}

// Once one send has waited out the timeout, the hang-up's commands (sent with the carrier
// ignored) write what the line takes and do not wait the timeout again.
TEST(SocketLine, AStalledLineIsNotWaitedForTwice) {
  SocketLine l;
  ComSetSendTimeout(0.3);
  const std::string big(8 << 20, 'x');
  ComSendString(big);
  ASSERT_EQ(ComCarrierLost(), 1);
  ComSetCarrierWatch(0);
  ComSetSendTimeout(60);
  const auto start = std::chrono::steady_clock::now();
  ComSendString(big);
  // A hang guard, not a speed check: waiting again would take the whole minute.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(SocketLine, WatchModeOneSendsNothingOnceCarrierIsLost) {
  SocketLine l;
  ComNoteHangup();
  ComSetCarrierWatch(1);
  ComSendString("late");
  EXPECT_EQ(DrainFd(l.peer, 20), "");
}

TEST(SocketLine, FlushInputDiscardsBufferedAndPendingBytes) {
  SocketLine l;
  WriteAllFd(l.peer, "abc");
  ASSERT_EQ(Received(1), "a");
  WriteAllFd(l.peer, "def");
  usleep(20000);
  ComFlushInput();
  EXPECT_EQ(ComCharsWaiting(), 0);
  WriteAllFd(l.peer, "g");
  EXPECT_EQ(Received(1), "g");
}

TEST(SocketLine, CloseEndsTheLineForThePeer) {
  SocketLine l;
  ComClose();
  char c = 0;
  EXPECT_EQ(read(l.peer, &c, 1), 0);
  EXPECT_EQ(ComLineKind(), LineKind::None);
  ComClose();
}

TEST(SocketLine, HangupSignalCountsAsCarrierLoss) {
  // In a child: the signal's record lasts for the process.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    SocketLine l;
    raise(SIGHUP);
    const bool ok = HangupSignalled() && ComCarrierLost() == 1;
    raise(SIGPIPE);  // ignored
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SocketLine, TermSignalCountsAsCarrierLoss) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    SocketLine l;
    raise(SIGTERM);
    _exit(ComCarrierLost() == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A paste far longer than the receive ring, sent at once: the ring takes a part at a time and
// the rest waits in the system's buffer, so every byte comes through, in order, on a handed-over
// line and on a telnet one (whose receive filter copies through buffers of the ring's size).
class LongPaste : public ::testing::TestWithParam<LineKind> {};

TEST_P(LongPaste, ArrivesWholeAndInOrder) {
  SocketLine l(GetParam());
  std::string paste;
  for (int i = 0; i < 20000; ++i) paste += static_cast<char>(' ' + (i * 7) % 95);
  WriteAllFd(l.peer, paste);
  const std::string got = Received(paste.size());
  EXPECT_EQ(got.size(), paste.size());
  EXPECT_TRUE(got == paste);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LongPaste, ::testing::Values(LineKind::Handed, LineKind::Telnet),
                         [](const auto& info) { return info.param == LineKind::Handed ? "Handed" : "Telnet"; });

// [SECTION] No line

TEST(NoLine, PortZeroSendsNothingAndReportsNothing) {
  int16_t irq = 0;
  ComOpen(0, irq, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(ComLineKind(), LineKind::None);
  ComSendString("lost in the void");
  EXPECT_EQ(ComCharsWaiting(), 0);
  EXPECT_EQ(ComReadChar(), 0);
  EXPECT_EQ(ComCarrierLost(), 0);
  EXPECT_EQ(ComWaitFd(), -1);
  ComSetDtr(0);
  ComFlushInput();
  ComClose();
}

struct BadPortCase {
  const char* name;
  int16_t port;
  const char* env;  // value for COM<port>, nullptr: unset
  int32_t location;
};

const BadPortCase kBadPorts[] = {
    {"port 5 with no device named", 5, nullptr, 60010},
    {"odd base address", 0x2E0, nullptr, 60010},
    {"negative port", -3, nullptr, 60010},
    {"named device missing", 2, "/nonexistent/ttyS9", 60011},
    {"named device not a terminal (/dev/null)", 1, "/dev/null", 60012},
    {"named path a plain file", 1, "/etc/hostname", 60012},
    {"named path a folder", 1, "/", 60012},
};

class BadPort : public ::testing::TestWithParam<BadPortCase> {};

TEST_P(BadPort, IsDeviceUnavailable) {
  const BadPortCase& c = GetParam();
  const std::string var = "COM" + std::to_string(c.port);
  if (c.env)
    setenv(var.c_str(), c.env, 1);
  else
    unsetenv(var.c_str());
  int16_t irq = 0;
  try {
    ComOpen(c.port, irq, 0, 0, 0, 0, 3, 0);
    FAIL() << "opened";
  } catch (const DoorRuntimeError& e) {
    EXPECT_EQ(e.code, kErrDeviceUnavailable);
    EXPECT_EQ(e.location, c.location);
  }
  if (c.env) unsetenv(var.c_str());
  EXPECT_EQ(ComLineKind(), LineKind::None);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadPort, ::testing::ValuesIn(kBadPorts));

// [SECTION] A pty used as a serial device

struct PtySerial {
  PtyPair pty;
  termios before{};
  int16_t irq = 0;
  explicit PtySerial(int16_t port = 1) {
    tcgetattr(pty.slave, &before);
    setenv("COM1", pty.slaveName.c_str(), 1);
    ComOpen(port, irq, 0, 0, 0, 0, 3, 0);
    ComSetCarrierWatch(1);
  }
  ~PtySerial() {
    ComClose();
    unsetenv("COM1");
  }
};

TEST(PtySerialLine, OpensTheDeviceNamedByComOne) {
  for (int16_t port : {int16_t{1}, int16_t{0x3F8}}) {
    PtySerial s(port);
    EXPECT_EQ(ComLineKind(), LineKind::Serial);
    EXPECT_EQ(s.irq, 4);
    EXPECT_GE(ComWaitFd(), 0);
  }
}

TEST(PtySerialLine, RawBytesBothWays) {
  PtySerial s;
  ComSendString("a\r\nb\nc");
  EXPECT_EQ(DrainFd(s.pty.master), "a\r\nb\nc");
  WriteAllFd(s.pty.master, std::string("\r\n\x03\x7f\xff", 5));
  EXPECT_EQ(Received(5), std::string("\r\n\x03\x7f\xff", 5));
  EXPECT_EQ(ComCarrierLost(), 0);
}

TEST(PtySerialLine, RawModeAndItsRestore) {
  PtySerial s;
  termios raw{};
  tcgetattr(s.pty.slave, &raw);
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(raw.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP));
  EXPECT_FALSE(raw.c_oflag & OPOST);
  EXPECT_TRUE(raw.c_iflag & IXON);  // handshake 3 asks for XON/XOFF
  EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&s.before));
  EXPECT_EQ(raw.c_cflag & CSIZE, s.before.c_cflag & CSIZE);
  ComClose();
  termios after{};
  tcgetattr(s.pty.slave, &after);
  EXPECT_EQ(after.c_lflag, s.before.c_lflag);
  EXPECT_EQ(after.c_iflag, s.before.c_iflag);
  EXPECT_EQ(after.c_oflag, s.before.c_oflag);
  EXPECT_EQ(after.c_cflag, s.before.c_cflag);
}

TEST(PtySerialLine, CarrierLostWhenTheFarEndCloses) {
  PtySerial s;
  close(s.pty.master);
  s.pty.master = -1;
  EXPECT_TRUE(CarrierGoes());
}

TEST(PtySerialLine, FlushInputDiscardsWhatArrived) {
  PtySerial s;
  WriteAllFd(s.pty.master, "junk");
  ASSERT_EQ(Received(1), "j");
  ComFlushInput();
  EXPECT_EQ(ComCharsWaiting(), 0);
  ComSetDtr(0);  // a pty has no modem lines: nothing happens
  EXPECT_EQ(ComCarrierLost(), 0);
}

TEST(PtySerialLine, SendToATerminalThatNeverReadsGivesUp) {
  PtySerial s;
  ComSetSendTimeout(0.3);
  ComSendString(std::string(4 << 20, 'y'));
  EXPECT_EQ(ComCarrierLost(), 1);
  ComSetSendTimeout(10);
}

}  // namespace
