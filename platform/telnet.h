// Telnet on a TCP socket line: the receive filter (commands and sub-negotiations removed,
// CR NUL and CR LF as one CR), the door's opening negotiation and its answers, and 255 doubled
// on the way out. Pure functions over a small state, so a command split across reads works.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Where the receive filter stands between two bytes, and what each side has agreed to.
struct TelnetState {
  uint8_t phase = 0;            // data, after IAC, awaiting an option, inside SB, IAC inside SB
  uint8_t verb = 0;             // WILL, WONT, DO or DONT awaiting its option byte
  bool afterCr = false;         // the last data byte was CR: a NUL or LF now belongs to it
  uint8_t usOn = 0;             // options the door performs (bit per supported option)
  uint8_t usAsked = 0;          // options the door offered with WILL and that are not yet answered
  uint8_t himOn = 0;            // options the caller performs
  uint8_t himAsked = 0;         // options the door asked for with DO and that are not yet answered
  uint8_t changesLeft = 16;     // answers to changes of supported options before they are ignored
  uint32_t refusedUs[8] = {};   // options the caller asked the door for and was refused once
  uint32_t refusedHim[8] = {};  // options the caller offered and was refused once
  uint8_t subOption = 0;        // the option of the sub-negotiation being read
  uint8_t subLength = 0;        // its data bytes read so far
  uint8_t subBytes[4] = {};     // the first four of them (a window size needs four)
  uint16_t windowCols = 0;      // the caller's window as its last NAWS report gave it (0: none)
  uint16_t windowRows = 0;
  uint32_t windowReports = 0;  // NAWS reports read, so a new one shows even with the same size
};

// The bytes the door sends when the line opens (WILL ECHO, WILL SGA, DO BINARY, WILL BINARY,
// DO NAWS: the caller's window size, and each change of it, reported);
// marks them asked in `st`, so their answers are not answered again.
std::string_view TelnetOpening(TelnetState& st);
// Filters `n` received bytes: the caller's data goes to `data` (room for `n` bytes), the door's
// answers to `answers` (room for `n` + 2: an option byte may end a command begun in an earlier
// call); returns the number of data bytes and sets `answerLength`.
size_t TelnetReceive(TelnetState& st, const unsigned char* in, size_t n, unsigned char* data, unsigned char* answers,
                     size_t& answerLength);
// Whether `s` holds a byte that must be doubled on the way out (no copy when not).
bool TelnetNeedsEscape(std::string_view s);
// Replaces `out` with `s`, every byte 255 doubled (`out` keeps its capacity).
void TelnetEscape(std::string_view s, std::string& out);
