// The time-slice release, the process's one event loop: an idle door waits in poll on the
// line, the local keyboard and the watchers instead of spinning.
#pragma once

// Gives the processor away: presents the screen, then waits in poll on the line and the local
// keyboard until bytes come, never past the next change of the clock's second (nor past a
// deadline set with SetWakeDeadline); the first call after a key returns at once.
void ReleaseTimeSlice();
// Ends the next wait of ReleaseTimeSlice within `ms` milliseconds at the latest: a timer of
// the caller's falls due then. Holds for that one wait only.
void WakeWithin(int ms);
// Marks that a key was just read, so the next empty poll does not wait.
void NoteKeyActivity();
// Makes every wait end by `at` (seconds on CLOCK_MONOTONIC), when the caller's unfinished key
// sequence is to be given up; -1 for none.
void SetWakeDeadline(double at);

// [SECTION] Reset
// Returns the waiting and viewing library to its start: no key noted, no deadline or bound,
// the benchmark setting to be read again, no notices held, and the node's watch socket closed.
void PlatformWaitReset();
