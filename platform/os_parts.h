// The pieces of PlatformOsReset, one per unit that keeps state; only the library's own files
// see this header.
#pragma once

// The clock: real time, no steady anchor, no zone read (the zone file closed).
void ClockResetState();
// DOS services: exit code 0, no command tail.
void DosResetState();
// Locks: the default wait, sharing not assumed.
void LockResetState();
// Signals: no hang-up, break or resize seen.
void SignalsResetState();
