// What the door services keep from one call to the next, beside the session record: the key
// reader's unfinished key, the watch on the caller's window, the configuration file the
// start-up leaves open, the pager's test knob; and the one routine that resets them all.
#pragma once
#include <cstdint>

#include "platform/files.h"
#include "platform/keyboard.h"

// The key reader between two polls (door/keys).
struct KeyReaderState {
  // The caller's bytes of a key still arriving (an escape sequence read in part).
  CallerKeys callerKeys;
  double callerKeySince = -1;  // monotonic seconds when the last byte of that unfinished key came
  bool keyPressed = false;     // the last DoorGetKey read a key, whether or not it gives a character
};

// The caller's window as the key poll last saw it (door/window).
struct WindowWatch {
  bool started = false;  // the counts below were taken (and the resize recorder installed)
  unsigned signals = 0;  // SIGWINCH seen so far
  uint32_t reports = 0;  // NAWS reports seen so far
  int rows = 0;          // the size last known (0: none told yet)
  int cols = 0;
  bool pending = false;  // a change waits for the window to settle
  double changedAt = 0;
};

struct DoorServices {
  KeyReaderState keys;
  WindowWatch window;
  // The door configuration file stays open from DoorStart until the game closes it
  // (DoorCloseConfig).
  TextReader configFile;
  // Tests only: seconds the test clock moves per line the pager indexes (PagerSetTestLineCost).
  double pagerTestLineCost = 0;
};

// The door services' state.
extern DoorServices services;

// Returns the door services to their start: no key half read, the window not yet watched, the
// configuration file closed, the pager's test knob off. Resets no other library.
void DoorServicesReset();
