// The keys the benchmark types: the known 31-move solution of the English cross (the test
// kit's), and the chooser's cursor marks that end the answer to a cursor key on the middle row.
#pragma once
#include "testkit/solution.h"

// The chooser's mark left of the centre hole, and of the hole right of it.
inline constexpr char kCentreMark[] = "\x1b[11;20H ";
inline constexpr char kRightMark[] = "\x1b[11;26H ";
