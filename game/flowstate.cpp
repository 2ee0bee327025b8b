// The game flow's record and the game's reset: its only mutable state is this record and the
// board, game/ holding no other file-scope variable.
#include "game/flowstate.h"

#include "game/board.h"

GameFlow flow;

void GameReset() {
  flow = GameFlow{};
  game = GameBoard{};
}
