// A door session on a real line for the output, input and time-keeping tests: a fresh
// session with the test library text, the caller on a socketpair, the clock at 12:00:00 and
// the caller's hour just begun.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testkit/test_support.h"

class DoorLineTest : public ::testing::Test {
 protected:
  void SetUp() override { FreshLine(); }
  void TearDown() override;

  // The start of every test, and of every case of a table: the old line closed, a fresh
  // session (FreshSession) and a new line. A fixture that starts its cases further overrides
  // it and calls this one first.
  virtual void FreshLine();

  // Everything the caller has received since the last call.
  std::string Received();
  // The characters of screen row `row`, trailing blanks removed.
  static std::string Row(int row);

  TempDir dir;
  std::unique_ptr<CallerLine> line;
};
