// Colour codes: the in-line @X code, its short form and bracket highlighting.
#pragma once
#include <cstdint>
#include <string>

// Bracket highlighting of a text in place (when atCodeFlag is 1).
void DoorHighlight(std::string& text);
// The colour in force as a four-character @X code.
std::string DoorColorCode();
// fg and bg for DoorColor from a two-digit colour code text.
void DoorParseColorCode(const std::string& code, int16_t& fg, int16_t& bg);
// Rewrites the short form @hh@ into @Xhh in place.
void DoorExpandShortCodes(std::string& text);
// Resets the highlight slots to their start-up values.
void DoorResetHighlightSlots();
