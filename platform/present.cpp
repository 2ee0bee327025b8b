// Presents the local screen to its views: the bell and the changed cells to the renderer, the
// frame to the watchers.
#include "platform/present.h"

#include "platform/clock.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "platform/viewers.h"

void PresentViews() {
  WatchFlush();
  if (ScreenTakeBell()) RenderBell();
  RenderFlush();
}

void PresentNow() {
  WatchFlushNow();
  if (ScreenTakeBell()) RenderBell();
  RenderFlush();
}

void PresentAndWait(int32_t ticks) {
  if (ticks <= 0) return;
  PresentNow();
  WaitTicks(ticks);
}

void Tone(int, int ticks) {
  ScreenRingBell();
  PresentNow();
  WaitTicks(ticks);
}
