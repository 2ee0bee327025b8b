// The end-to-end suite's installation folder and node, built into this suite as well: the
// socket tests start the same real binary in the same kind of installation.
#include "e2e/node.cpp"
