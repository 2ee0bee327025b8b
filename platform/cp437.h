// Code page 437 to Unicode.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The UTF-8 form of CP437 byte `b` as a glyph (0-31 and 127 as their PC symbols).
std::string_view Cp437GlyphUtf8(uint8_t b);
// Converts text for a UTF-8 terminal: bytes 128-255 become UTF-8, control bytes and escape
// sequences pass unchanged.
std::string Cp437ToUtf8(std::string_view text);
// Appends the converted text to `out` (reuses its storage; for the output path).
void Cp437AppendUtf8(std::string_view text, std::string& out);
// Appends CP437 `text` as plain cells, one column per byte, for a terminal that must not be
// driven by it: control bytes (below 32, and 127) as blanks, bytes 128-255 as UTF-8 glyphs
// when `utf8`, else as they are.
void Cp437AppendPlainCells(std::string_view text, bool utf8, std::string& out);
