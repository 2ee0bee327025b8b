// Key input from both keyboards, with the door's housekeeping on every poll.
#pragma once
#include <string>

// One key ("" when none waits), upper-cased by default; ends the door on a sysop exit key,
// lost carrier, time up or inactivity.
std::string DoorGetKey();
// Discards keys typed ahead.
void DoorFlushKeys();
