// The drive lines and the report of the start-up scan.
#pragma once
#include <stdint.h>

// Scans the drives and reports them; 0, or -6 when no drive was found.
int16_t scanAndReport();
