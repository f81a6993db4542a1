// kukaku/scan/: the drive scan over every DA/UA and the drive lines it leaves.
//
// The drive lines and the report of the start-up scan.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"

// The 15-column device name for a DA/UA.
const char* deviceNameOf(uint16_t daua);
// Rebuilds lines 0 to count - 1 from the drive table; 0.
Result buildDriveLines(uint16_t count, char** lines);
// buildDriveLines(driveCount, driveLines); 0.
Result refreshDriveLines();
// Scans the drives and reports them; 0, or -6 when no drive was found.
Result scanAndReport();
