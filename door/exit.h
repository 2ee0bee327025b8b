// Session end and the modem hang-up.
//
// Output, the time check and this exit are the door library's core, the one place that
// re-enters itself and ends the process. Every send, colour change, cursor move and clear runs
// the time check; the check prints its low-time warning through the same output and ends the
// door at time-up; DoorExit prints the closing screen through that output too. It follows:
// - DoorSend is re-entered only through the time check (a warning) and DoorExit, both after it
//   has finished with its line buffers, so the buffers are shared by all its calls.
// - The check records the minute it warns for before it prints, so the output that runs it
//   again does not warn twice. A minute crossed during the closing screen warns there too.
// - DoorExit entered again from its own output ends the process there, and the outer exit
//   never resumes: a carrier lost during the closing screen takes the carrier-loss path; the
//   time running out shows the time-up text and a closing screen of its own.
// - Once the time-up text has been shown, no later minute starts the end again (a negative
//   allowance crosses one in the time-up pause; a slow line may take a minute over a closing
//   screen), or a closing screen could restart without end.
// The libraries above end the door only through the routines below.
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
