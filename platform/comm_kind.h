// The kinds of line, known both to the picker (comm.h) and to the core the kinds share.
#pragma once
#include <cstdint>

// What kind of line is open.
enum class LineKind : uint8_t {
  None,    // no line: sends do nothing, queries report 0
  Serial,  // a serial device opened by the door
  Handed,  // descriptors handed over by the BBS (stdio, a pty, a pipe pair)
  Telnet,  // a TCP socket spoken to as telnet
};
