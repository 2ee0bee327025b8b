// The caller's window. A window dragged by its edge reports a size dozens of times a second;
// the screen is drawn again once, when the reports have stopped for a moment.
#include "door/window.h"

#include <cmath>

#include "door/output.h"
#include "door/services.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/signals.h"
#include "platform/timeslice.h"
#include "util/monotonic.h"

namespace {

// How long the window must keep its size before the screen is drawn again.
constexpr double kSettleSeconds = 0.2;

}  // namespace

void DoorWatchWindow() {
  WindowWatch& watch = services.window;
  if (door.comPort == 0 || door.ansiEnabled == 0) return;
  if (!watch.started) {
    watch.started = true;
    // SIGWINCH tells a terminal line's changes; a socket's come as telnet reports, if at all.
    if (ComIsTerminal()) InstallResizeRecorder();
    watch.signals = ResizeSignals();
    watch.reports = ComWindowReports();
    if (!ComWindowSize(watch.rows, watch.cols)) watch.rows = watch.cols = 0;
  }
  const unsigned signals = ResizeSignals();
  const uint32_t reports = ComWindowReports();
  if (signals != watch.signals || reports != watch.reports) {
    watch.signals = signals;
    watch.reports = reports;
    int rows = 0;
    int cols = 0;
    // A SIGWINCH may be the sysop's terminal's (the renderer draws that one again): only a
    // size the line itself tells counts. The first size a telnet caller reports is no change.
    if (ComWindowSize(rows, cols) && (rows != watch.rows || cols != watch.cols)) {
      const bool first = watch.rows == 0;
      watch.rows = rows;
      watch.cols = cols;
      if (!first) {
        watch.pending = true;
        watch.changedAt = RealMonotonicSeconds();
        // The waits between key polls start small again, so the settled window is seen soon.
        NoteKeyActivity();
      }
    }
  }
  if (!watch.pending) return;
  const double left = watch.changedAt + kSettleSeconds - RealMonotonicSeconds();
  if (left > 0) {
    // The waits between key polls have grown again by the time the window settles: the poll
    // that draws it must not be one of them (it would come up to a second late).
    WakeWithin(static_cast<int>(std::ceil(left * 1000)));
    return;
  }
  watch.pending = false;
  DoorRepaint();
}
