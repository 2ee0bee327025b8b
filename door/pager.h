// Text display and pager: a display file shown page by page, read to the end before leaving.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Shows the file page by page; returns when the caller quits.
void DoorShowFile(std::string_view fileName);
// Replaces the text macros in place (@SYSOPNAME@, @BBSNAME@, @NAME@, @DATE@, @TIME@, @LCASE@, @UCASE@).
void DoorMacros(std::string& text);
// How many times `pattern` occurs in `text` (each search one position after the last match).
int32_t CountOccurrences(std::string_view text, std::string_view pattern);
// Tests only: under the test clock each indexed line advances the clock this many seconds,
// standing in for a slow disk (0, the default, leaves the clock alone).
void PagerSetTestLineCost(double seconds);
