// Creating a partition in a chosen free block: position and size, name,
// file system, confirmation, then the FAT16 format or the raw allocation.
// The dialogue only gathers answers; entering them is a step of its own,
// so that a caller with its answers at hand takes the same road.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"
#include "kukaku/layout/pc98_table_format.h"
#include "kukaku/ops/free_block.h"

// What the questions of creation settle.
struct PartitionAnswers {
    uint32_t start;                 // first sector; a unit boundary on PC-98 disks
    uint32_t mebibytes;             // whole MiB, rounded to units when entered
    uint8_t name[PC98_NAME_BYTES];  // PC-98 only
    int16_t fileSystem;             // FAT_CHOICE_* of the file-system bar
};

// The dialogue, then enterPartition with its answers.  0 when the
// partition was entered (slot partitionCount filled, the count raised); -1
// when cancelled or unusable; the formatter's non-zero result when the
// format, or the clearing of a raw partition's start, failed (the
// partition is then not entered).
Result createPartition(uint16_t drive, uint32_t blockStart, uint32_t blockEnd);
// Enters the answered partition in the block and lays down its data area,
// with creation's messages: the same results as createPartition.  The
// drive's allocationUnit and maxEntries are those the free-block list has
// set (chooseFreeBlock, or setDriveLimits).  Answers that do not fit the
// block or the drive, or that would reach into a partition the drive
// holds, are refused as unsuitable (-1) before anything is written.  A FAT16 choice becomes FAT12 (RAW) up to
// 10 MiB and FAT32 (RAW) from 2048 MiB, and a size without a sound FAT16
// is allocated raw.
Result enterPartition(uint16_t drive, const FreeBlock& block, const PartitionAnswers& answers);

// Why answers given beforehand do not settle a partition in a block as
// the questions would: each is where the dialogue asks again or corrects
// the answer, which a caller without a person to see it refuses.
typedef int16_t AnswerFit;
enum : AnswerFit {
    ANSWER_FITS = 0,
    ANSWER_START_OUTSIDE = 1,  // no unit boundary there inside the block
    ANSWER_BELOW_UNIT = 2,     // less than one whole allocation unit
    ANSWER_BEYOND_BLOCK = 3,   // more than the block holds from the start
};
// The start and size the questions settle in the block for answers given
// beforehand: the block's start (the next unit boundary on PC-98 disks)
// or, when start is not 0, that sector as the start cylinder question takes
// it; mebibytes as the size question takes them, 0 for the whole block as
// its empty answer.  ANSWER_FITS with answers.start and answers.mebibytes
// filled, else why not.  The drive's limits are set (setDriveLimits).
AnswerFit answerExtent(uint16_t drive, const FreeBlock& block, uint32_t start, uint32_t mebibytes,
                       PartitionAnswers& answers);
// True when creation asks for the file system (FAT_CHOICE_*) of a partition
// of so many MiB on the drive; otherwise the choice is FAT16.
bool asksFileSystem(uint16_t drive, uint32_t mebibytes);

// The whole MiB of the most allocation units that stay below answer + 1
// MiB; 0 when not even one unit does.  Never wraps, whatever the answer.
uint32_t unitMebibytes(uint32_t answer, uint16_t shift, uint32_t unit);
// So many MiB rounded up to whole units, one unit less when that would pass
// limit from start; 0 when no whole unit fits.
uint32_t unitSectorCount(uint32_t mebibytes, uint16_t shift, uint32_t unit, uint32_t start,
                         uint32_t limit);
