#include "kukaku/layout/partition_reader.h"

#include <string.h>

#include "kukaku/disk/disk_bios.h"
#include "kukaku/layout/byte_order.h"
#include "kukaku/layout/disk_layout.h"
#include "kukaku/layout/mbr_format.h"
#include "kukaku/layout/system_ids.h"
#include "kukaku/layout/table_form.h"
#include "kukaku/ui/messages.h"

PartitionRecord partitionTable[MAX_PARTITIONS];
uint16_t tableEntriesHeld = 0;
uint16_t tableEntriesIgnored = 0;

namespace {
enum {
    MBR_READ_AHEAD_BYTES = 4096,
    GPT_HEADER_READ_BYTES = 512,  // the head of sector 1, when the read-ahead ends before it
    PC98_BOOT_MENU_SECTOR = 2,
};
const int16_t PC98_READ_FAILED = -3;

bool isExtendedId(uint8_t id) {
    return id == MBR_ID_EXTENDED || id == MBR_ID_EXTENDED_LBA || id == MBR_ID_EXTENDED_HIDDEN;
}

bool holdsGptHeader(const uint8_t* sector) {
    return memcmp(sector, GPT_HEADER_TAG, GPT_HEADER_TAG_BYTES) == 0;
}

// A GPT behind an MBR: an entry of the protective type, which every GPT
// tool puts there, or its header in sector 1.  With 4096-byte sectors the
// read-ahead ends before sector 1: its first bytes are read on their own,
// to where the start area mirrors them.
bool mbrGuardsGpt(uint16_t daua, uint16_t sectorSize, uint16_t bytesLoaded) {
    for (uint16_t i = 0; i < MBR_ENTRY_COUNT; ++i)
        if (startArea[MBR_ENTRIES + i * MBR_ENTRY_BYTES + MBR_ENTRY_SYSTEM_ID] == MBR_ID_GPT_PROTECTIVE) return true;
    uint32_t header = sectorSize;
    if (header + GPT_HEADER_TAG_BYTES > bytesLoaded) {
        if (bytesLoaded != MBR_READ_AHEAD_BYTES || header + GPT_HEADER_READ_BYTES > START_AREA_BYTES ||
            readSectors(daua, 1, 0, GPT_HEADER_READ_BYTES, startArea + header) != 0)
            return false;
    }
    return holdsGptHeader(startArea + header);
}

void fillMbrRecord(PartitionRecord& r, const uint8_t* entry) {
    r.startSector = load32(entry + MBR_ENTRY_START_LBA);
    r.sectorCount = load32(entry + MBR_ENTRY_SECTOR_COUNT);
    r.endSector = r.startSector + r.sectorCount;
    r.systemId = entry[MBR_ENTRY_SYSTEM_ID];
    r.flags = entry[MBR_ENTRY_BOOT] == MBR_BOOT_ACTIVE ? uint8_t(FLAG_ACTIVE) : uint8_t(0);
    if (isExtendedId(r.systemId)) r.flags = FLAG_EXTENDED;
}

// The record stands for entry `slot` exactly as the disk holds it.
void keepEntry(PartitionRecord& r, const uint8_t* entry, uint16_t bytes, uint16_t slot) {
    memset(r.rawEntry, 0, RAW_ENTRY_BYTES);
    memcpy(r.rawEntry, entry, bytes);
    r.tableSlot = uint8_t(slot);
    r.tableState = TABLE_ON_DISK | TABLE_AS_READ;
    tableEntriesHeld = uint16_t(tableEntriesHeld | 1u << slot);
}

void fillPc98Record(PartitionRecord& r, const uint8_t* entry, uint32_t spc) {
    uint16_t iplCylinder = load16(entry + PC98_ENTRY_IPL_CYLINDER);
    uint16_t endCylinder = load16(entry + PC98_ENTRY_END_CYLINDER);
    uint16_t cylinders = uint16_t(endCylinder - iplCylinder + 1);
    uint64_t start = uint64_t(iplCylinder) * spc;
    uint64_t count = uint64_t(cylinders) * spc;
    r.startSector = uint32_t(start);
    r.sectorCount = uint32_t(count);
    r.endSector = r.startSector + r.sectorCount;
    r.systemId = entry[PC98_ENTRY_SID];
    r.mid = entry[PC98_ENTRY_MID];
    r.flags = (r.systemId & PC98_SID_ACTIVE) ? uint8_t(FLAG_ACTIVE) : uint8_t(0);
    r.pc98Reserved = load16(entry + PC98_ENTRY_RESERVED);
    r.pc98IplSectorHead = load16(entry + PC98_ENTRY_IPL_SECTOR);
    r.pc98StartSectorHead = load16(entry + PC98_ENTRY_START_SECTOR);
    memcpy(r.name, entry + PC98_ENTRY_NAME, PC98_NAME_BYTES);
    // An end below the IPL cylinder wraps the length; such an entry, and one
    // whose extent leaves the 32-bit sector range, is kept as read.
    if (endCylinder < iplCylinder || start + count > 0xFFFFFFFFull) r.flags |= FLAG_DAMAGED;
}
}  // namespace

namespace {
// What the reader makes of the record's entry bytes again.
void rereadEntry(const DriveRecord& d, const PartitionRecord& r, PartitionRecord& fresh) {
    memset(&fresh, 0, sizeof fresh);
    if (isPc98Form(d.layoutKind))
        fillPc98Record(fresh, r.rawEntry, sectorsPerCylinder(d));
    else
        fillMbrRecord(fresh, r.rawEntry);
}
}  // namespace

bool isExtentAsRead(uint16_t drive, const PartitionRecord& r) {
    if (drive >= driveCount || isEmptyRecord(r)) return false;
    const DriveRecord& d = driveTable[drive];
    PartitionRecord fresh;
    rereadEntry(d, r, fresh);
    bool same = fresh.startSector == r.startSector && fresh.sectorCount == r.sectorCount &&
                fresh.endSector == r.endSector;
    if (isPc98Form(d.layoutKind)) return same;
    return same && fresh.systemId == r.systemId && (fresh.flags & FLAG_EXTENDED) == (r.flags & FLAG_EXTENDED);
}

bool isRecordAsRead(uint16_t drive, const PartitionRecord& r) {
    if (drive >= driveCount || !(r.tableState & TABLE_AS_READ)) return false;
    // What the reader makes of the entry again, against what the record
    // holds now: a change that was not marked is still written.
    PartitionRecord fresh;
    rereadEntry(driveTable[drive], r, fresh);
    return fresh.startSector == r.startSector && fresh.sectorCount == r.sectorCount &&
           fresh.endSector == r.endSector && fresh.flags == r.flags &&
           fresh.systemId == r.systemId && fresh.mid == r.mid &&
           fresh.pc98Reserved == r.pc98Reserved && fresh.pc98IplSectorHead == r.pc98IplSectorHead &&
           fresh.pc98StartSectorHead == r.pc98StartSectorHead &&
           memcmp(fresh.name, r.name, PC98_NAME_BYTES) == 0;
}

void clearPartitionTable() {
    memset(partitionTable, 0, sizeof partitionTable);
    tableEntriesHeld = 0;
    tableEntriesIgnored = 0;
}

int16_t readPartitionTable(uint16_t drive) {
    if (drive >= driveCount) return 0;
    int16_t count;
    switch (tableFormOf(driveTable[drive].layoutKind)) {
    case TABLE_FORM_PC98: count = readPc98Table(drive); break;
    // PC/AT, and a disk without a table of either form: sector 0 as an MBR.
    default: count = readMbrTable(drive); break;
    }
    if (count < 0) return 0;
    sortPartitionRecords(uint16_t(count));
    return count;
}

int16_t readMbrTable(uint16_t drive) {
    if (drive >= driveCount) return 0;
    uint16_t daua = driveTable[drive].daua;
    tableEntriesHeld = 0;
    tableEntriesIgnored = 0;
    gptInStartArea = false;
    BiosStatus ahead = readSectors(daua, 0, 0, MBR_READ_AHEAD_BYTES, startArea);
    mbrFollowingSectorsLoaded = ahead == 0;
    if (readSectors(daua, 0, 0, MBR_BYTES, startArea) != 0) {
        startAreaUnread = true;
        return 0;
    }
    startAreaUnread = false;
    gptInStartArea = mbrGuardsGpt(daua, driveTable[drive].sectorSize,
                                  mbrFollowingSectorsLoaded ? uint16_t(MBR_READ_AHEAD_BYTES) : uint16_t(MBR_BYTES));

    int16_t count = 0;
    for (uint16_t i = 0; i < MBR_ENTRY_COUNT; ++i) {
        const uint8_t* entry = startArea + MBR_ENTRIES + i * MBR_ENTRY_BYTES;
        uint32_t start = load32(entry + MBR_ENTRY_START_LBA);
        uint32_t length = load32(entry + MBR_ENTRY_SECTOR_COUNT);
        if (start == 0 || length == 0) {
            tableEntriesIgnored = uint16_t(tableEntriesIgnored | 1u << i);
            continue;
        }
        PartitionRecord& r = partitionTable[count++];
        fillMbrRecord(r, entry);
        keepEntry(r, entry, MBR_ENTRY_BYTES, i);
    }
    return count;
}

int16_t readPc98Table(uint16_t drive) {
    if (drive >= driveCount) return 0;
    const DriveRecord& d = driveTable[drive];
    tableEntriesHeld = 0;
    tableEntriesIgnored = 0;
    bool failed = false;
    if (readSectors(d.daua, 0, 0, START_SECTOR0_BYTES, startArea + START_SECTOR0) != 0) {
        printLine("MBR読込みでエラーが発生しました.");
        failed = true;
    }
    if (readSectors(d.daua, PC98_TABLE_SECTOR, 0, PC98_TABLE_BYTES, startArea + START_PC98_TABLE) !=
        0) {
        printLine("パーティションテーブル読込みでエラーが発生しました.");
        failed = true;
    }
    if (readSectors(d.daua, PC98_BOOT_MENU_SECTOR, 0, BOOT_MENU_AREA_BYTES,
                    startArea + START_BOOT_MENU) != 0) {
        printLine("起動メニュー領域読込みでエラーが発生しました.");
        failed = true;
    }
    startAreaUnread = failed;
    mbrFollowingSectorsLoaded = true;
    gptInStartArea = !failed && holdsGptHeader(startArea + START_PC98_TABLE);
    if (failed) return PC98_READ_FAILED;

    uint32_t spc = sectorsPerCylinder(d);
    uint16_t entries = d.maxEntries > PC98_ENTRIES_512 ? uint16_t(PC98_ENTRIES_512) : d.maxEntries;
    int16_t count = 0;
    for (uint16_t i = 0; i < entries; ++i) {
        const uint8_t* entry = startArea + START_PC98_TABLE + i * PC98_ENTRY_BYTES;
        if (load16(entry + PC98_ENTRY_IPL_CYLINDER) == 0 ||
            load16(entry + PC98_ENTRY_START_CYLINDER) == 0 ||
            load16(entry + PC98_ENTRY_END_CYLINDER) == 0) {
            tableEntriesIgnored = uint16_t(tableEntriesIgnored | 1u << i);
            continue;
        }
        PartitionRecord& r = partitionTable[count++];
        fillPc98Record(r, entry, spc);
        keepEntry(r, entry, PC98_ENTRY_BYTES, i);
    }

    const uint8_t* signature = startArea + START_SIGNATURE_SECTOR;
    driveTable[drive].diskSignature = load32(signature + PC98_SIGNATURE_VALUE);
    if (!hasBootMark(signature + PC98_SIGNATURE_MARK)) driveTable[drive].diskSignature = 0;
    return count;
}

Result sortPartitionRecords(uint16_t count) {
    if (count > MAX_PARTITIONS) count = MAX_PARTITIONS;
    for (uint16_t i = 1; i < count; ++i) {
        PartitionRecord moving = partitionTable[i];
        uint16_t j = i;
        while (j > 0 && moving.startSector < partitionTable[j - 1].startSector) {
            partitionTable[j] = partitionTable[j - 1];
            --j;
        }
        partitionTable[j] = moving;
    }
    return 0;
}
