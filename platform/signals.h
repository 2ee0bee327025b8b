// Signals: SIGHUP and SIGTERM end the session as a hang-up does, SIGPIPE is ignored so a closed
// peer shows as a failed write, and the break guard keeps SIGINT and SIGQUIT from ending the door.
#pragma once

// Installs the SIGHUP/SIGTERM recorder and ignores SIGPIPE (once; later calls do nothing).
void InstallHangupHandlers();
// Whether SIGHUP or SIGTERM arrived (the BBS hung up or asked the door to end).
bool HangupSignalled();
// Records and ignores SIGINT and SIGQUIT (once; a second call does nothing).
void InstallBreakGuard();
// Puts back the SIGINT and SIGQUIT handlers found by InstallBreakGuard.
void RemoveBreakGuard();
// Counts SIGWINCH from now on (once; later calls do nothing): a terminal the door draws on was
// resized.
void InstallResizeRecorder();
// How many SIGWINCH have come since InstallResizeRecorder.
unsigned ResizeSignals();
