// The program-wide state as it is when KUKAKU is loaded: what start-up and
// the tests begin from.
#pragma once

// Empties the drive table, the per-drive tables and buffers, the write
// flags and the options, forgets the buffers taken from MS-DOS, and sets
// the standard streams to their start-up state.
void resetProgramState();
