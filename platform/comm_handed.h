// A line the BBS handed over: standard input and output (FOSSIL), or a descriptor it left open
// that is no TCP socket (a pty, a pipe pair, a Unix socket). Bytes pass as they are; the end
// shows only as the descriptor's own end.
#pragma once

struct LineOps;

// The work of a handed-over line.
const LineOps& HandedLineOps();
