// A TCP socket as the line, spoken to as telnet: the door's opening negotiation, the receive
// filter with its answers, and 255 doubled on the way out.
#pragma once

struct LineOps;

// The work of a telnet socket line.
const LineOps& SocketLineOps();
