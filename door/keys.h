// Key input from both keyboards, with the door's housekeeping on every poll.
#pragma once
#include <string>

// One key ("" when none waits), upper-cased by default; ends the door on a sysop exit key,
// lost carrier, time up or inactivity.
std::string DoorGetKey();
// Whether the last DoorGetKey read a key pressed, even one that gives no character (a function
// key, Insert): "press any key" ends on any of them.
bool DoorKeyPressed();
// Discards keys typed ahead.
void DoorFlushKeys();
