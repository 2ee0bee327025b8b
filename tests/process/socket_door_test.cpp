// The real door on a TCP socket it inherits, as a socket-door BBS starts it: a whole game
// played by a telnet client that negotiates between its keys, the board in UTF-8 for a UTF-8
// terminal, the door ending when the caller closes, and a DOOR32.SYS without a usable
// descriptor logged as device unavailable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "node.h"
#include "testkit/dropfiles.h"
#include "testkit/solution.h"

namespace {

// [SECTION] Drop files and keys

// Commands a telnet client may send at any time; each would move the cursor off the solution
// if one of its bytes became a key: a window size of 56 x 50 ("8" and "2"), offers of options
// 54 ("6") and 52 ("4"), are-you-there, and IAC IAC.
const std::string kNoise = std::string(
                               "\xFF\xFA\x1F\x00"
                               "8\x00"
                               "2\xFF\xF0",
                               9) +
                           "\xFF\xFB"
                           "6" +
                           "\xFF\xFD"
                           "4" +
                           "\xFF\xF6" + "\xFF\xFF";

// The solution's keys with every Enter sent as a telnet client sends it (CR LF or CR NUL)
// and followed by the noise.
std::string SolutionOverTelnet() {
  std::string keys;
  bool crlf = true;
  for (char k : SolutionKeys()) {
    if (k != '\r') {
      keys += k;
      continue;
    }
    keys += crlf ? std::string("\r\n") : std::string("\r\0", 2);
    keys += kNoise;
    crlf = !crlf;
  }
  return keys;
}

// A client's first words: answers to the door's offers and offers of its own.
const std::string kClientHello = std::string("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00", 12) +
                                 "\xFF\xFB\x18\xFF\xFB\x1F" + std::string("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 9);

size_t Count(const std::string& in, const std::string& what) {
  size_t n = 0;
  for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
  return n;
}

struct GameCase {
  const char* what;
  const char* dropFile;
  std::string content;
  std::vector<std::string> args;
  const char* name;
};

// Test names in reports: the case's own words.
void PrintTo(const GameCase& c, std::ostream* os) { *os << c.what; }

const GameCase kGameCases[] = {
    {"DOOR32.SYS names the socket", "DOOR32.SYS", Door32Sys("2", "5"), {"DOOR.CFG"}, "NIGHTOWL"},
    {"SOCKET:%H names it beside a DOOR.SYS",
     "DOOR.SYS",
     DoorSys("COM1:", 3, "Ada Tester", 3480),
     {"DOOR.CFG", "SOCKET:5"},
     "ADA TESTER"},
};

class SocketGame : public ::testing::TestWithParam<GameCase> {};

}  // namespace

TEST_P(SocketGame, AWholeGameOverTelnet) {
  const GameCase& c = GetParam();
  Installation inst(c.dropFile);
  WriteFile(inst.Path(c.dropFile), c.content);
  Node node;
  node.Start(inst, c.args, LineMode::Tcp);
  node.Type(kClientHello);
  ASSERT_TRUE(node.WaitForBytes("instructions")) << node.Screen();
  // The door's opening offers, first on the line.
  EXPECT_EQ(node.raw.substr(0, 12), std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x00\xFF\xFB\x00", 12));
  ASSERT_TRUE(node.Answer("N"));
  ASSERT_TRUE(node.WaitForBytes("Remaining =")) << node.Screen();
  node.Type(SolutionOverTelnet());
  ASSERT_TRUE(node.WaitForBytes("Your score: ", 30)) << node.Screen();
  ASSERT_TRUE(node.WaitForBytes("see the scores"));
  ASSERT_TRUE(node.Answer("N"));
  ASSERT_TRUE(node.WaitForBytes("play again"));
  ASSERT_TRUE(node.Answer("N"));
  EXPECT_EQ(node.WaitExit(), 0);
  EXPECT_NE(ReadFile(inst.Path("VOLTARI.SCR")).find(c.name), std::string::npos);
  // Each offer the client repeated after every move was refused once, and only once.
  EXPECT_EQ(Count(node.commands, "\xFF\xFE\x36"), 1u);
  EXPECT_EQ(Count(node.commands, "\xFF\xFC\x34"), 1u);
  EXPECT_EQ(ReadFile(inst.Path("BRISTOK.ERR")), "");
}

INSTANTIATE_TEST_SUITE_P(Handles, SocketGame, ::testing::ValuesIn(kGameCases));

TEST(SocketUtf8, TheBoardArrivesInUtf8AndTheDoorEndsWhenTheCallerCloses) {
  Installation inst("DOOR32.SYS");
  WriteFile(inst.Path("door32.sys"), Door32Sys("2", "5"));
  Node node;
  LaunchOptions o;
  o.args = {"DOOR.CFG", "UTF8"};
  o.line = LineMode::Tcp;
  o.utf8Caller = true;
  node.Start(inst, o);
  node.Type(kClientHello);
  ASSERT_TRUE(node.WaitForBytes("instructions"));
  ASSERT_TRUE(node.Answer("N"));
  ASSERT_TRUE(node.WaitForBytes("Remaining ="));
  node.Pump(100);
  EXPECT_NE(node.received.find("┌───┐"), std::string::npos);
  EXPECT_NE(node.received.find("└───┘"), std::string::npos);
  EXPECT_EQ(node.received.find("\xDA\xC4\xC4\xC4\xBF"), std::string::npos);
  // A UTF-8 terminal shows the box characters again.
  EXPECT_NE(node.Screen().find("\xDA\xC4\xC4\xC4\xBF"), std::string::npos) << node.Screen();
  EXPECT_EQ(node.Screen().find('?'), std::string::npos) << node.Screen();
  node.HangUp();
  EXPECT_EQ(node.WaitExit(), 0);
  EXPECT_EQ(ReadFile(inst.Path("BRISTOK.ERR")), "");
}

struct UnusableCase {
  const char* what;
  std::string content;
  const char* location;
};

// Test names in reports: the case's own words.
void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.what; }

const UnusableCase kUnusableCases[] = {
    {"ENiGMA's handle of -1 on a telnet type", Door32Sys("2", "-1"), "60332"},
    {"a handle the door did not inherit", Door32Sys("2", "8"), "60150"},
};

class SocketUnusable : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(SocketUnusable, IsDeviceUnavailableInTheErrorLog) {
  const UnusableCase& c = GetParam();
  Installation inst("DOOR32.SYS");
  WriteFile(inst.Path("door32.sys"), c.content);
  Node node;
  node.Start(inst, {"DOOR.CFG"}, LineMode::Tcp);
  EXPECT_EQ(node.WaitExit(), 0);
  const std::string log = ReadFile(inst.Path("BRISTOK.ERR"));
  EXPECT_NE(log.find("Error 68 "), std::string::npos) << log;
  EXPECT_NE(log.find(c.location), std::string::npos) << log;
  // The door played nothing on the socket it was not told about.
  EXPECT_EQ(node.received.find("instructions"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, SocketUnusable, ::testing::ValuesIn(kUnusableCases));

// The DOOR32.SYS recipe followed literally from an installation: the files of share/voltari
// copied into the door's folder, line 1 of the shipped DOOR32.CFG pointed at the BBS's node
// folders (its %NODE% kept), and the installed start32 started with the node number on the
// socket the BBS hands over.
TEST(Door32Recipe, TheInstalledStart32FindsItsDoor32Cfg) {
  TempDir stage;
  const std::string install = std::string("cmake --install '") + VOLTARI_BUILD_DIR + "' --prefix '" + stage.path +
                              "' >'" + (stage / "install.log") + "' 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << ReadFile(stage / "install.log");
  const std::filesystem::path shared = std::filesystem::path(stage.path) / "share/voltari";
  EXPECT_EQ(ReadFile(shared / "DOOR32.CFG"), ReadFile(std::string(VOLTARI_SOURCE_DIR) + "/dist/DOOR32.CFG"));

  TempDir work;
  for (const auto& entry : std::filesystem::directory_iterator(shared))
    std::filesystem::copy(entry.path(), work / entry.path().filename().string());
  std::vector<std::string> cfg = SplitCrLf(ReadFile(work / "DOOR32.CFG"));
  ASSERT_EQ(cfg.size(), 5u);
  ASSERT_EQ(cfg[0].rfind("/bbs/", 0), 0u) << cfg[0];
  EXPECT_NE(cfg[0].find("%NODE%"), std::string::npos) << cfg[0];
  cfg[0] = work / ("bbs/" + cfg[0].substr(5));
  WriteFile(work / "DOOR32.CFG", CrLfLines(cfg));
  std::filesystem::create_directories(work / "bbs/node1");
  WriteFile(work / "bbs/node1/DOOR32.SYS", Door32Sys("2", std::to_string(kDoorSocketFd)));

  Node node;
  LaunchOptions o;
  o.program = work / "start32";
  o.args = {"1"};
  o.line = LineMode::Tcp;
  o.setLib = false;
  node.StartIn(work.path, o);
  node.Type(kClientHello);
  ASSERT_TRUE(node.WaitForBytes("instructions")) << node.Screen() << node.Stderr();
  ASSERT_TRUE(node.Answer("N"));
  ASSERT_TRUE(node.WaitForBytes("Remaining =")) << node.Screen();
  node.HangUp();
  EXPECT_EQ(node.WaitExit(), 0);
  EXPECT_EQ(ReadFile(work / "BRISTOK.ERR"), "");
}
