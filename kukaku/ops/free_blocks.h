// The free-block list of the allocate command: partitions and the free
// blocks between them in disk order; the chosen block goes to creation.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/ops/free_block.h"

// Reasons showFreeBlocks gives besides 0 (created).
typedef int16_t FreeBlockReason;

enum : FreeBlockReason {
    FREE_BLOCKS_FULL = 1,        // table full, or more than MAX_BLOCK_LINES lines
    FREE_BLOCKS_NO_TABLE = 2,
    FREE_BLOCKS_NONE_FREE = 4,
    FREE_BLOCKS_CANCELLED = 16,
};
enum { BLOCK_TABLE_SIZE = 33, MAX_BLOCK_LINES = 22 };

// chooseFreeBlock, then createInBlock with the block chosen: 0 when a
// partition was entered (or its format or the clearing of its start
// failed), else one of the reasons above.
FreeBlockReason showFreeBlocks(uint16_t drive);
// Checks that the drive has a table with room, sets its maxEntries and
// allocationUnit, lists its partitions and free blocks and lets the user
// choose one: 0 with the block, else one of the reasons above.
FreeBlockReason chooseFreeBlock(uint16_t drive, FreeBlock& block);
// The blocks the list would offer to choose from, in disk order, without
// the list: 0 with count of them in blocks (room for BLOCK_TABLE_SIZE),
// else the reason chooseFreeBlock gives, FREE_BLOCKS_NONE_FREE when every
// gap is too small; the messages on the way are those of the list.
FreeBlockReason findFreeBlocks(uint16_t drive, FreeBlock* blocks, uint16_t& count);
// Creates a partition in the block through creation's dialogue and, when
// one was entered, settles it: 0, or FREE_BLOCKS_CANCELLED.
FreeBlockReason createInBlock(uint16_t drive, const FreeBlock& block);
// After a partition was entered: the records sorted again, the IPL word
// cleared and the partitions shown.  0.
Result settleNewPartition(uint16_t drive);
// The drive's maxEntries and allocationUnit in its table form, as the
// free-block list sets them before it lists; a caller that enters a
// partition without the list sets them through this.
void setDriveLimits(DriveRecord& d);
// Where the first free block of the drive may begin: 2048 on PC/AT disks;
// on PC-98 disks cylinder 1, or a MiB-aligned start for the 256- and
// 1024-sector cylinders of large disks outside the cylinder display mode.
uint32_t firstFreeSector(uint16_t drive);
