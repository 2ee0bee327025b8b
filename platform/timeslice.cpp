// The time-slice release: an idle door waits in poll on the line and the local keyboard, so
// it sleeps instead of spinning while a key still wakes it at once.
#include "platform/timeslice.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <poll.h>

#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/env.h"
#include "platform/keyboard.h"
#include "platform/present.h"
#include "platform/viewers.h"
#include "platform/wait_parts.h"
#include "util/monotonic.h"

namespace {

// The longest wait. The change of the clock's second cuts it short, so an idle door wakes once
// a second (a shorter cap would add a wake-up of its own each second, which hundreds of nodes pay).
constexpr int kMaxWaitMs = 1000;

bool afterKey = false;
double wakeDeadline = -1;

// A benchmark setting (VOLTARI_BENCH_SPIN=1) turns the wait off, so a benchmark can compare the
// door against a spinning poll. Read at the first release, the first wait for a key (the
// environment does not change later), never again on the hot path.
enum class Spin : uint8_t { Unread, Wait, Spin };
Spin spin = Spin::Unread;

int wakeWithinMs = -1;  // the next wait's bound set by WakeWithin, -1 for none

// Milliseconds until the clock's rounded second next changes (at the half second), so the
// time checks see every second.
int MsToNextSecond() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const long half = 500000000L;
  const long left = ts.tv_nsec < half ? half - ts.tv_nsec : 3 * half - ts.tv_nsec;
  return static_cast<int>(left / 1000000) + 1;
}

// Milliseconds until the wake deadline (rounded up, so the wait never ends before it), -1 when
// none is set.
int MsToDeadline() {
  if (wakeDeadline < 0) return -1;
  const double left = wakeDeadline - RealMonotonicSeconds();
  return left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
}

}  // namespace

void NoteKeyActivity() { afterKey = true; }

void WakeWithin(int ms) { wakeWithinMs = wakeWithinMs < 0 ? std::max(ms, 0) : std::min(wakeWithinMs, std::max(ms, 0)); }

void SetWakeDeadline(double at) { wakeDeadline = at; }

void ReleaseTimeSlice() {
  PresentViews();
  const int wakeWithin = wakeWithinMs;
  wakeWithinMs = -1;
  if (spin == Spin::Unread) spin = EnvValue(kEnvBenchSpin) == "1" ? Spin::Spin : Spin::Wait;
  if (spin == Spin::Spin) {
    // A spinning poll waits for nothing, so it reads the line and the terminal on every call.
    ComLookAgain();
    KeyboardLookAgain();
    return;
  }
  if (LocalKeyPending() || ComBuffered()) return;
  const bool justAfterKey = afterKey;
  afterKey = false;
  // A key wakes the wait at once, so it waits up to the next change of the second: no back-off
  // ladder of short waits, each a system call that finds nothing.
  int wait = ClockIsTest() ? 0 : std::min(kMaxWaitMs, MsToNextSecond());
  // A timer of the caller's due before the second changes would otherwise be seen late.
  if (wakeWithin >= 0) wait = std::min(wait, wakeWithin);
  const int escWait = LocalKeyTimeoutMs();
  if (escWait >= 0) wait = std::min(wait, escWait);
  const int deadlineWait = MsToDeadline();
  if (deadlineWait >= 0) wait = std::min(wait, deadlineWait);
  const int frameWait = WatchWaitMs();
  if (frameWait >= 0) wait = std::min(wait, frameWait);
  // The poll right after a key does not wait: it tells nothing that the next key poll would not
  // (the key poll reads no line that its wait has not seen ready), unless a watcher's frame or a
  // key sequence is due.
  if (justAfterKey && !ClockIsTest() && frameWait != 0 && escWait != 0 && deadlineWait != 0 && wakeWithin != 0) return;

  pollfd fds[2 + kWatchPollMax];
  nfds_t n = 0;
  const int lineFd = ComWaitFd();
  const int keyFd = KeyboardFd();
  if (lineFd >= 0) fds[n++] = pollfd{lineFd, POLLIN, 0};
  if (keyFd >= 0 && keyFd != lineFd) fds[n++] = pollfd{keyFd, POLLIN, 0};
  const nfds_t watchFirst = n;
  n += static_cast<nfds_t>(WatchPollFds(fds + n, kWatchPollMax));
  if (n == 0) {
    if (wait > 0) {
      timespec pause{wait / 1000, (wait % 1000) * 1000000L};
      nanosleep(&pause, nullptr);
    }
    return;
  }
  const int ready = poll(fds, n, wait);
  if (ready < 0) {
    // Interrupted: nothing is known about the line, so the next key poll reads it.
    ComLookAgain();
    KeyboardLookAgain();
    return;
  }
  // A wait that ran its whole time saw the line quiet up to its end: the read that the next
  // key poll would make right after it can only fail. A check without a wait proves nothing
  // about the moment after, so a key typed then is read at once.
  if (ready == 0 && wait > 0 && lineFd >= 0) ComNoteQuiet();
  if (ready == 0 && wait > 0 && keyFd >= 0) KeyboardNoteQuiet();
  if (ready == 0) return;
  WatchPollDone(fds + watchFirst, static_cast<int>(n - watchFirst));
  for (nfds_t i = 0; i < n; ++i) {
    const short bad = fds[i].revents & (POLLHUP | POLLERR | POLLNVAL);
    // A hang-up with bytes still to read is left to the reads: they take the last keys and
    // then see the end of the file.
    const bool lineGone =
        (fds[i].revents & (POLLERR | POLLNVAL)) || ((fds[i].revents & POLLHUP) && !(fds[i].revents & POLLIN));
    if (fds[i].fd == lineFd && fds[i].revents != 0) ComNoteReady();
    if (fds[i].fd == keyFd && fds[i].revents != 0) KeyboardNoteReady();
    if (lineGone && fds[i].fd == lineFd) ComNoteHangup();
    if (bad && fds[i].fd == keyFd) KeyboardLost();
  }
}

void PlatformWaitReset() {
  afterKey = false;
  wakeDeadline = -1;
  wakeWithinMs = -1;
  spin = Spin::Unread;
  LocalSideResetState();
  ViewersResetState();
  // present keeps no state of its own.
}
