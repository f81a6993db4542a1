// KUKAKU.EXE: the start-up code ends the program with what this returns.
#include "kukaku/control/startup.h"

extern "C" int16_t dosProgramMain() { return kukakuMain(); }
