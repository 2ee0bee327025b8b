// The memory a waiting node keeps: what start-up dirtied and freed is handed back once it is over.
#pragma once

// Hands the pages of freed heap memory, and of the stack below the caller, back to the system
// (a node keeps only what it still holds).
void ReleaseFreedMemory();
