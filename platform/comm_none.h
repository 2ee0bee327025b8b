// No line: a local session. Sends go nowhere and nothing is ever received.
#pragma once

struct LineOps;

// The work of a line that is not there.
const LineOps& NoLineOps();
