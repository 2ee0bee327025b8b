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
// The character of CP437 byte `b` (128-255) in the character set of the sysop's locale
// (LC_ALL, LC_CTYPE, LANG) where that set has it in one printable byte, else "?". Never a
// raw byte the terminal could take for a command (0x9B is CSI on an 8-bit VT terminal).
std::string_view Cp437GlyphLocale(uint8_t b);
// Appends CP437 `text` as plain cells, one column per byte, for a terminal that must not be
// driven by it: control bytes (below 32, and 127) as blanks, bytes 128-255 as UTF-8 glyphs
// when `utf8`, else as the locale's characters (Cp437GlyphLocale).
void Cp437AppendPlainCells(std::string_view text, bool utf8, std::string& out);
// The DEC special graphics character (ESC ( 0) that draws CP437 byte `b`, 0 when that set has
// none: the line drawing (double lines as single ones, blocks and shades as the checkerboard)
// and a few signs (° ± ≤ ≥ π £ ·).
char Cp437DecGraphic(uint8_t b);
// Appends CP437 text for an 8-bit VT terminal that is not UTF-8 (ISO 8859-1 assumed): bytes
// 128-255 as their Latin-1 character where there is one, else in DEC special graphics when
// `decLines` (the line drawing, ≤ ≥ π), else as ASCII (+ - = | # < > .), else "?". Bytes below 128 (escape
// sequences too) pass unchanged, the DEC set is switched off before each of them and at the
// end, and no byte 128-159 (C1 controls there) is ever written.
void Cp437AppendVt(std::string_view text, bool decLines, std::string& out);
