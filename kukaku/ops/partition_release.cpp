/*
 * Takes one partition out of the drive's in-memory table, the record being either picked from the
 * list on screen or given by index. Both ways check the drive and its table first, then share one
 * removal and clear the IPL word. A cancelled choice changes nothing.
 */
#include "kukaku/ops/partition_release.h"

#include <string.h>

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/ops/partition_choice.h"
#include "kukaku/ops/partition_list.h"
#include "kukaku/ui/screen.h"

namespace {
// The records behind the chosen one move up in their order; every slot
// from the new count on is emptied, so the writers see only what is left.
void removeRecord(DriveRecord& d, uint16_t chosen) {
    uint16_t count = d.partitionCount > MAX_PARTITIONS ? uint16_t(MAX_PARTITIONS) : d.partitionCount;
    // With four records and index 1 chosen, records 2 and 3 move to slots 1 and 2, slot 3 is
    // emptied and the count becomes 3. The callers make sure that a record exists, since a count
    // of 0 would wrap below.
    for (uint16_t i = chosen; i + 1 < count; ++i) partitionTable[i] = partitionTable[i + 1];
    --count;
    memset(&partitionTable[count], 0, sizeof(PartitionRecord) * (MAX_PARTITIONS - count));
    d.partitionCount = count;
}
}  // namespace

Result releasePartition(uint16_t drive) {
    if (drive >= driveCount) return RESULT_NOTHING_TO_DO;
    if (requirePartitionTable(drive) != RESULT_OK) return RESULT_NOTHING_TO_DO;
    DriveRecord& d = driveTable[drive];
    if (d.partitionCount == 0) {
        reportNoPartition(drive, PAINT_AFTER_TEXT, ATTR_MAGENTA);
        return RESULT_NOTHING_TO_DO;
    }
    Choice chosen = listPartitions(drive, LIST_SELECT);
    if (chosen == RESULT_CANCELLED) return RESULT_CANCELLED;
    if (chosen < 0) {
        reportNoPartition(drive, PAINT_NONE, 0);
        return RESULT_NOTHING_TO_DO;
    }
    removeRecord(d, uint16_t(chosen));
    // Skipped after the last record, when the list would only show its no-partition message.
    if (d.partitionCount != 0) listPartitions(drive, LIST_SHOW);
    clearIplWord(drive);
    return RESULT_OK;
}

Result releasePartitionAt(uint16_t drive, uint16_t index) {
    if (drive >= driveCount) return RESULT_NOTHING_TO_DO;
    if (requirePartitionTable(drive) != RESULT_OK) return RESULT_NOTHING_TO_DO;
    DriveRecord& d = driveTable[drive];
    if (index >= d.partitionCount || index >= MAX_PARTITIONS) return RESULT_NOTHING_TO_DO;
    removeRecord(d, index);
    clearIplWord(drive);
    return RESULT_OK;
}
