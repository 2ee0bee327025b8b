// Signals: SIGHUP and SIGTERM end the session as a hang-up does, SIGPIPE and SIGXFSZ are ignored
// so a closed peer or a file-size limit shows as a failed write, the break guard keeps SIGINT
// and SIGQUIT from ending the door, and any other fatal signal gives the terminal back first.
#pragma once

// Installs the SIGHUP/SIGTERM recorder and ignores SIGPIPE and SIGXFSZ (once; later calls do
// nothing).
void InstallHangupHandlers();
// For every other signal that ends a process (SIGSEGV, SIGABRT, SIGUSR1, SIGXCPU, ...): runs
// `restore`, which must be async-signal-safe, then lets the signal do what it did before (the
// handler found, or its default). Once; later calls do nothing.
void InstallFatalSignalHandlers(void (*restore)());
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
