// The operating system library (files, locks, the clock, signals, the system log, the
// environment, DOS services, memory): its one reset.
#pragma once

// Returns every mutable state of the operating system library to its start: the test clock off,
// the steady anchor and the zone cache forgotten (the zone file closed), the exit code and the
// command tail empty, the lock wait back to its default, and the signals seen forgotten.
void PlatformOsReset();
