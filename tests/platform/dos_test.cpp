// DOS services: wildcard matching, the file probe, the break guard and the small services.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "platform/signals.h"
#include "platform/timeslice.h"
#include "testkit/test_support.h"
#include "util/rt_error.h"

namespace {

struct WildCase {
  const char* pattern;
  const char* name;
  int16_t want;
};

const WildCase kWildCases[] = {
    {"DORINFO?.DEF", "DORINFO1.DEF", -1},
    {"DORINFO?.DEF", "DORINFO2.DEF", -1},
    {"DORINFO?.DEF", "DORINFO.DEF", 0},
    {"DORINFO?.DEF", "DORINFO2.DEX", 0},
    {"DORINFO?.DEF", "dorinfo1.def", 0},
    {"DORINFO?.DEF", "DORINFO12.DEF", -1},  // the base is cut at 8 characters
    {"JUMPER??.DAT", "JUMPER12.DAT", -1},
    {"JUMPER??.DAT", "JUMPER1.DAT", 0},
    {"DOOR.SYS", "DOOR.SYS", -1},
    {"DOOR.SYS", "DOOR.SY", 0},
    {"*.SYS", "PCBOARD.SYS", -1},
    {"*.SYS", "CHAIN.TXT", 0},
    {"CHAIN.*", "CHAIN.TXT", -1},
    {"CHAIN.*", "CHAIN", -1},
    {"DOOR*", "DOOR.SYS", 0},
    {".SYS", "AUNTIE.SYS", -1},
    {"USERINFO.DAT", "USERINFO.DATA", -1},  // the extension is cut at 3
};

class Wildcard : public ::testing::TestWithParam<WildCase> {};

TEST_P(Wildcard, MatchesAsDosDoes) {
  const WildCase& c = GetParam();
  EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.want) << c.pattern << " vs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Wildcard, ::testing::ValuesIn(kWildCases));

TEST(FileProbe, FindsWhatOpensForReading) {
  TempDir dir;
  WriteFile(dir / "door.sys", "x");
  mkdir((dir / "Folder").c_str(), 0755);
  mkfifo((dir / "PIPE").c_str(), 0644);
  // A deep path of more than 79 characters still names its file.
  const std::string deep = dir.path + "/" + std::string(120, 'L');
  WriteFile(deep, "y");

  const struct {
    std::string name;
    int16_t want;
  } cases[] = {
      {dir / "door.sys", -1},
      {dir / "DOOR.SYS", -1},
      {"C:" + dir.path + "\\DOOR.SYS", -1},
      {dir / "MISSING.SYS", 0},
      {dir / "NOFOLDER/DOOR.SYS", 0},
      {dir / "Folder", 0},
      {dir / "PIPE", -1},  // must not hang waiting for a writer
      {"", 0},
      {deep, -1},
      {deep.substr(0, 79), 0},
      {dir.path + "/" + std::string(300, 'N'), 0},
      {(dir / "door.sys") + std::string(1, '\0') + "junk", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FileProbe(c.name), c.want) << c.name;
}

TEST(DosServices, SharingAndMultitaskerArePresent) {
  EXPECT_EQ(ShareInstalled(), -1);
  EXPECT_EQ(MultitaskerCheck(), -1);
}

// Seconds that `calls` releases of the time slice take, starting after a key.
double ReleaseSeconds(int calls) {
  NoteKeyActivity();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) ReleaseTimeSlice();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(DosServices, BenchmarkSettingTurnsTheTimeSliceWaitOff) {
  ClockUseReal();
  // Read by the first release of the time slice (start-up's), and again after the reset.
  // Waiting, 40 releases take well over ten seconds (the wait grows to a second); spinning,
  // they return at once.
  setenv("VOLTARI_BENCH_SPIN", "1", 1);
  PlatformWaitReset();
  EXPECT_LT(ReleaseSeconds(40), 2.0);
  unsetenv("VOLTARI_BENCH_SPIN");
  EXPECT_LT(ReleaseSeconds(40), 2.0) << "read once, not on every release";
  PlatformWaitReset();
  // 0, 1, 2, 4, ... 512 ms: cut short at most at one change of the second.
  EXPECT_GT(ReleaseSeconds(12), 0.1);
}

// A timer of the door's (a window settling) bounds the next wait: the grown waits would have it
// seen up to a second late.
TEST(DosServices, AWakeBoundCutsTheNextWaitShort) {
  ClockUseReal();
  NoteKeyActivity();
  const auto start = std::chrono::steady_clock::now();
  // Unbounded, these waits grow to a second each (40 of them well over ten seconds).
  for (int i = 0; i < 40; ++i) {
    WakeWithin(1);
    ReleaseTimeSlice();
  }
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
}

TEST(DosServices, ReverseText) {
  const struct {
    std::string in, out;
  } cases[] = {{"", ""}, {"a", "a"}, {"ab", "ba"}, {"abc", "cba"}, {"12:34", "43:21"}};
  for (auto c : cases) {
    std::string t = c.in;
    ReverseText(t);
    EXPECT_EQ(t, c.out);
  }
}

TEST(DosServices, CommandTailAndExitCode) {
  char a0[] = "voltari", a1[] = "DOOR.CFG", a2[] = "/L", a3[] = "NOCOLOR";
  char* argv[] = {a0, a1, a2, a3, nullptr};
  SetCommandLine(4, argv);
  EXPECT_EQ(CommandLine(), "DOOR.CFG /L NOCOLOR");
  SetCommandLine(1, argv);
  EXPECT_EQ(CommandLine(), "");
  SetExitCode(3);
  try {
    EndProcess();
  } catch (const DoorProcessEnd& e) {
    EXPECT_EQ(e.code, 3);
  }
  SetExitCode(0);
  setenv("DIRECTORY", "x y", 1);
  EXPECT_EQ(EnvValue("DIRECTORY"), "x y");
  unsetenv("DIRECTORY");
  EXPECT_EQ(EnvValue("DIRECTORY"), "");
  setenv("COM12", "/dev/ttyUSB3", 1);
  EXPECT_EQ(EnvValue("COM12"), "/dev/ttyUSB3");
  unsetenv("COM12");
}

// A variable read past the list would be one the manual page does not know of.
TEST(Environment, OnlyListedNamesAreRead) {
  setenv("VOLTARI_TEST_VAR", "x", 1);
  for (const char* name : {"VOLTARI_TEST_VAR", "COM", "COMX", "COM1A", "lib"}) {
    SCOPED_TRACE(name);
    try {
      EnvValue(name);
      ADD_FAILURE() << "read";
    } catch (const DoorRuntimeError& e) {
      EXPECT_EQ(e.code, kErrInternal);
    }
  }
  unsetenv("VOLTARI_TEST_VAR");
}

TEST(BreakGuard, CtrlCDoesNotEndTheDoorAndTheOldHandlerComesBack) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  InstallBreakGuard();
  InstallBreakGuard();
  raise(SIGINT);
  raise(SIGQUIT);
  RemoveBreakGuard();
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  RemoveBreakGuard();
}

// Writes 48 kB of stack below the caller, as start-up's folder and file reads do, and returns
// the address of the deepest byte it wrote.
[[gnu::noinline]] uintptr_t DirtyStackBelow() {
  volatile char deep[48 * 1024];
  for (size_t i = 0; i < sizeof deep; i += 512) deep[i] = 1;
  return reinterpret_cast<uintptr_t>(&deep[0]);
}

bool Resident(uintptr_t address) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char in = 0;
  if (mincore(reinterpret_cast<void*>(address & ~(page - 1)), page, &in) != 0) return false;
  return (in & 1) != 0;
}

// [[gnu::noinline]] keeps the caller's frame (and its bytes) above the release.
[[gnu::noinline]] void ReleaseFrom(const char* callerBytes, bool& intact) {
  ReleaseFreedMemory();
  intact = std::all_of(callerBytes, callerBytes + 256, [](char c) { return c == 'v'; });
}

TEST(ReleaseFreedMemory, HandsBackTheStackBelowAndKeepsTheFramesAbove) {
  char mine[256];
  std::memset(mine, 'v', sizeof mine);
  const uintptr_t deepest = DirtyStackBelow();
  // A sanitizer may keep frames elsewhere; the check is about the thread's own stack.
  if (deepest > reinterpret_cast<uintptr_t>(mine) || reinterpret_cast<uintptr_t>(mine) - deepest > (1 << 20))
    GTEST_SKIP() << "the frames are not on the thread's stack in this build";
  ASSERT_TRUE(Resident(deepest));
  bool intact = false;
  ReleaseFrom(mine, intact);
  EXPECT_FALSE(Resident(deepest));
  EXPECT_TRUE(intact);
  EXPECT_TRUE(std::all_of(mine, mine + sizeof mine, [](char c) { return c == 'v'; }));
}

}  // namespace
