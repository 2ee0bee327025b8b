// The one place the local screen reaches its views: the renderer on the sysop's terminal and
// the watchers. The screen model only keeps cells; the door presents them where it stops, at
// the time slice, before a pause, at the end of each send and on the way out.
#pragma once
#include <cstdint>

// Shows what changed on the sysop's terminal and to the watchers; a watcher gets at most one
// frame per 20 ms, and one held back goes out at a later present (the time slice waits for it).
void PresentViews();
// Shows what changed on both views now, a frame held back by the watchers' rate included.
void PresentNow();
// Presents now, then waits until the BIOS tick count has changed `ticks` times.
void PresentAndWait(int32_t ticks);
// Sounds a tone: the bell on the sysop's terminal, then the pause the tone would have taken.
void Tone(int hz, int ticks);
