// Creating a partition in a chosen free block: position and size, name,
// file system, confirmation, then the FAT16 format or the raw allocation.
#pragma once
#include <stdint.h>

// 0 when the partition was entered (slot partitionCount filled, the count
// raised); -1 when cancelled or unusable; the formatter's non-zero result.
int16_t createPartition(uint16_t drive, uint32_t blockStart, uint32_t blockEnd);
