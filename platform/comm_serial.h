// A serial device as the line: the device COMp names (or /dev/ttyS(p-1) for COM1-4), its
// carrier detect and DTR when it has modem lines.
#pragma once
#include <cstdint>

struct LineOps;

// The work of a serial device line.
const LineOps& SerialLineOps();
// Opens the device of port `port` (1-4, a standard base address, or any COM number named by
// the environment), read-write and non-blocking; sets a missing IRQ of COM1-4 to its standard
// one. A port with no device, or one that cannot be opened, raises 68.
int SerialDeviceOpen(int16_t port, int16_t& irq);
