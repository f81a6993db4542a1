// kukaku/base/: what every floor of KUKAKU uses: result codes, exit codes,
// options.
//
// The program's option bits from the command line.
#pragma once
#include <stdint.h>

enum { OPTION_CYLINDER_MODE = 0x0008 };  // partition bounds as cylinder numbers

extern uint16_t optionFlags;  // 0 at start
