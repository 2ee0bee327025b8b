// Time-left accounting, the local status line, the idle time-out, pauses and the clock.
#pragma once
#include <cstdint>

// The time check: updates timeLeftSecs, the status line, warnings; ends the door at time-up.
void DoorCheck();
// Recomputes minutesLeft and rewrites row 25 of the local screen.
void DoorStatusLine();
// Ends the door after 300 seconds without a key.
void DoorIdleCheck();
// Waits about `seconds` (18 ticks a second); nothing else runs meanwhile.
void DoorDelay(double seconds);
// The time of day in seconds since midnight.
float DoorClock();
