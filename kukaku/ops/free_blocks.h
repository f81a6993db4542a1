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

int16_t showFreeBlocks(uint16_t drive);
