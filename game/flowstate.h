// The game flow's record, shared by the flow and the game screen, and the game's one reset.
#pragma once
#include <cstdint>
#include <string>

// A hole chosen by the player or remembered as the selected peg.
struct HoleChoice {
  int16_t screenRow = 0;
  int16_t screenCol = 0;
  int16_t gridRow = 0;
  int16_t gridCol = 0;
  int16_t hole = 0;
};

// The game flow's globals.
struct GameFlow {
  int16_t boardCursorRow = 11;
  int16_t boardCursorCol = 21;
  std::string pegChar = "o";
  std::string holeChar = " ";
  std::string creditBbsName;
  int16_t lastMinutesShown = 0;
  HoleChoice source;
  HoleChoice target;
  bool pegPicked = false;  // the source is picked and waits for its target
  std::string plainShown;  // the plain-text board last sent (a caller without ANSI)
};

// The flow state.
extern GameFlow flow;

// Puts all of the game library's state (the flow record and the board) back to its start
// values (a new process's).
void GameReset();
