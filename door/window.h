// The caller's window: a change of its size (SIGWINCH on a terminal line, NAWS on a telnet
// one) draws the caller's screen again, once the window has stopped changing.
#pragma once

// Called on every key poll: notes a change of the caller's window and, once it has kept its
// new size a moment, draws the screen again (DoorRepaint). Reads no key.
void DoorWatchWindow();
