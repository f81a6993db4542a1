#include "kukaku/ops/state_commands.h"

#include <string.h>

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/partition_writer.h"
#include "kukaku/layout/pc98_table_format.h"
#include "kukaku/layout/table_form.h"
#include "kukaku/ops/partition_choice.h"
#include "kukaku/ops/partition_list.h"
#include "runtime/dos_io.h"
#include "kukaku/ui/messages.h"
#include "kukaku/ui/screen.h"

namespace {
// Rows between the cursor and the old list's lines: the list's bottom line,
// and one more when an input line was printed below it.
const uint16_t BELOW_LIST = 2;
const uint16_t BELOW_LIST_AND_INPUT = 3;

const uint32_t SIGNATURE_KEEP = 0xFFFFFFFFu;
const uint16_t SIGNATURE_SECTOR_BYTES = 512;

bool isPc98(uint16_t drive) { return isPc98Form(driveTable[drive].layoutKind); }

// PC-98: the record's flag and the sid's active bit go together; any number
// of partitions may be active.
void switchPc98Active(PartitionRecord& r) {
    markRecordChanged(r);
    if (r.flags & FLAG_ACTIVE) {
        r.flags = uint8_t(r.flags & ~FLAG_ACTIVE);
        r.systemId = uint8_t(r.systemId & ~PC98_SID_ACTIVE);
    } else {
        r.flags = uint8_t(r.flags | FLAG_ACTIVE);
        r.systemId = uint8_t(r.systemId | PC98_SID_ACTIVE);
    }
}

// PC/AT: the chosen partition becomes the only active one (an extended
// one is never active, so choosing it leaves none).  Only the records whose
// mark goes count as changed: the others are written back as they were read.
void makeOnlyPcatActive(uint16_t drive, uint16_t chosen) {
    PartitionRecord& r = partitionTable[chosen];
    markRecordChanged(r);
    uint16_t count = driveTable[drive].partitionCount;
    if (count > MAX_PARTITIONS) count = MAX_PARTITIONS;
    for (uint16_t i = 0; i < count; ++i) {
        PartitionRecord& other = partitionTable[i];
        if (i == chosen || (other.flags & FLAG_EXTENDED) || !(other.flags & FLAG_ACTIVE)) continue;
        other.flags = uint8_t(other.flags & ~FLAG_ACTIVE);
        markRecordChanged(other);
    }
    if (!(r.flags & FLAG_EXTENDED)) r.flags = uint8_t(r.flags | FLAG_ACTIVE);
}

// PC/AT: at most one partition is active, and never an extended one.
void switchPcatActive(uint16_t drive, uint16_t chosen) {
    PartitionRecord& r = partitionTable[chosen];
    if (r.flags & FLAG_ACTIVE) {
        markRecordChanged(r);
        r.flags = uint8_t(r.flags & ~FLAG_ACTIVE);
        return;
    }
    makeOnlyPcatActive(drive, chosen);
}

// The partition at the index, chosen beforehand: true when the drive's
// table is usable and holds it.
bool partitionGiven(uint16_t drive, uint16_t index) {
    if (drive >= driveCount || requirePartitionTable(drive) != RESULT_OK) return false;
    return index < driveTable[drive].partitionCount && index < MAX_PARTITIONS;
}

void switchActive(uint16_t drive, uint16_t chosen) {
    if (isPc98(drive))
        switchPc98Active(partitionTable[chosen]);
    else
        switchPcatActive(drive, chosen);
}

void switchBootable(PartitionRecord& r) {
    r.mid = uint8_t(r.mid ^ PC98_MID_BOOTABLE);
    markRecordChanged(r);
}

void storeName(PartitionRecord& r, const char* name) {
    memcpy(r.name, name, PC98_NAME_BYTES);
    markRecordChanged(r);
}

// Only the byte is stored; in PC-98 form the sid's bit 7 with it, while
// the record's flags stay as they were.
void storeSystemId(PartitionRecord& r, uint32_t value) {
    r.systemId = uint8_t(value & 0xFF);
    markRecordChanged(r);
}

// Only disks of 512-byte sectors have a signature; false, with the
// refusal, for any other.
bool signatureDefined(uint16_t drive) {
    if (driveTable[drive].sectorSize == SIGNATURE_SECTOR_BYTES) return true;
    printLine("セクタ長が512バイトでないディスクには署名は定義されません.");
    playChime();
    signatureWriteFlag = false;
    return false;
}

// FFFFFFFFh keeps the signature as it is; it is still written again.
void storeSignature(uint16_t drive, uint32_t value) {
    if (value != SIGNATURE_KEEP) driveTable[drive].diskSignature = value;
    signatureWriteFlag = true;
}
}  // namespace

Result toggleActive(uint16_t drive) {
    Choice chosen = choosePartition(drive, PAINT_BEFORE_TEXT, ATTR_GREEN);
    if (chosen < 0) return chosen;
    switchActive(drive, uint16_t(chosen));
    redrawPartitionList(drive, BELOW_LIST);
    return RESULT_OK;
}

Result toggleBootable(uint16_t drive) {
    if (drive >= driveCount) return RESULT_NOTHING_TO_DO;
    if (requirePartitionTable(drive) != RESULT_OK) return RESULT_NOTHING_TO_DO;
    if (driveTable[drive].partitionCount == 0) {
        reportNoPartition(drive, PAINT_AFTER_TEXT, ATTR_GREEN);
        return RESULT_NOTHING_TO_DO;
    }
    // PC/AT tables have no bootable mark: refused before the list.
    if (!isPc98(drive)) return RESULT_NOTHING_TO_DO;
    Choice chosen = listPartitions(drive, LIST_SELECT);
    if (chosen < 0) return chosen;
    switchBootable(partitionTable[chosen]);
    redrawPartitionList(drive, BELOW_LIST);
    return RESULT_OK;
}

Result renamePartition(uint16_t drive) {
    Choice chosen = choosePartition(drive, PAINT_AFTER_TEXT, ATTR_YELLOW);
    if (chosen < 0) return chosen;
    // PC/AT entries carry no name.
    if (!isPc98(drive)) return RESULT_NOTHING_TO_DO;
    storeName(partitionTable[chosen], inputPartitionName());
    redrawPartitionList(drive, BELOW_LIST_AND_INPUT);
    return RESULT_OK;
}

Result changeSystemId(uint16_t drive) {
    Choice chosen = choosePartition(drive, PAINT_AFTER_TEXT, ATTR_YELLOW);
    if (chosen < 0) return chosen;
    // The question goes on the row above the list's header, so that the
    // line end of the answer leaves the cursor on the header row.
    moveAboveList(drive, BELOW_LIST_AND_INPUT);
    uint32_t value = inputHex("新しいFile system IDを16進数二桁で入力してください ==>");
    storeSystemId(partitionTable[chosen], value);
    listPartitions(drive, LIST_SHOW);
    errorPrintf("                                                                 FSIDを%2.2Xに変更\r",
                unsigned(value & 0xFFFF));
    return RESULT_OK;
}

Result setDiskSignature(uint16_t drive) {
    if (drive >= driveCount) return RESULT_NOTHING_TO_DO;
    if (requirePartitionTable(drive) != RESULT_OK) return RESULT_NOTHING_TO_DO;
    if (!signatureDefined(drive)) return RESULT_NOTHING_TO_DO;
    storeSignature(drive, inputHex("十六進数８桁で入力してください（0で削除） ==>"));
    return RESULT_OK;
}

Result toggleActiveAt(uint16_t drive, uint16_t index) {
    if (!partitionGiven(drive, index)) return RESULT_NOTHING_TO_DO;
    switchActive(drive, index);
    return RESULT_OK;
}

Result makeOnlyActiveAt(uint16_t drive, uint16_t index) {
    if (!partitionGiven(drive, index) || isPc98(drive)) return RESULT_NOTHING_TO_DO;
    makeOnlyPcatActive(drive, index);
    return RESULT_OK;
}

Result toggleBootableAt(uint16_t drive, uint16_t index) {
    if (!partitionGiven(drive, index) || !isPc98(drive)) return RESULT_NOTHING_TO_DO;
    switchBootable(partitionTable[index]);
    return RESULT_OK;
}

Result renamePartitionAt(uint16_t drive, uint16_t index, const char* name) {
    if (!partitionGiven(drive, index) || !isPc98(drive)) return RESULT_NOTHING_TO_DO;
    storeName(partitionTable[index], name);
    return RESULT_OK;
}

Result changeSystemIdAt(uint16_t drive, uint16_t index, uint8_t systemId) {
    if (!partitionGiven(drive, index) || !isPc98(drive)) return RESULT_NOTHING_TO_DO;
    storeSystemId(partitionTable[index], systemId);
    return RESULT_OK;
}

Result setDiskSignatureTo(uint16_t drive, uint32_t signature) {
    if (drive >= driveCount || requirePartitionTable(drive) != RESULT_OK) return RESULT_NOTHING_TO_DO;
    if (!signatureDefined(drive)) return RESULT_NOTHING_TO_DO;
    storeSignature(drive, signature);
    return RESULT_OK;
}
