/*
 * Guards a command on one partition: a bad drive number, an unusable table or an empty drive ends
 * in RESULT_NOTHING_TO_DO before the list is drawn, and otherwise the list's own result is handed
 * back. The redraw counts rows back from the cursor, so it has to run before more than rowsBelow
 * rows are printed under the list.
 */
#include "kukaku/ops/partition_choice.h"

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/ops/partition_list.h"
#include "runtime/dos_io.h"
#include "kukaku/ui/screen.h"

namespace {
const uint16_t NO_PARTITION_CELLS = 79;
}  // namespace

void reportNoPartition(uint16_t drive, NoPartitionPaint paint, uint16_t attribute) {
    const char* line = (drive < MAX_DRIVES && driveLines[drive]) ? driveLines[drive] : "";
    if (paint == PAINT_BEFORE_TEXT) paintAttributes(0, cursorRow(), attribute, NO_PARTITION_CELLS);
    errorPrintf("選択中の %22.22sには領域がありません. ", line);
    if (paint == PAINT_AFTER_TEXT) paintAttributes(0, cursorRow(), attribute, NO_PARTITION_CELLS);
}

Choice choosePartition(uint16_t drive, NoPartitionPaint paint, uint16_t attribute) {
    if (drive >= driveCount) return RESULT_NOTHING_TO_DO;
    if (requirePartitionTable(drive) != RESULT_OK) return RESULT_NOTHING_TO_DO;
    if (driveTable[drive].partitionCount == 0) {
        reportNoPartition(drive, paint, attribute);
        return RESULT_NOTHING_TO_DO;
    }
    return listPartitions(drive, LIST_SELECT);
}

void moveAboveList(uint16_t drive, uint16_t rowsBelow) {
    uint16_t back = uint16_t(driveTable[drive].partitionCount + rowsBelow);
    uint16_t row = cursorRow();
    // With 3 partitions and rowsBelow 2, row 12 becomes 7; row 4 becomes 0, since the unsigned
    // difference would wrap.
    setCursor(0, row > back ? uint16_t(row - back) : uint16_t(0));
}

void redrawPartitionList(uint16_t drive, uint16_t rowsBelow) {
    moveAboveList(drive, rowsBelow);
    listPartitions(drive, LIST_SHOW);
}
