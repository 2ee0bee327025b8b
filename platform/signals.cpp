// Signal handlers: the hang-up recorder and the break guard. The handlers only store a flag.
#include "platform/signals.h"

#include <csignal>

namespace {

volatile sig_atomic_t hangupSeen = 0;
volatile sig_atomic_t breakSeen = 0;
volatile sig_atomic_t resizeSeen = 0;
bool hangupInstalled = false;
bool resizeInstalled = false;

bool breakInstalled = false;
struct sigaction savedInt {};
struct sigaction savedQuit {};

void OnHangup(int) { hangupSeen = 1; }
void OnBreak(int) { breakSeen = 1; }
// A counter, not a flag: the caller's line and the sysop's terminal each compare it with the
// count they last saw. Only this handler stores to it.
void OnResize(int) { resizeSeen = resizeSeen + 1; }

void Install(int sig, void (*handler)(int), struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait in poll wakes up and sees the flag
  sigaction(sig, &sa, old);
}

}  // namespace

void InstallHangupHandlers() {
  if (hangupInstalled) return;
  Install(SIGHUP, OnHangup, nullptr);
  Install(SIGTERM, OnHangup, nullptr);
  Install(SIGPIPE, SIG_IGN, nullptr);
  hangupInstalled = true;
}

bool HangupSignalled() { return hangupSeen != 0; }

void InstallBreakGuard() {
  if (breakInstalled) return;
  Install(SIGINT, OnBreak, &savedInt);
  Install(SIGQUIT, OnBreak, &savedQuit);
  breakInstalled = true;
}

void RemoveBreakGuard() {
  if (!breakInstalled) return;
  sigaction(SIGQUIT, &savedQuit, nullptr);
  sigaction(SIGINT, &savedInt, nullptr);
  breakInstalled = false;
}

void InstallResizeRecorder() {
  if (resizeInstalled) return;
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // reads and writes go on; a wait in poll still wakes up
  resizeInstalled = sigaction(SIGWINCH, &sa, nullptr) == 0;
}

unsigned ResizeSignals() { return static_cast<unsigned>(resizeSeen); }
