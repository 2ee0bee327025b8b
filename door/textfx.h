// Text helpers of DoorPrint and the door: centring, spreading, the descrambler of built-in
// texts, field extraction and the command line's words.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Centres the text on screenWidth in place (clears centerFlag when it moved the text).
void DoorCenter(std::string& text);
// Capitals with one blank between the characters, in place; clears spreadFlag.
void DoorSpread(std::string& text);
// Turns a built-in scrambled text back into plain text, in place.
void Descramble(std::string& text);
// A built-in scrambled text as plain text (a copy run through Descramble).
std::string Descrambled(std::string_view scrambled);
// Scrambles a plain text (the inverse of Descramble; used to store built-in texts).
std::string Scramble(std::string_view text);
// Field n of a text whose fields are separated by `delimiter`.
std::string ExtractFieldText(std::string_view text, std::string_view delimiter, int16_t n);
// The command line cut into words at blanks and "/" (at most 15 words).
std::vector<std::string> SplitCommandLine(std::string_view line);
