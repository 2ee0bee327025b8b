// The floor built as C++ with the C++ runtime in use (libstdc++ loaded shared and its streams set
// up, as in the door): the difference to the C floor is what the runtime costs a program at
// start-up and in memory.
#include <ios>

static std::ios_base::Init streams;

#include "floor.c"
