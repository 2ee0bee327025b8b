// Signal handlers: the hang-up recorder and the break guard. The handlers only store a flag.
#include "platform/os_parts.h"
#include "platform/signals.h"

#include <csignal>
#include <cstddef>
#include <iterator>

namespace {

volatile sig_atomic_t hangupSeen = 0;
volatile sig_atomic_t breakSeen = 0;
volatile sig_atomic_t resizeSeen = 0;
// An installed handler stays for the process, so these survive the reset on purpose (the
// handlers themselves are not taken away; the break guard goes with RemoveBreakGuard).
bool hangupInstalled = false;
bool resizeInstalled = false;

bool breakInstalled = false;
struct sigaction savedInt {};
struct sigaction savedQuit {};

// The signals that end a process and that the door does not handle otherwise.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT, SIGTRAP, SIGSYS,
                                 SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGSTKFLT};
struct sigaction fatalFound[std::size(kFatalSignals)]{};
// The fatal handlers and what they give back survive the reset on purpose, as above.
void (*volatile fatalRestore)() = nullptr;
bool fatalInstalled = false;
// A stack for the handler, for the signal a stack overflow raises; untouched until then.
alignas(16) char fatalStack[16384];

void OnHangup(int) { hangupSeen = 1; }

// Gives the terminal back, then puts the handler found back and raises the signal again: the
// process ends as it would have (a core, the status its parent sees), or a sanitizer reports.
// A fault re-raises itself on return, when the faulting instruction runs again.
void OnFatal(int sig) {
  void (*restore)() = fatalRestore;
  fatalRestore = nullptr;
  if (restore != nullptr) restore();
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == sig) sigaction(sig, &fatalFound[i], nullptr);
  }
  raise(sig);
}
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
  // A file over RLIMIT_FSIZE is then a write that fails (EFBIG), logged as a full disk, instead
  // of a door killed with nothing logged and the terminal left raw.
  Install(SIGXFSZ, SIG_IGN, nullptr);
  hangupInstalled = true;
}

void InstallFatalSignalHandlers(void (*restore)()) {
  if (fatalInstalled) return;
  fatalRestore = restore;
  // Only where no one set up a stack for signals already (a sanitizer does).
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t own{};
    own.ss_sp = fatalStack;
    own.ss_size = sizeof fatalStack;
    sigaltstack(&own, nullptr);
  }
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], nullptr, &fatalFound[i]);
    // A signal the door was started with ignored stays ignored.
    if (fatalFound[i].sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = OnFatal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigaction(kFatalSignals[i], &sa, nullptr);
  }
  fatalInstalled = true;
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

void SignalsResetState() {
  // The handlers stay installed (the process keeps them; each Install call is once-only):
  // only what they recorded is forgotten.
  hangupSeen = 0;
  breakSeen = 0;
  resizeSeen = 0;
}
