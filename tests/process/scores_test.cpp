// The score file under real nodes: a door killed in the middle of its save leaves the file
// whole, and 64 nodes finishing their games at the same moment lose no update.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "door_process.h"

namespace {

// Dead-end games (source and target holes) by the pegs they leave.
const std::map<int, std::vector<std::pair<int, int>>> kGames = {
    {8, {{59, 41}, {52, 50}, {69, 51}, {50, 52}, {53, 51}, {42, 60}, {48, 50}, {30, 48},
         {41, 59}, {68, 50}, {44, 42}, {23, 41}, {41, 43}, {24, 42}, {34, 52}, {47, 49},
         {29, 47}, {49, 51}, {51, 69}, {31, 49}, {13, 31}, {15, 13}, {58, 40}, {31, 49}}},
    {9, {{59, 41}, {48, 50}, {51, 49}, {32, 50}, {30, 48}, {14, 32}, {33, 51}, {31, 33},
         {24, 42}, {35, 33}, {13, 31}, {52, 34}, {50, 52}, {34, 32}, {40, 22}, {53, 35},
         {48, 50}, {67, 49}, {69, 51}, {51, 53}, {50, 48}, {47, 49}, {29, 47}}},
    {10,
     {{43, 41}, {24, 42}, {41, 43}, {22, 24}, {31, 33}, {29, 31}, {47, 29}, {60, 42}, {33, 51}, {58, 60}, {40, 38},
      {15, 33}, {13, 15}, {49, 47}, {60, 42}, {33, 51}, {35, 33}, {44, 42}, {51, 49}, {42, 24}, {15, 33}, {53, 51}}},
    {11, {{39, 41}, {22, 40}, {29, 31}, {24, 22}, {41, 39}, {58, 40}, {60, 58}, {39, 41}, {51, 49}, {53, 51}, {42, 60},
          {69, 51}, {41, 23}, {22, 40}, {67, 69}, {49, 31}, {34, 32}, {23, 41}, {35, 53}, {47, 49}, {49, 67}}},
    {12, {{43, 41}, {24, 42}, {31, 33}, {29, 31}, {41, 43}, {14, 32}, {48, 30}, {60, 42}, {31, 29}, {59, 41},
          {41, 23}, {22, 24}, {49, 31}, {67, 49}, {53, 51}, {43, 41}, {35, 53}, {69, 67}, {33, 35}, {15, 33}}},
    {13,
     {{23, 41},
      {30, 32},
      {41, 23},
      {34, 32},
      {52, 34},
      {48, 30},
      {15, 33},
      {22, 24},
      {59, 41},
      {41, 39},
      {13, 15},
      {38, 40},
      {33, 31},
      {40, 22},
      {35, 33},
      {29, 31},
      {31, 13},
      {53, 35},
      {58, 40}}},
    {14,
     {{59, 41},
      {48, 50},
      {31, 49},
      {33, 31},
      {30, 48},
      {42, 40},
      {44, 42},
      {15, 33},
      {34, 32},
      {13, 15},
      {31, 33},
      {22, 24},
      {49, 31},
      {67, 49},
      {69, 67},
      {51, 69},
      {33, 51},
      {15, 33}}},
    {15,
     {{23, 41},
      {50, 32},
      {48, 50},
      {51, 49},
      {30, 48},
      {33, 51},
      {48, 50},
      {44, 42},
      {51, 33},
      {24, 42},
      {31, 49},
      {35, 33},
      {33, 31},
      {59, 41},
      {53, 51},
      {42, 40},
      {60, 42}}},
    {16,
     {{59, 41},
      {32, 50},
      {14, 32},
      {43, 41},
      {60, 42},
      {49, 51},
      {41, 43},
      {47, 49},
      {24, 42},
      {43, 41},
      {32, 50},
      {30, 48},
      {35, 33},
      {49, 47},
      {51, 49},
      {53, 51}}},
    {17,
     {{59, 41},
      {48, 50},
      {51, 49},
      {53, 51},
      {30, 48},
      {32, 50},
      {14, 32},
      {34, 52},
      {32, 30},
      {35, 53},
      {29, 31},
      {47, 29},
      {49, 47},
      {51, 49},
      {53, 51}}},
    {18,
     {{39, 41},
      {22, 40},
      {29, 31},
      {41, 39},
      {48, 30},
      {43, 41},
      {60, 42},
      {41, 43},
      {59, 41},
      {53, 51},
      {47, 29},
      {44, 42},
      {24, 22},
      {42, 40}}},
    {19,
     {{39, 41},
      {42, 40},
      {23, 41},
      {40, 42},
      {43, 41},
      {50, 32},
      {68, 50},
      {24, 42},
      {51, 33},
      {69, 51},
      {22, 40},
      {49, 31},
      {67, 49}}},
    {21,
     {{23, 41}, {30, 32}, {41, 23}, {13, 31}, {48, 30}, {14, 32}, {50, 48}, {68, 50}, {67, 49}, {43, 41}, {40, 42}}},
    {26, kShortGame},
};

// A DOOR.SYS for one caller, in the node's own folder as a BBS keeps it, and a configuration
// naming it.
std::string WriteNode(const Installation& folder, int node, const std::string& name) {
  const std::string nodeDir = "node" + std::to_string(node);
  std::filesystem::create_directories(folder.Path(nodeDir));
  const std::string drop = nodeDir + "/DOOR.SYS";
  WriteFile(folder.Path(drop), DoorSys("COM1:", node, name, 3600));
  const std::string config = "NODE" + std::to_string(node) + ".CFG";
  WriteFile(folder.Path(config), CrLfLines({folder.Path(drop), "Test Board BBS", "Test Sysop", "", ""}));
  return config;
}

// [SECTION] Killed in the middle of a save

TEST(KilledDuringSave, ScoreFileIsWholeAndTheNextNodeRecords) {
  Installation folder;
  const std::string before = ReadFile(folder.Path("VOLTARI.SCR"));
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder.dir.path.c_str(), IN_CREATE), 0);
  {
    Node door;
    door.Start(folder, Remote(WriteNode(folder, 1, "KILLED")));
    ASSERT_TRUE(door.Answer("instructions", 'N') && door.WaitForText("for scores"));
    door.TypeSlowly(ShortGameKeys());
    // Killed the moment the temporary copy of the score file appears.
    bool killed = false;
    for (int polls = 0; polls < 2000 && !killed; ++polls) {
      pollfd p{watch, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        alignas(inotify_event) char buf[4096];
        const ssize_t n = read(watch, buf, sizeof buf);
        for (ssize_t off = 0; off < n;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
          if (ev->len > 0 && std::string(ev->name).rfind(".VOLTARI.SCR.", 0) == 0) {
            kill(door.pid, SIGKILL);
            killed = true;
          }
          off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
      }
      door.Pump(0);
    }
    ASSERT_TRUE(killed) << door.Text();
    EXPECT_EQ(door.WaitExit(10), 128 + SIGKILL);
  }
  close(watch);
  const std::string after = ReadFile(folder.Path("VOLTARI.SCR"));
  EXPECT_TRUE(after == before || after.find("26,KILLED,") != std::string::npos) << after;
  EXPECT_EQ(SplitCrLf(after).size(), 20u);
  // The kernel dropped the dead node's lock: the next caller's game is recorded.
  Node next;
  next.Start(folder, Remote(WriteNode(folder, 2, "NEXT CALLER")));
  ASSERT_TRUE(next.Answer("instructions", 'N') && next.WaitForText("for scores"));
  next.TypeSlowly(ShortGameKeys());
  ASSERT_TRUE(next.Answer("see the scores", 'N'));
  ASSERT_TRUE(next.Answer("play again", 'N'));
  EXPECT_EQ(next.WaitExit(15), 0);
  EXPECT_NE(ReadFile(folder.Path("VOLTARI.SCR")).find("26,NEXT CALLER,"), std::string::npos);
  EXPECT_EQ(ReadFile(folder.Path("BRISTOK.ERR")), "");
}

// [SECTION] Many nodes at once

constexpr int kNodes = 64;

// The score node `i` plays: the twelve best are all different, the rest worse than them.
int ScoreOf(int i) { return i < 12 ? 8 + i : (i % 2 == 0 ? 21 : 26); }

// One node's caller, in a process of its own: plays up to the last Enter, says so on `ready`,
// waits at the gate, then finishes. The exit status names the step that failed (0: the door
// ended with 0). Waits are generous: 64 doors share the machine.
int DriveNode(const Installation& folder, int i, int ready, int gate) {
  Node door;
  door.Start(folder, Remote(WriteNode(folder, i + 1, "CALLER " + std::to_string(i))));
  if (!door.Answer("instructions", 'N', 60) || !door.WaitForText("for scores", 60)) return 10;
  std::string keys = GameKeys(kGames.at(ScoreOf(i)));
  keys.pop_back();
  door.TypeSlowly(keys);
  door.Pump(200);
  // Closed once said, so the test sees the end of `ready` when every driver has spoken or failed.
  if (write(ready, "r", 1) != 1) return 11;
  close(ready);
  char go;
  if (read(gate, &go, 1) != 0) return 11;
  door.Type("\r");
  if (!door.Answer("see the scores", 'N', 120)) return 12;
  if (!door.Answer("play again", 'N', 60)) return 13;
  const int code = door.WaitExit(60);
  return code == 0 ? 0 : 14;
}

TEST(ManyNodes, SixtyFourGamesEndingTogetherLoseNoUpdate) {
  Installation folder;
  for (int i = 0; i < kNodes; ++i) WriteNode(folder, i + 1, "CALLER " + std::to_string(i));
  int ready[2];
  int gate[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> drivers;
  for (int i = 0; i < kNodes; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(gate[1]);
      _exit(DriveNode(folder, i, ready[1], gate[0]));
    }
    ASSERT_GT(pid, 0);
    drivers.push_back(pid);
  }
  close(ready[1]);
  close(gate[0]);
  // Every game stands one Enter from its end (a driver that failed early closes its end).
  int waiting = 0;
  for (char r; waiting < kNodes && read(ready[0], &r, 1) == 1;) ++waiting;
  close(ready[0]);
  EXPECT_EQ(waiting, kNodes);
  close(gate[1]);
  for (int i = 0; i < kNodes; ++i) {
    int status = 0;
    ASSERT_EQ(waitpid(drivers[static_cast<size_t>(i)], &status, 0), drivers[static_cast<size_t>(i)]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "node " << i << " status " << status;
  }
  const std::vector<std::string> lines = SplitCrLf(ReadFile(folder.Path("VOLTARI.SCR")));
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0].substr(0, 16), " 1,-1, 0, 0, 12,");
  for (int p = 1; p <= 12; ++p) {
    const std::string& entry = lines[static_cast<size_t>(6 + p)];
    EXPECT_EQ(entry.rfind(std::to_string(7 + p) + ",CALLER " + std::to_string(p - 1) + ",", 0), 0u)
        << "position " << p << ": " << entry;
  }
  EXPECT_EQ(ReadFile(folder.Path("BRISTOK.ERR")), "");
}

}  // namespace
