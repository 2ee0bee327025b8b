// A telnet line on a real TCP connection over 127.0.0.1, in-process: what a caller's client
// sends around its keys never reaches DoorGetKey, even split across reads, the door's answers
// arrive, a 255 in the output arrives doubled, and a socket shared with the BBS gets its
// descriptor flags back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "door/keys.h"
#include "door/output.h"
#include "door/session.h"
#include "testkit/launcher.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "testkit/test_support.h"

namespace {

const std::string kOpening("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x00\xFF\xFB\x00\xFF\xFD\x1F", 15);

void SendAll(int fd, const std::string& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// A door session on the server end of a loopback connection opened as a telnet line.
struct TelnetSession {
  int client = -1;
  int server = -1;
  TempDir dir;
  TelnetSession() {
    FreshSession();
    WriteTestLibraryText(dir.path);
    door.textFilePath = dir / "BRISTOK.TXT";
    // The caller's hour has just begun, so no time check ends the door.
    door.timeAllowedSecs = 3600;
    door.startSecs = SteadyClockSeconds();
    door.lastKeySecs = door.startSecs;
    door.timeLeftSecs = door.timeAllowedSecs;
    door.minutesLeft = 60;
    door.comPort = 1;
    door.keyCaseMode = 1;
    if (!kit::LoopbackPair(client, server)) ADD_FAILURE() << "no loopback connection";
    ComOpenDescriptors(server, server, ComHandleKind(server));
  }
  ~TelnetSession() {
    ComClose();
    if (client >= 0) close(client);
  }
  // The keys DoorGetKey gives while nothing more arrives (a bounded number of polls).
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (int quiet = 0; quiet < 3;) {
      std::string key = DoorGetKey();
      if (key.empty())
        ++quiet;
      else
        keys.push_back(key);
    }
    return keys;
  }
};

struct KeyCase {
  const char* what;
  std::vector<std::string> reads;  // each arrives on its own, after the door took the one before
  std::vector<std::string> keys;
  std::string answers;
};

// Test names in reports: the case's own words.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

const KeyCase kKeyCases[] = {
    {"a client's answers to the opening, then a key and Enter",
     {std::string("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00", 12) + "y\r\n"},
     {"Y", "\r"},
     ""},
    {"a command split across reads",
     {"8\xFF", "\xFD",
      "\x18"
      "6"},
     {"8", "6"},
     "\xFF\xFC\x18"},
    {"a window size split across reads (80 is P, 24 is Ctrl-X)",
     {std::string("\xFF\xFA\x1F\x00", 4), std::string("\x50\x00\x18\xFF", 4),
      "\xF0"
      "2"},
     {"2"},
     ""},
    {"IAC IAC is 255, which is no key",
     {"a\xFF\xFF"
      "b"},
     {"A", "B"},
     ""},
    {"Enter as CR NUL, then as CR LF split between reads", {std::string("\r\0", 2), "\r", "\n"}, {"\r", "\r"}, ""},
    {"a client that offers everything is refused once each, but for the window size it was asked for",
     {"\xFF\xFB\x18\xFF\xFB\x1F\xFF\xFB\x18\xFF\xFB\x22", "q"},
     {"Q"},
     "\xFF\xFE\x18\xFF\xFE\x22"},
};

class TelnetKeys : public ::testing::TestWithParam<KeyCase> {};

}  // namespace

TEST_P(TelnetKeys, NegotiationNeverBecomesKeys) {
  const KeyCase& c = GetParam();
  TelnetSession s;
  ASSERT_EQ(ComLineKind(), LineKind::Telnet);
  EXPECT_EQ(DrainFd(s.client, 30), kOpening);
  std::vector<std::string> keys;
  for (const std::string& bytes : c.reads) {
    SendAll(s.client, bytes);
    pollfd p{s.server, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    for (const std::string& key : s.Keys()) keys.push_back(key);
  }
  EXPECT_EQ(keys, c.keys);
  EXPECT_EQ(DrainFd(s.client, 30), c.answers);
  EXPECT_EQ(ComCarrierLost(), 0);
}

INSTANTIATE_TEST_SUITE_P(Reads, TelnetKeys, ::testing::ValuesIn(kKeyCases));

TEST(TelnetOutput, A255InALineArrivesDoubled) {
  TelnetSession s;
  DrainFd(s.client, 30);
  DoorPrint(
      "a\xFF"
      "b");
  EXPECT_EQ(DrainFd(s.client, 30),
            "a\xFF\xFF"
            "b\r\n");
}

TEST(TelnetLine, TheCallerClosingIsALostCarrier) {
  TelnetSession s;
  DrainFd(s.client, 30);
  close(s.client);
  s.client = -1;
  pollfd p{s.server, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(ComCharsWaiting(), 0);
  EXPECT_EQ(ComCarrierLost(), 1);
}

TEST(HandedSocket, TheBbsGetsItsSocketBackBlocking) {
  // The BBS keeps its own descriptor of the socket it handed over and goes on using it after
  // the door; the two share one open file, and so its flags.
  int client = -1, server = -1;
  ASSERT_TRUE(kit::LoopbackPair(client, server));
  const int bbsCopy = dup(server);
  FreshSession();
  ComOpenDescriptors(server, server, LineKind::Telnet);
  EXPECT_NE(fcntl(bbsCopy, F_GETFL) & O_NONBLOCK, 0);
  ComClose();
  EXPECT_EQ(fcntl(bbsCopy, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(fcntl(server, F_GETFD), -1);  // the door's own descriptor is closed
  close(bbsCopy);
  close(client);
}
