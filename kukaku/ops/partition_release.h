// Releasing a partition: removed from the in-memory table only; the command
// loop asks before it writes the table.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"

// 0 when a partition was removed, -1 on ESC, -6 when there was nothing to do.
Result releasePartition(uint16_t drive);
