// SONAE from start to end: the file buffer, the run over KUKAKU.EXE and the
// donor, the final line, the exit code.
#pragma once
#include <stdint.h>

#include "sonae/setup_codes.h"

// The steps from the banner to the rewritten KUKAKU.EXE; a SetupCode.
int16_t runSetup();

// The whole program: the buffers, runSetup, the final line.  Returns the
// exit code, for the caller to end the program with.
int16_t sonaeMain();
