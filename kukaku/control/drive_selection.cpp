#include "kukaku/control/drive_selection.h"

#include "kukaku/control/result_codes.h"

int16_t driveSelectionLoop() { return RESULT_CANCELLED; }
