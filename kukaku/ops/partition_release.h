// Releasing a partition: removed from the in-memory table only; the command
// loop asks before it writes the table.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"

// 0 when a partition was removed, -1 on ESC, -6 when there was nothing to do.
Result releasePartition(uint16_t drive);
// The same removal of the record at the index the list shows, chosen
// beforehand: 0, or -6 for a drive without a usable table or no such
// partition (nothing shown).
Result releasePartitionAt(uint16_t drive, uint16_t index);
