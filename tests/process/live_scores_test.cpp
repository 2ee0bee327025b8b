// Two doors on one score file: a result that node 2 records while node 1's caller plays shows on
// node 1's next score screen, which reads the file as it is now.
#include <gtest/gtest.h>

#include <string>

#include "door_process.h"

namespace {

TEST(LiveScores, TheNextScoreScreenShowsWhatAnotherNodeRecorded) {
  Installation folder;
  WriteDoorSys(folder, "FIRST WATCHER");
  Node first;
  first.Start(folder, Remote());
  ASSERT_TRUE(first.Answer("instructions", 'N') && first.WaitForText("for scores")) << first.Text();
  size_t mark = first.Text().size();
  first.Type("S");
  ASSERT_TRUE(first.WaitForText("H A L L", 10, mark)) << first.Text();
  ASSERT_TRUE(first.WaitForText("to continue", 10, mark)) << first.Text();
  EXPECT_EQ(first.Text().find("SECOND RECORDER", mark), std::string::npos);
  first.Type(" ");
  ASSERT_TRUE(first.WaitForText("for scores", 10, mark)) << first.Text();

  WriteDoorSys(folder, "SECOND RECORDER");
  {
    Node second;
    second.Start(folder, Remote());
    ASSERT_TRUE(second.Answer("instructions", 'N') && second.WaitForText("for scores")) << second.Text();
    second.TypeSlowly(ShortGameKeys());
    ASSERT_TRUE(second.WaitForText("No more jumps")) << second.Text();
    ASSERT_TRUE(second.Answer("see the scores", 'N') && second.Answer("play again", 'N')) << second.Text();
    EXPECT_EQ(second.WaitExit(30), 0);
  }

  mark = first.Text().size();
  first.Type("S");
  ASSERT_TRUE(first.WaitForText("H A L L", 10, mark)) << first.Text();
  EXPECT_TRUE(first.WaitForText("SECOND RECORDER", 10, mark)) << first.Text().substr(mark);
}

}  // namespace
