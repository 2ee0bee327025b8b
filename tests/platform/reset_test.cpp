// Each library's reset: state a first session leaves behind is gone after it, so a second
// session in the same process starts as the first did.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ansi.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/lock.h"
#include "platform/os.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/timeslice.h"
#include "platform/viewers.h"
#include "testkit/test_support.h"
#include "util/rt_error.h"

namespace {

TEST(LibraryReset, UtilForgetsTheLastCause) {
  try {
    RaiseErrorFor(kErrInternal, 1, "BRISTOK.TXT: gone");
  } catch (const DoorRuntimeError&) {
  }
  ASSERT_EQ(ErrorCause(), "BRISTOK.TXT: gone");
  UtilReset();
  EXPECT_EQ(ErrorCause(), "");
}

TEST(LibraryReset, OsPutsTheClockExitCodeCommandTailLockWaitAndSignalsBack) {
  const double startWait = FileLockWait();
  ClockSetTest(3600);
  SetExitCode(7);
  char door[] = "voltari", word[] = "LOCAL";
  char* argv[] = {door, word};
  SetCommandLine(2, argv);
  FileLockSetWait(99);
  InstallHangupHandlers();
  InstallResizeRecorder();
  raise(SIGHUP);
  raise(SIGWINCH);
  ASSERT_TRUE(ClockIsTest());
  ASSERT_TRUE(HangupSignalled());
  ASSERT_GT(ResizeSignals(), 0u);

  PlatformOsReset();
  EXPECT_FALSE(ClockIsTest());
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_EQ(CommandLine(), "");
  EXPECT_EQ(FileLockWait(), startWait);
  EXPECT_FALSE(HangupSignalled());
  EXPECT_EQ(ResizeSignals(), 0u);
}

TEST(LibraryReset, TextDropsQueuedLocalKeys) {
  LocalKeyPush("a");
  ASSERT_TRUE(LocalKeyPending());
  PlatformTextReset();
  EXPECT_FALSE(LocalKeyPending());
  EXPECT_EQ(KeyboardFd(), -1);
}

TEST(LibraryReset, ScreenBlanksTheModelAndLeavesNoSequenceHalfRead) {
  ConsoleWrite("\x1b[44mX\x1b[3");  // a colour, a glyph, and a sequence cut short
  ScreenSetWindow(2, 10);
  PlatformScreenReset();
  EXPECT_EQ(ScreenCellAt(1, 1).ch, ' ');
  EXPECT_EQ(ScreenAttr(), 7);
  EXPECT_FALSE(RenderAttached());
  // Had the driver kept its half sequence, "1m" would end it instead of showing.
  ConsoleWrite("1m");
  EXPECT_EQ(ScreenRowText(1).substr(0, 2), "1m");
  PlatformScreenReset();
}

TEST(LibraryReset, LineClosesAndForgetsWhatItReceived) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ComOpenDescriptors(pair[0], pair[0], LineKind::Handed);
  ComSetCarrierWatch(0);
  ASSERT_EQ(write(pair[1], "k", 1), 1);
  ASSERT_EQ(ComWaitChar(5000) >= 0, true);
  ASSERT_TRUE(ComBuffered());

  PlatformLineReset();
  EXPECT_EQ(ComLineKind(), LineKind::None);
  EXPECT_FALSE(ComBuffered());
  EXPECT_EQ(ComCarrierLost(), 0);
  // The line owned its descriptor and closed it: the peer sees the end.
  char b;
  EXPECT_EQ(read(pair[1], &b, 1), 0);
  close(pair[1]);
}

TEST(LibraryReset, WaitTakesTheNodesWatchSocketAway) {
  TempDir dir;
  const std::string folder = dir / "watch";
  ASSERT_EQ(WatchOpen(folder, 3), WatchOpenResult::Published);
  WatchSetCaller("Ann");
  ASSERT_EQ(WatchOwnName(), "3");
  PlatformWaitReset();
  struct stat st {};
  EXPECT_NE(stat((folder + "/node3.sock").c_str(), &st), 0) << "the socket goes with the reset";
  EXPECT_EQ(WatchOwnName(), "");
  // The next session offers its screen afresh under the same name.
  EXPECT_EQ(WatchOpen(folder, 3), WatchOpenResult::Published);
  EXPECT_EQ(WatchOwnName(), "3");
  PlatformWaitReset();
}

}  // namespace
