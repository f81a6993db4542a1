// Drive discovery: every DA/UA the disk BIOS may know is probed in order,
// its layout recognised, and the drive table filled.
#pragma once
#include <stdint.h>

enum { PROBE_LIST_LENGTH = 12 };

// The DA/UA tried by the scan, in order.
extern const uint16_t probeList[PROBE_LIST_LENGTH];

// Fills drive table entries 0 to the result - 1; the caller keeps the
// result in driveCount.
uint16_t scanDrives();
