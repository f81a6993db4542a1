#include "kukaku/ops/free_blocks.h"

#include "kukaku/base/options.h"
#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/filesystem_names.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/partition_writer.h"
#include "kukaku/layout/table_form.h"
#include "kukaku/ops/partition_create.h"
#include "kukaku/ops/partition_list.h"
#include "kukaku/ui/messages.h"
#include "kukaku/ui/screen.h"
#include "kukaku/ui/selection_lists.h"
#include "runtime/dos_io.h"

namespace {
enum { LINE_PARTITION = 0, LINE_FREE = 1, LINE_UNUSABLE = 2 };

struct BlockLine {
    FreeBlock range;
    uint16_t kind;
    char text[PARTITION_LINE_BYTES];
};

BlockLine blockLines[BLOCK_TABLE_SIZE];
const char* blockTexts[BLOCK_TABLE_SIZE];
uint16_t blockDisabled[BLOCK_TABLE_SIZE];
uint16_t blockLineCount;

const ListDescriptor BLOCK_LIST = {
    "+---空きブロックと領域のリスト------開始～終了--------容量------FILE SYSTEM--+",
    "+------いずれか空きエリアを↑↓で選択し[ENTER]で決定------[ESC]で中止--------+",
    "    領域確保可能な空きブロックがありません.    ",
};
const char FRACTION_TEXT[] = "（1MB端数ｼﾘﾝﾀﾞ）";

// A line slot for the range; the caller has checked there is room.
void addLine(uint32_t start, uint32_t end, uint16_t kind) {
    BlockLine& line = blockLines[blockLineCount++];
    line.range.start = start;
    line.range.end = end;
    line.kind = kind;
    line.text[0] = 0;
}

// A gap becomes a line only when it lies forward and spans more than
// `atLeast` - 1 sectors; partitions that touch or overlap give none.
void addGap(uint32_t start, uint32_t end, uint32_t atLeast) {
    if (end > start && end - start >= atLeast) addLine(start, end, LINE_UNUSABLE);
}

// The end of a partition, saturated at the 32-bit sector range.
uint32_t partitionEnd(const PartitionRecord& r) {
    uint64_t end = uint64_t(r.startSector) + r.sectorCount;
    return end > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(end);
}

// The ranges in disk order: the first gap, then each partition and the gap
// after it.  A gap starts where the partitions so far reach, so that one
// partition lying inside another cannot open a gap over the larger one; a
// damaged entry has no known end, so no gap is offered after it.  No gap
// runs past the disk's end, even up to an entry that starts beyond it.
// Gaps are classified later.
void buildRanges(uint32_t firstFree, uint32_t total, uint32_t unit, uint16_t count) {
    blockLineCount = 0;
    uint32_t firstEnd = count && partitionTable[0].startSector < total ? partitionTable[0].startSector : total;
    addGap(firstFree, firstEnd, unit);
    uint32_t reach = 0;
    bool damaged = false;
    for (uint16_t i = 0; i < count; ++i) {
        const PartitionRecord& r = partitionTable[i];
        uint32_t end = partitionEnd(r);
        addLine(r.startSector, end, LINE_PARTITION);
        if (end > reach) reach = end;
        if (r.flags & FLAG_DAMAGED) damaged = true;
        uint32_t next = uint16_t(i + 1) < count ? partitionTable[i + 1].startSector : total;
        if (!damaged) addGap(reach, next < total ? next : total, unit + 1);
    }
}

long cylinderOf(uint32_t sector, uint32_t unit) { return unit ? long(sector / unit) : 0; }

// A damaged entry has no sound length: its size and its end, which comes
// from that length, are shown as '-' in the same widths, as the partition
// list shows them.
void formatPartitionLine(BlockLine& line, uint16_t j, const DriveRecord& d, uint16_t shift,
                         bool cylinders) {
    const PartitionRecord& r = partitionTable[j];
    bool damaged = (r.flags & FLAG_DAMAGED) != 0;
    unsigned long start = line.range.start;
    char size[12];
    char end[12];
    if (damaged)
        formatText(size, sizeof size, "%7s", "-");
    else
        formatText(size, sizeof size, "%7lu", (unsigned long)((line.range.end - start) >> shift));
    if (damaged)
        formatText(end, sizeof end, cylinders ? "%5s" : "%8s", "-");
    else if (cylinders)
        formatText(end, sizeof end, "%5ld", cylinderOf(line.range.end, d.allocationUnit));
    else
        formatText(end, sizeof end, "%8.6lX", (unsigned long)line.range.end);
    char name[PC98_NAME_BYTES + 1];
    printableName(name, r.name);
    if (!isPc98Form(d.layoutKind))
        formatText(line.text, PARTITION_LINE_BYTES,
                   "　領域〔%2d〕 PC/AT partition  %8.6lX～%s,%s MB ID=%2.2X,%s  ", j, start, end,
                   size, r.systemId, mbrSystemName(r.systemId));
    else if (cylinders)
        formatText(line.text, PARTITION_LINE_BYTES,
                   "　領域〔%2d〕%16.16s  %5ld～%s ｼﾘﾝﾀﾞ %s MB ID=%2.2X,%s  ", j, name,
                   cylinderOf(start, d.allocationUnit), end, size, r.systemId,
                   pc98SystemName(r.systemId));
    else
        formatText(line.text, PARTITION_LINE_BYTES,
                   "　領域〔%2d〕%16.16s  %8.6lX～%s %s MB ID=%2.2X,%s  ", j, name, start, end, size,
                   r.systemId, pc98SystemName(r.systemId));
}

// Free when the gap holds at least 3 whole MiB and more whole MiB than one
// allocation unit; otherwise it is shown but cannot be chosen.
void formatGapLine(BlockLine& line, uint32_t unit, uint16_t shift, bool freeCylinders,
                   bool unusableCylinders) {
    unsigned long mib = (line.range.end - line.range.start) >> shift;
    unsigned long unitMib = unit >> shift;
    line.kind = (mib > unitMib && mib > 2) ? LINE_FREE : LINE_UNUSABLE;
    unsigned long start = line.range.start, end = line.range.end;
    long first = cylinderOf(start, unit), after = cylinderOf(end, unit);
    if (line.kind == LINE_FREE) {
        if (freeCylinders)
            formatText(line.text, PARTITION_LINE_BYTES,
                       "　空き     【 確保できます 】 %5ld～%5ld ｼﾘﾝﾀﾞ %7lu MB     未定     ", first,
                       after, mib);
        else
            formatText(line.text, PARTITION_LINE_BYTES,
                       "　空き     【 確保できます 】 %8.6lX～%8.6lX %7lu MB     未定     ", start,
                       end, mib);
    } else if (unusableCylinders) {
        formatText(line.text, PARTITION_LINE_BYTES,
                   "　無効      %16.16s  %5ld～%5ld ｼﾘﾝﾀﾞ %7lu MB   割当不可   ", FRACTION_TEXT,
                   first, after, mib);
    } else {
        formatText(line.text, PARTITION_LINE_BYTES,
                   "　無効      %16.16s  %8.6lX～%8.6lX %7lu MB   割当不可   ", FRACTION_TEXT,
                   start, end, mib);
    }
}

// Formats every line; returns how many can be chosen.
uint16_t formatLines(const DriveRecord& d) {
    uint16_t shift = megabyteShift(d.sectorSize);
    bool pc98 = isPc98Form(d.layoutKind);
    bool cylinderMode = (optionFlags & OPTION_CYLINDER_MODE) != 0;
    uint16_t freeCount = 0;
    uint16_t j = 0;
    for (uint16_t i = 0; i < blockLineCount; ++i) {
        BlockLine& line = blockLines[i];
        if (line.kind == LINE_PARTITION) {
            formatPartitionLine(line, j++, d, shift, pc98 && cylinderMode);
        } else {
            // The unusable line shows cylinders on both table forms.
            formatGapLine(line, d.allocationUnit, shift, pc98 && cylinderMode, cylinderMode);
        }
        blockTexts[i] = line.text;
        blockDisabled[i] = line.kind == LINE_FREE ? 0 : 1;
        if (line.kind == LINE_FREE) ++freeCount;
    }
    return freeCount;
}

}  // namespace

void setDriveLimits(DriveRecord& d) {
    TableForm form = tableFormOf(d.layoutKind);
    d.maxEntries = tableCapacity(form, d.sectorSize);
    d.allocationUnit = allocationUnitOf(form, d);
}

uint32_t firstFreeSector(uint16_t drive) {
    const DriveRecord& d = driveTable[drive];
    if (!isPc98Form(d.layoutKind)) return tableFormFacts(TABLE_FORM_PCAT).firstFreeSector;
    uint32_t spc = sectorsPerCylinder(d);
    uint32_t total = uint32_t(d.totalSectors);
    if ((spc == 256 || spc == 1024) && !(optionFlags & OPTION_CYLINDER_MODE)) {
        if (total >= 2097152u) return 2048;
        if (total >= 1048576u) return 1024;
        if (total > 524288u) return 256;
        return 512;
    }
    return spc;
}

namespace {
// What the list is built from: the checks with their messages, the drive's
// limits, the count line and the lines themselves; 0 with the number of
// free lines, else the reason the list is not shown.
FreeBlockReason buildBlockLines(uint16_t drive, uint16_t& freeCount) {
    if (drive >= MAX_DRIVES) return FREE_BLOCKS_NO_TABLE;
    if (requirePartitionTable(drive) != 0) {
        printLine("ディスク管理→ﾌｫｰﾏｯﾄ形式初期化 でﾌｫｰﾏｯﾄ形式を確定させてからにしてください.");
        paintAttributes(0, uint16_t(cursorRow() - 1), ATTR_YELLOW, 78);
        return FREE_BLOCKS_NO_TABLE;
    }
    // A table that could not be read shows the whole disk as free; a new
    // partition there would be formatted over the ones the disk holds.
    if (refuseWithoutStartArea()) return FREE_BLOCKS_NO_TABLE;
    DriveRecord& d = driveTable[drive];
    setDriveLimits(d);
    uint32_t firstFree = firstFreeSector(drive);

    errorPrintf("パーティション数は %d 個です.  ", d.partitionCount);
    if (d.partitionCount >= d.maxEntries) {
        errorWrite("\r\n");
        reportPartitionLimit();
        return FREE_BLOCKS_FULL;
    }

    buildRanges(firstFree, uint32_t(d.totalSectors), d.allocationUnit, d.partitionCount);
    if (blockLineCount > MAX_BLOCK_LINES) {
        playChime();
        showMessage("空きﾌﾞﾛｯｸが分散しすぎて画面に表示しきれません. 他の領域管理ﾂｰﾙを使ってください.");
        paintAttributes(0, uint16_t(cursorRow() - 1), ATTR_YELLOW_REVERSE, 79);
        return FREE_BLOCKS_FULL;
    }
    freeCount = formatLines(d);
    return 0;
}
}  // namespace

FreeBlockReason chooseFreeBlock(uint16_t drive, FreeBlock& block) {
    uint16_t freeCount = 0;
    if (FreeBlockReason reason = buildBlockLines(drive, freeCount)) return reason;
    errorPrintf("空きブロックの数は %d 個です.\r\n", freeCount);
    Choice chosen = showFramedList(blockLineCount, blockTexts, blockDisabled, 0, &BLOCK_LIST);
    if (freeCount == 0) {
        playChime();
        return FREE_BLOCKS_NONE_FREE;
    }
    if (chosen < 0 || chosen >= int16_t(blockLineCount) || blockDisabled[chosen])
        return FREE_BLOCKS_CANCELLED;
    block = blockLines[chosen].range;
    return 0;
}

FreeBlockReason findFreeBlocks(uint16_t drive, FreeBlock* blocks, uint16_t& count) {
    count = 0;
    uint16_t freeCount = 0;
    if (FreeBlockReason reason = buildBlockLines(drive, freeCount)) return reason;
    if (freeCount == 0) return FREE_BLOCKS_NONE_FREE;
    for (uint16_t i = 0; i < blockLineCount; ++i)
        if (blockLines[i].kind == LINE_FREE) blocks[count++] = blockLines[i].range;
    return 0;
}

FreeBlockReason createInBlock(uint16_t drive, const FreeBlock& block) {
    Result created = createPartition(drive, block.start, block.end);
    if (created == RESULT_CANCELLED) return FREE_BLOCKS_CANCELLED;
    if (created == RESULT_OK) settleNewPartition(drive);
    return 0;
}

Result settleNewPartition(uint16_t drive) {
    if (drive >= MAX_DRIVES) return 0;
    sortPartitionRecords(driveTable[drive].partitionCount);
    clearIplWord(drive);
    listPartitions(drive, LIST_SHOW);
    return 0;
}

FreeBlockReason showFreeBlocks(uint16_t drive) {
    FreeBlock block;
    if (FreeBlockReason reason = chooseFreeBlock(drive, block)) return reason;
    return createInBlock(drive, block);
}
