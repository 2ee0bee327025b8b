// The floor built as C++ with the C++ runtime in use (libstdc++ loaded as a shared library and
// its streams set up): the difference to the C floor is what that runtime costs a program at
// start-up.
#include <ios>

static std::ios_base::Init streams;

#include "floor.c"
