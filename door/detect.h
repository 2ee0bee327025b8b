// UTF-8 detection: asks the caller's terminal how far one two-byte UTF-8 character moves its
// cursor, the way modern BBS packages tell UTF-8 terminals from CP437 ones.
#pragma once
#include <cstdint>

// With the DETECT word: probes an ANSI caller's terminal and sets utf8Output for this caller
// (1 when the character took one column; 0 for two columns, no answer within a second, or a
// plain-text caller, who gets no escape bytes), and vtOutput (kVtDecLines for a terminal that
// is not UTF-8 and answers the device attributes as a VT one does, kVtAscii instead where the
// node was set to ASCII; 0 otherwise). The probe is erased and its answers swallowed.
void DoorDetectUtf8();
// The verdict on two cursor position reports, before and after the character: 1 for UTF-8.
int16_t Utf8Verdict(int reports, const int rows[2], const int cols[2]);
