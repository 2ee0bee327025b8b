// Terminal devices under the line: raw mode, the handshake, and the modem lines.
#pragma once
#include <cstdint>
#include <termios.h>

// Settings of a terminal device as found at open, to be put back at close.
struct TtySaved {
  bool saved = false;
  termios settings{};
};

// Puts terminal `fd` in raw mode (8 bits through, no echo, no line editing, no signals, no CR/LF
// translation, reads that never wait), speed and character format as found; `handshake` 1
// XON/XOFF, 2 RTS/CTS, 3 both, -1 leaves flow control off. False when `fd` is no terminal.
bool TtyMakeRaw(int fd, int16_t handshake, TtySaved& saved);
// Puts back the settings found by TtyMakeRaw.
void TtyRestore(int fd, TtySaved& saved);
// Whether the device has modem lines (TIOCMGET works; a pty has none).
bool TtyHasModemLines(int fd);
// Whether carrier detect is on (for a device with modem lines).
bool TtyCarrierDetect(int fd);
// Drops (false) or raises (true) DTR.
void TtySetDtr(int fd, bool on);
// Switches CLOCAL on: the device no longer hangs itself up when carrier detect drops. False when
// the settings cannot be changed (a device the kernel has already hung up).
bool TtySetLocal(int fd);
