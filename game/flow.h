// The game flow: the program's entry, the play loop and its key handling.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "game/flowstate.h"

// Directions for MoveCursor.
enum class CursorMove { Up, Down, Left, Right };

// The whole session of the game (called under the error trap by the program's entry).
void GameMain();
// Sets the identity fields of the door session (title, version, base name, credits).
void SetGameIdentity();
// The door's start-up followed by the game's own (its scores).
void GameStart();
// Everything after the door's start-up: credits name, title screen, instructions, the games.
void GameSession();
// The BBS name as the credits box holds it: padded to 28, cut to 28, trailing blanks removed.
std::string CreditNameFor(std::string_view bbsName);
// Sets up and draws a new board, then plays until no jump is left.
void PlayOneGame();
// The end of a game: final counters, the score, the play-again question (ends the door on "N").
void EndOfGame();
// Puts the board back on screen after an invalid choice (removes the blinking mark).
void CancelSelection();
// Places the cursor and reads keys until Enter; returns the grid row and column under it.
void ChooseHole(int16_t& gridRow, int16_t& gridCol);
// Moves the selection cursor one hole when the board allows it.
void MoveCursor(CursorMove direction);
// The quit question.
void AskQuit();
// Shows the help file.
void ShowHelp();
