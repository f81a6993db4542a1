// The drive-selection loop between commands.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"

// The framed list of the drive lines: the chosen index, or -1 on ESC.
Choice selectDrive(uint16_t count);
// LOOP_BACK_TO_DRIVES when a drive was worked on and the user goes on; -1
// when the user quits.
Result driveSelectionLoop();
// Every selection starts from empty per-drive tables and no pending
// writes; the chosen drive's table is read after it.
void clearDriveWork();
