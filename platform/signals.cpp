// Signal handlers: the hang-up recorder and the break guard. The handlers only store a flag.
#include "platform/signals.h"

#include <csignal>

namespace {

volatile sig_atomic_t hangupSeen = 0;
volatile sig_atomic_t breakSeen = 0;
bool hangupInstalled = false;

bool breakInstalled = false;
struct sigaction savedInt {};
struct sigaction savedQuit {};

void OnHangup(int) { hangupSeen = 1; }
void OnBreak(int) { breakSeen = 1; }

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
