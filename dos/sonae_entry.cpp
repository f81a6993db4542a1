// SONAE.EXE: the start-up code ends the program with what this returns.
#include "sonae/setup_flow.h"

extern "C" int16_t dosProgramMain() { return sonaeMain(); }
