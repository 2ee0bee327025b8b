// Byte-string helpers of the door library: field extraction, replace-all, last-occurrence
// search, the number-from-text rule and upper/lower casing of ASCII letters.
// Texts are code-page-437 byte strings; positions count from 1; flags are -1 (true) or 0.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Start and length of field n of `text` separated by `delimiter`; length -1 for a bad request.
void EXTRACT(std::string_view text, std::string_view delimiter, int16_t n, int16_t& start, int16_t& length);

// Replaces every occurrence of `find` by `replacement`, left to right, without searching the
// inserted text again. replaced = -1 when anything changed; failed = -1 for an empty `find`.
void REPLACST(std::string& text, std::string_view find, std::string_view replacement, int16_t& replaced,
              int16_t& failed);

// Position of the last occurrence of `pattern` in `text`, 0 when none.
int16_t RINSTR(std::string_view text, std::string_view pattern);

// Replaces every occurrence of `find`, building into `scratch` and swapping, so callers on a hot
// path keep both buffers' capacity; false when nothing was found.
bool ReplaceAllUsing(std::string& text, std::string_view find, std::string_view replacement, std::string& scratch);

// Replaces every occurrence of `find` (convenience over REPLACST when the flags are not wanted).
void ReplaceAll(std::string& text, std::string_view find, std::string_view replacement);

// The value of the longest leading decimal number (sign, digits, one point, exponent) after
// leading blanks; 0 when there is none. Not rounded.
double NumberFromText(std::string_view text);

// Where the number NumberFromText reads ends (0 when there is none); `begin` is where it starts.
size_t LeadingNumberEnd(std::string_view text, size_t& begin);

// Rounds half to even and checks the 16-bit range; raises overflow (6) at `where` otherwise.
int16_t ToInt16(double value, int32_t where);

// Rounds half to even and checks the 32-bit range; raises overflow (6) at `where` otherwise.
int32_t ToInt32(double value, int32_t where);

// The number-from-text rule stored in a 16-bit field.
int16_t TextToInt16(std::string_view text, int32_t where);

// The number-from-text rule stored in a 32-bit field.
int32_t TextToInt32(std::string_view text, int32_t where);

// A number as its number text: a blank before a value that is not negative (5 gives " 5").
std::string NumberText(int64_t n);

// The letter a-z as A-Z; any other byte as it is.
char UpperChar(char c);
// The letter A-Z as a-z; any other byte as it is.
char LowerChar(char c);
// Upper-cases the letters a-z only.
std::string UpperCase(std::string_view text);

// Lower-cases the letters A-Z only.
std::string LowerCase(std::string_view text);

// 1-based position of `pattern` in `text` at or after `start`, 0 when none (INSTR).
int32_t FindText(std::string_view text, std::string_view pattern, int32_t start = 1);
// The value of a hex digit (0-9, A-F, a-f); 0 for any other byte.
int HexDigitValue(char c);

// The text with every control byte (0-31 and 127, line breaks included) shown as \xNN, so a
// log line stays one line of text whatever its fields hold.
std::string EscapeControls(std::string_view text);
