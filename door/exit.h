// Session end and the modem hang-up.
#pragma once
#include <string_view>

// Ends the door: goodbye on both screens (or "Carrier Lost!" and a hang-up), line closed,
// screen and signals restored, exit code 0. Never returns.
[[noreturn]] void DoorExit();
// Whether the session has lost its caller: the carrier gone on a remote line, or SIGHUP or
// SIGTERM in a local session (the sysop's terminal closed, the machine going down).
bool DoorCallerGone();
// Drops DTR and, on a serial device that has not reported its own end, sends the modem's
// escape and off-hook commands two seconds apart (nothing in local mode).
void DoorHangUp();
// Ends the process at once with the line closed and the terminal and signals restored
// (the last resort of a failure while the trap is busy).
[[noreturn]] void DoorEmergencyEnd();
// The one teardown every way out ends in: the screen shown to the sysop and the watchers as
// it stands, the line closed, the break keys, the text window, the watchers and the terminal
// given back, exit code 0. `clearScreen` blanks the local screen after it was last shown.
[[noreturn]] void DoorTeardown(bool clearScreen);
