// The sysop's side of the door: the local terminal drawn and its keyboard read, or neither.
#pragma once

// Draws the screen on the terminal and reads its keys when stdin and stdout are terminals and
// the line is not on them; otherwise the screen is only kept.
void LocalSideOpen(bool lineUsesStdio);
// Gives the terminal back (screen, attributes, cursor, termios). Safe to call more than once.
void LocalSideClose();
