// The drive-selection loop between commands.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"

// The framed list of the drive lines: the chosen index, or -1 on ESC.
Choice selectDrive(uint16_t count);
// LOOP_BACK_TO_DRIVES when a drive was worked on and the user goes on; -1
// when the user quits.
Result driveSelectionLoop();
