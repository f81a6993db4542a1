/*
 * Turns the records in the shared partitionTable into text lines and passes them to
 * showFramedList, either to let the user choose one or only to display them. The table carries no
 * drive index, so it must already hold the records of the drive passed in; the drive record
 * supplies the layout, the count and the sector geometry. The lines are rebuilt on each call,
 * which is how a redraw picks up changes made in memory. A smaller part clears one word in the
 * in-memory start area.
 */
#include "kukaku/ops/partition_list.h"

#include "kukaku/base/result_codes.h"
#include "kukaku/base/options.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/byte_order.h"
#include "kukaku/layout/filesystem_names.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/partition_writer.h"
#include "kukaku/layout/table_form.h"
#include "runtime/dos_io.h"
#include "kukaku/ui/selection_lists.h"

namespace {
const char PROMPT_LINE[] =
    "+-------いずれかの領域を↑↓で選択しENTERで決定----[ESC]で終了---------------+";
const char EMPTY_MESSAGE[] =
    "    このディスクドライブには領域（パーティション）はひとつもありません.   ";
// The headings are fixed text over columns laid out in formatPc98Line, so a changed field width
// there needs the same change here.
const ListDescriptor PC98_LIST = {
    "+---パーティションのリスト------開始----終了------容量----属性--FILE SYSTEM--+",
    PROMPT_LINE,
    EMPTY_MESSAGE,
};
const ListDescriptor PCAT_LIST = {
    "+---パーティション----容量----開始ｾｸﾀ--終了ｾｸﾀ----TOTAL--属性--FILE SYSTEM---+",
    PROMPT_LINE,
    EMPTY_MESSAGE,
};

// No line of the partition list is disabled.
const uint16_t NO_DISABLED_ROWS[MAX_PARTITIONS] = {0};

const char* activeMark(const PartitionRecord& r) { return (r.flags & FLAG_ACTIVE) ? "[A]" : "[ ]"; }

const char* bootableMark(const PartitionRecord& r) {
    return (r.mid & PC98_MID_BOOTABLE) ? "[B]" : "[ ]";
}

// Active is tested first, so a record carrying both flags shows [A]. Each result is three
// characters wide, which keeps the columns after it in place.
const char* pcatMark(const PartitionRecord& r) {
    if (r.flags & FLAG_ACTIVE) return "[A]";
    if (r.flags & FLAG_EXTENDED) return "[X]";
    return "[ ]";
}

// Bytes A0h to DFh fall between the two ranges and are treated as single-byte characters.
bool isShiftJisLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool isShiftJisTrail(uint8_t c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// The size and end columns of a PC-98 line.  An entry kept as damaged has
// no sound length: its size, and its end, which comes from that length,
// are shown as '-' in the same widths.
void formatPc98Line(char* line, uint16_t i, const PartitionRecord& r, const DriveRecord& d) {
    bool damaged = (r.flags & FLAG_DAMAGED) != 0;
    char name[PC98_NAME_BYTES + 1];
    printableName(name, r.name);
    char size[12];
    char end[12];
    // endSector is the first sector after the partition, so the difference is the full length.
    // With a shift of 11, 204800 sectors give 100; a remainder is dropped.
    unsigned long mebibytes = (r.endSector - r.startSector) >> megabyteShift(d.sectorSize);
    if (damaged)
        formatText(size, sizeof size, "%7s", "-");
    else
        formatText(size, sizeof size, "%7lu", mebibytes);
    if (optionFlags & OPTION_CYLINDER_MODE) {
        // A geometry that yields zero sectors per cylinder shows cylinder 0 instead of dividing by
        // zero.
        uint32_t spc = sectorsPerCylinder(d);
        long first = spc ? long(r.startSector / spc) : 0;
        // With 1000 sectors per cylinder, a partition from sector 5000 to 10000 shows 5 and 10:
        // the second number is the cylinder after the last one used.
        long after = spc ? long(r.endSector / spc) : 0;
        if (damaged)
            formatText(end, sizeof end, "%5s", "-");
        else
            formatText(end, sizeof end, "%5ld", after);
        formatText(line, PARTITION_LINE_BYTES,
                   "領域〔%2d〕%16.16s %5ld～%s ｼﾘﾝﾀﾞ%sMB %3s%3s ID=%2.2X,%s", i, name, first, end,
                   size, activeMark(r), bootableMark(r), r.systemId, pc98SystemName(r.systemId));
    } else {
        if (damaged)
            formatText(end, sizeof end, "%8s", "-");
        else
            formatText(end, sizeof end, "%8.6lX", (unsigned long)r.endSector);
        formatText(line, PARTITION_LINE_BYTES,
                   "領域〔%2d〕%16.16s %8.6lX~%s %sMB %3s%3s ID=%2.2X,%s", i, name,
                   (unsigned long)r.startSector, end, size, activeMark(r), bootableMark(r),
                   r.systemId, pc98SystemName(r.systemId));
    }
}

void formatPcatLine(char* line, uint16_t i, const PartitionRecord& r) {
    // The end column is start plus count, the first sector after the partition: start 2048 and
    // count 204800 print as 000800, 032800 and 032000.
    formatText(line, PARTITION_LINE_BYTES,
               "  Partition[%1d] %7luMiB  %8.6lX～%8.6lX, %8.6lX %3s  ID=%2.2X,%6.6s", i,
               (unsigned long)(r.sectorCount >> 11), (unsigned long)r.startSector,
               (unsigned long)(r.startSector + r.sectorCount), (unsigned long)r.sectorCount,
               pcatMark(r), r.systemId, mbrSystemName(r.systemId));
}
}  // namespace

Choice listPartitions(uint16_t drive, int16_t mode) {
    if (drive >= MAX_DRIVES) return RESULT_NOTHING_TO_DO;
    const DriveRecord& d = driveTable[drive];
    bool pc98 = isPc98Form(d.layoutKind);
    // The count is capped because it indexes both partitionTable and partitionLines.
    uint16_t count = d.partitionCount > MAX_PARTITIONS ? uint16_t(MAX_PARTITIONS) : d.partitionCount;
    for (uint16_t i = 0; i < count; ++i) {
        if (pc98)
            formatPc98Line(partitionLines[i], i, partitionTable[i], d);
        else
            formatPcatLine(partitionLines[i], i, partitionTable[i]);
    }
    // Only LIST_SHOW makes the list display-only; any other mode lets the user choose. With a
    // count of 0 no line is built, and the descriptor brings the message for an empty list.
    return showFramedList(count, partitionLines, NO_DISABLED_ROWS,
                          mode == LIST_SHOW ? uint16_t(LIST_DISPLAY_ONLY) : uint16_t(0),
                          pc98 ? &PC98_LIST : &PCAT_LIST);
}

Result clearIplWord(uint16_t drive) {
    if (drive >= MAX_DRIVES) return 0;
    const DriveRecord& d = driveTable[drive];
    if (!isPc98Form(d.layoutKind)) return 0;
    // The word's offset in the start area depends on the sector size: 512 and 1024 share one
    // offset, and any other size takes the small one.
    bool large = d.sectorSize == 512 || d.sectorSize == 1024;
    store16(startArea + (large ? IPL_WORD_OFFSET : IPL_WORD_OFFSET_SMALL), 0);
    sectorRewriteFlag = true;
    return 0;
}

void printableName(char out[17], const uint8_t name[16]) {
    uint16_t n = 0;
    // Each pass writes as many bytes as it reads, so n stays equal to i and at most 16 bytes go
    // out, leaving out[16] for the NUL.
    for (uint16_t i = 0; i < PC98_NAME_BYTES && name[i] != 0;) {
        uint8_t c = name[i];
        // A lead byte in the last position, or one without a valid trail, is copied alone and the
        // next byte is judged by itself: 83h 0Ah becomes 83h and '_', so a line feed cannot hide
        // behind a lead byte.
        if (isShiftJisLead(c) && i + 1 < PC98_NAME_BYTES && isShiftJisTrail(name[i + 1])) {
            out[n++] = char(c);
            out[n++] = char(name[i + 1]);
            i = uint16_t(i + 2);
            continue;
        }
        out[n++] = (c < 0x20 || c == 0x7F) ? '_' : char(c);
        ++i;
    }
    out[n] = 0;
}

// The GPT test counts only when requirePartitionTable refuses the drive. The list's own result is
// ignored, since nothing is chosen here.
Result showPartitionSummary(uint16_t drive) {
    // A table on a disk with a GPT is shown, after the line that says why
    // nothing will be written there.
    bool shown = requirePartitionTable(drive) == 0 ||
                 (gptInStartArea && tableFormOf(driveTable[drive].layoutKind) != TABLE_FORM_NONE);
    if (shown)
        listPartitions(drive, LIST_SHOW);
    else
        errorWrite("パーティション情報はありません.\r\n");
    return 0;
}
