// The drive-selection loop between commands.
#pragma once
#include <stdint.h>

// LOOP_BACK_TO_DRIVES when a drive was worked on and the user goes on; -1
// when the user quits.
int16_t driveSelectionLoop();
