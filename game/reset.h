// The whole program's state put back to what a new process starts with, for everything that
// runs more than one session in one process: the tests, the fuzz targets, the benchmark.
#pragma once

// Resets every library, bottom-up (util, the five platform libraries, the door's three, the
// scores, the league, the game), each through its own one reset.
void VoltariReset();
