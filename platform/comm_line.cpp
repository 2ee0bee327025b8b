// The core of the line that the picker and the kinds share: the one line record, the receive
// ring, and the send that never waits without end.
#include "platform/comm_line.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "platform/signals.h"
#include "util/monotonic.h"

namespace {

// How long one wait for a line that takes no bytes lasts before the send checks again (ms).
constexpr int kSendPollMs = 100;

Line line;

}  // namespace

Line& ComLine() { return line; }

void ComMarkLost() { line.carrierLost = true; }

void ComMarkGone() {
  line.carrierLost = true;
  line.gone = true;
}

bool ComLineCarrierLost() {
  if (line.kind == LineKind::None) return false;
  if (!line.carrierLost && HangupSignalled()) ComMarkLost();
  if (!line.carrierLost && !line.ops->carrier()) ComMarkLost();
  return line.carrierLost;
}

void ComStoreReceived(const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n && line.count < kReceiveSize; ++i) {
    line.ring[(line.head + line.count) % kReceiveSize] = bytes[i];
    ++line.count;
  }
}

void ComSendRaw(std::string_view s) {
  size_t off = 0;
  double lastProgress = RealMonotonicSeconds();
  while (off < s.size()) {
    const ssize_t n = write(line.outFd, s.data() + off, s.size() - off);
    if (n > 0) {
      off += static_cast<size_t>(n);
      lastProgress = RealMonotonicSeconds();
      line.stalled = false;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      ComMarkGone();
      return;
    }
    if (line.watch >= 1 && ComLineCarrierLost()) return;
    // A line that already failed to take a send for the whole timeout is dead: the modem
    // commands sent after it (which ignore carrier) must not wait the timeout again each.
    if (line.stalled) return;
    const double waited = RealMonotonicSeconds() - lastProgress;
    if (waited >= line.sendTimeout) {
      line.stalled = true;
      ComMarkGone();
      return;
    }
    int ms = static_cast<int>((line.sendTimeout - waited) * 1000) + 1;
    if (ms > kSendPollMs) ms = kSendPollMs;
    pollfd p{line.outFd, POLLOUT, 0};
    if (poll(&p, 1, ms) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      ComMarkGone();
      return;
    }
  }
}
