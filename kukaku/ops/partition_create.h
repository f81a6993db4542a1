// Creating a partition in a chosen free block: position and size, name,
// file system, confirmation, then the FAT16 format or the raw allocation.
#pragma once
#include <stdint.h>

// 0 when the partition was entered (slot partitionCount filled, the count
// raised); -1 when cancelled or unusable; the formatter's non-zero result
// when the format, or the clearing of a raw partition's start, failed (the
// partition is then not entered).
int16_t createPartition(uint16_t drive, uint32_t blockStart, uint32_t blockEnd);

// The whole MiB of the most allocation units that stay below answer + 1
// MiB; 0 when not even one unit does.  Never wraps, whatever the answer.
uint32_t unitMebibytes(uint32_t answer, uint16_t shift, uint32_t unit);
// So many MiB rounded up to whole units, one unit less when that would pass
// limit from start; 0 when no whole unit fits.
uint32_t unitSectorCount(uint32_t mebibytes, uint16_t shift, uint32_t unit, uint32_t start,
                         uint32_t limit);
