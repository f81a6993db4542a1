// The free-block list of the allocate command: partitions and the free
// blocks between them in disk order; the chosen block goes to creation.
#pragma once
#include <stdint.h>

// One run of unallocated sectors, end exclusive.
struct FreeBlock {
    uint32_t start;
    uint32_t end;
};

// Reasons showFreeBlocks gives besides 0 (created).
enum {
    FREE_BLOCKS_FULL = 1,        // table full, or more than MAX_BLOCK_LINES lines
    FREE_BLOCKS_NO_TABLE = 2,
    FREE_BLOCKS_NONE_FREE = 4,
    FREE_BLOCKS_CANCELLED = 16,
};
enum { BLOCK_TABLE_SIZE = 33, MAX_BLOCK_LINES = 22 };

// Sets the drive's maxEntries and allocationUnit, lists its partitions and
// free blocks, and creates a partition in the block chosen: 0 when one was
// entered (or its format or the clearing of its start failed), else one of
// the reasons above.
int16_t showFreeBlocks(uint16_t drive);
// Where the first free block of the drive may begin: 2048 on PC/AT disks;
// on PC-98 disks cylinder 1, or a MiB-aligned start for the 256- and
// 1024-sector cylinders of large disks outside the cylinder display mode.
uint32_t firstFreeSector(uint16_t drive);
