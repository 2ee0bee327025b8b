// The clock: local time of day rounded to the second, the 18.2 Hz BIOS tick count derived
// from the monotonic clock, dates and times as DOS shows them, and a settable test clock.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Seconds since midnight, local time, rounded to the nearest second (0-86400).
int32_t ClockSeconds();
// Seconds since midnight as the local clock read when first asked, advanced since on the
// monotonic clock (0-86400, rounded the same way): a step of the wall clock (NTP, summer time)
// changes nothing. Time left and the idle time-out count on it.
int32_t SteadyClockSeconds();
// Today's date as mm-dd-yyyy.
std::string DateText();
// The time of day as hh:mm:ss.
std::string TimeText();
// The BIOS timer tick count (about 18.2 a second).
uint32_t BiosTicks();
// Waits until the tick count has changed `ticks` times (sleeps, never spins).
void WaitTicks(int32_t ticks);
// Seconds since the process started on the monotonic clock (for short timings).
double MonotonicSeconds();

// [SECTION] Time zone
// The offset of local time from UTC, and the span of UTC seconds [from, until) it holds for.
struct ZoneSpan {
  int32_t offset = 0;
  int64_t from = 0;
  int64_t until = 0;
};
// Closes the zone file, which the clock keeps open from its first reading until start-up is
// over (so the close does not come before the caller's first byte); a later reading opens it
// again.
void ClockCloseZoneFile();
// The span of a zone file (TZif, version 2 or later) that holds UTC second `t`; false when the
// file cannot say it so (leap seconds, past the last transition with summer time, a bad file).
bool ZoneSpanOf(std::string_view file, int64_t t, ZoneSpan& span);

// [SECTION] Test clock
// Fixes the local time (seconds since midnight, hundredths) and the date for tests; the steady
// time of day starts again from it.
void ClockSetTest(int32_t seconds, int hundredths = 0, std::string_view date = "01-02-2027");
// Advances the test clock; waits then advance it instead of sleeping.
void ClockAdvance(double seconds);
// Steps the test clock's wall time (either way) as NTP or summer time would: the monotonic
// clock and the steady time of day do not move.
void ClockStepWall(double seconds);
// Back to the real clock.
void ClockUseReal();
// Whether the test clock is in force.
bool ClockIsTest();
