#include "kukaku/layout/partition_writer.h"

#include <string.h>

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/layout/byte_order.h"
#include "kukaku/layout/mbr_format.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/system_ids.h"
#include "kukaku/layout/table_form.h"
#include "runtime/dos_io.h"
#include "kukaku/ui/messages.h"

namespace {
enum {
    MBR_WRITE_BYTES = 1024,  // the MBR and the sector after it as read
    MAX_SECTOR_BYTES = 4096,
    SECTOR0_ZERO_FILLED_BYTES = 1024,
};
const BiosStatus NOT_WRITTEN = -1;

// Sector images that do not fit the start area's fixed regions.
uint8_t sectorImage[MAX_SECTOR_BYTES];

void reportMbrWriteError() { printLine("MBR書込みでエラーが発生しました."); }
void reportTableWriteError() { printLine("パーティションテーブル書込みでエラーが発生しました."); }


uint8_t chsFormId(uint8_t id) {
    switch (id) {
    case MBR_ID_FAT32_LBA: return MBR_ID_FAT32;
    case MBR_ID_FAT16_LBA: return MBR_ID_FAT16;
    case MBR_ID_EXTENDED_LBA: return MBR_ID_EXTENDED;
    default: return id;
    }
}

uint8_t lbaFormId(uint8_t id) {
    switch (id) {
    case MBR_ID_FAT12:
    case MBR_ID_XENIX_ROOT:
    case MBR_ID_FAT16_SMALL:
    case MBR_ID_FAT16: return MBR_ID_FAT16_LBA;
    case MBR_ID_FAT32: return MBR_ID_FAT32_LBA;
    case MBR_ID_EXTENDED: return MBR_ID_EXTENDED_LBA;
    default: return id;
    }
}

void buildMbrEntry(uint8_t* entry, PartitionRecord& r, uint32_t spt, uint32_t spc) {
    memset(entry, 0, MBR_ENTRY_BYTES);
    if (isEmptyRecord(r)) return;
    store32(entry + MBR_ENTRY_START_LBA, r.startSector);
    store32(entry + MBR_ENTRY_SECTOR_COUNT, r.sectorCount);
    entry[MBR_ENTRY_BOOT] = (r.flags & FLAG_ACTIVE) ? uint8_t(MBR_BOOT_ACTIVE) : uint8_t(0);
    entry[MBR_ENTRY_START_HEAD] = MBR_HEAD_UNSET;
    store16(entry + MBR_ENTRY_START_CHS, MBR_CHS_UNSET);
    entry[MBR_ENTRY_END_HEAD] = MBR_HEAD_UNSET;
    store16(entry + MBR_ENTRY_END_CHS, MBR_CHS_UNSET);
    // Addresses only in a geometry the fields can hold: a track of more than
    // 63 sectors (a large SCSI translation) or more than 255 heads has no
    // CHS address a BIOS would read, so such an entry gets none and the
    // LBA form of its identifier.
    bool geometry = spt != 0 && spt <= MBR_CHS_MAX_SECTORS && spc != 0 && spc / spt <= MBR_CHS_MAX_HEADS;

    // Both addresses are filled in by one rule, so that an entry whose end
    // has an address (the CHS form of its identifier) has a start a CHS
    // read can load; one whose start fits and whose end does not keeps the
    // LBA form, with the start address for boot programs that read by CHS.
    if (geometry && r.startSector / spc < MBR_CHS_CYLINDER_LIMIT) {
        uint32_t rest = r.startSector % spc;
        entry[MBR_ENTRY_START_HEAD] = uint8_t(rest / spt);
        store16(entry + MBR_ENTRY_START_CHS,
                packChsWord(uint16_t(r.startSector / spc), uint16_t(rest % spt)));
    }

    uint32_t last = r.startSector + r.sectorCount - 1;
    if (geometry && last / spc < MBR_CHS_CYLINDER_LIMIT) {
        uint32_t rest = last % spc;
        entry[MBR_ENTRY_END_HEAD] = uint8_t(rest / spt);
        store16(entry + MBR_ENTRY_END_CHS, packChsWord(uint16_t(last / spc), uint16_t(rest % spt)));
        r.systemId = chsFormId(r.systemId);
    } else {
        r.systemId = lbaFormId(r.systemId);
    }
    entry[MBR_ENTRY_SYSTEM_ID] = r.systemId;
}

// keepCylinders: the entry's cylinder fields, and the end sector and head,
// go back as read, as they do for a damaged entry, whose extent is unknown,
// and for one whose extent no command changed (a flag, the name or the ID
// did), whatever another tool put there.
void buildPc98Entry(uint8_t* entry, const PartitionRecord& r, uint32_t spc, bool keepCylinders) {
    if (keepCylinders || (r.flags & FLAG_DAMAGED)) {
        // Cylinder fields exactly as read; what a command may change on top.
        memcpy(entry, r.rawEntry, PC98_ENTRY_BYTES);
    } else {
        if (r.startSector == 0 || r.sectorCount == 0 || r.endSector == 0) return;
        uint32_t first = uint32_t((uint64_t(r.startSector) + spc - 1) / spc);
        store16(entry + PC98_ENTRY_IPL_CYLINDER, uint16_t(first));
        store16(entry + PC98_ENTRY_START_CYLINDER, uint16_t(first));
        store16(entry + PC98_ENTRY_END_CYLINDER, uint16_t(r.sectorCount / spc + first - 1));
        entry[PC98_ENTRY_END_SECTOR] = 0;
        entry[PC98_ENTRY_END_HEAD] = 0;
    }
    entry[PC98_ENTRY_MID] = r.mid;
    entry[PC98_ENTRY_SID] = r.systemId;
    store16(entry + PC98_ENTRY_RESERVED, r.pc98Reserved);
    store16(entry + PC98_ENTRY_IPL_SECTOR, r.pc98IplSectorHead);
    store16(entry + PC98_ENTRY_START_SECTOR, r.pc98StartSectorHead);
    memcpy(entry + PC98_ENTRY_NAME, r.name, PC98_NAME_BYTES);
}

// Where the records go in a table image: slots[i] is record i's entry, or
// NO_SLOT when it writes none.
const uint8_t NO_SLOT = 0xFF;

bool holdsEntry(const PartitionRecord& r, uint16_t entries, uint16_t claimed) {
    return (r.tableState & TABLE_ON_DISK) && r.tableSlot < entries &&
           !(claimed & (1u << r.tableSlot));
}

// The PC-98 writer's test for a record that makes an entry: a damaged one
// always does, its extent being unknown.
bool writesPc98Entry(const PartitionRecord& r) {
    if (r.flags & FLAG_DAMAGED) return true;
    return r.startSector != 0 && r.sectorCount != 0 && r.endSector != 0;
}

bool writesEntry(const PartitionRecord& r, bool pc98) {
    return pc98 ? writesPc98Entry(r) : !isEmptyRecord(r);
}

// Both forms: the boot menus, MS-DOS and other systems take the partitions
// in entry order (Linux numbers the PC/AT entries sda1 to sda4, fdisk wants
// them in disk order).  While the table holds the partitions the disk holds
// (none created, none released), each stays in the entry it came from, so
// that a table another tool wrote in its own order, or with gaps, keeps the
// order and the numbers its tools show.  Once a partition has been created
// or released, the table is written anew in the order of the partitions on
// the disk, record i in entry i, as the program lists them: a new one then
// stands where it lies on the disk, and a released one leaves no empty
// entry among the others.  Entries still as read keep their bytes in either
// case; only their place moves.
// True when the entries are kept; slots and claimed say where records go.
bool entriesKept(uint8_t* slots, uint16_t entries, bool pc98, uint16_t& claimed) {
    claimed = 0;
    bool kept = true;
    for (uint16_t i = 0; i < MAX_PARTITIONS; ++i) {
        slots[i] = NO_SLOT;
        const PartitionRecord& r = partitionTable[i];
        if (!writesEntry(r, pc98)) continue;
        if (!holdsEntry(r, entries, claimed)) {
            kept = false;
            break;
        }
        slots[i] = r.tableSlot;
        claimed = uint16_t(claimed | 1u << r.tableSlot);
    }
    if (kept && claimed == tableEntriesHeld) return true;
    claimed = 0;
    for (uint16_t i = 0; i < MAX_PARTITIONS; ++i) {
        slots[i] = NO_SLOT;
        if (i >= entries || !writesEntry(partitionTable[i], pc98)) continue;
        slots[i] = uint8_t(i);
        claimed = uint16_t(claimed | 1u << i);
    }
    return false;
}

// An entry no record goes to is cleared when it held a partition (one since
// released) or nothing; one the reader did not take as a partition keeps
// its bytes while the entries are kept.  A table written anew clears it.
void clearVacatedEntries(uint8_t* table, uint16_t entryBytes, uint16_t entries, uint16_t claimed) {
    for (uint16_t s = 0; s < entries; ++s) {
        uint16_t bit = uint16_t(1u << s);
        if (!(claimed & bit) && !(tableEntriesIgnored & bit))
            memset(table + s * entryBytes, 0, entryBytes);
    }
}

// After an image is built, each record holds the entry it went to, so that
// the next write puts it there again.
void holdEntry(PartitionRecord& r, uint8_t slot) {
    r.tableSlot = slot;
    r.tableState = uint8_t(r.tableState | TABLE_ON_DISK);
}

void noteEntriesHeld(uint16_t claimed) {
    tableEntriesHeld = claimed;
    tableEntriesIgnored = uint16_t(tableEntriesIgnored & ~claimed);
}

bool isUnsignedValue(uint32_t signature) {
    return signature == 0 || signature == SIGNATURE_UNSIGNED || signature == 0xFFFFFFFFu;
}

// Sector 0 of a PC-98 disk: the IPL sector image with its boot mark.
BiosStatus writePc98Sector0(const DriveRecord& d) {
    uint16_t size = d.sectorSize > MAX_SECTOR_BYTES ? uint16_t(MAX_SECTOR_BYTES) : d.sectorSize;
    BiosStatus result;
    if (size <= START_SECTOR0_BYTES) {
        storeBootMark(startArea + size - 2);
        result = writeSectors(d.daua, 0, 0, size, startArea);
    } else {
        // The 512 bytes the reader loaded, then the mark at the sector's end;
        // the table image and the boot-menu area stay where they are.  A
        // 1024-byte sector gets zeros between them; a longer one keeps the
        // rest of its bytes as they are on the disk, and is not written at
        // all when they cannot be read.
        if (size == SECTOR0_ZERO_FILLED_BYTES) {
            memset(sectorImage, 0, size);
            result = 0;
        } else {
            result = readSectors(d.daua, 0, 0, size, sectorImage);
        }
        if (result == 0) {
            memcpy(sectorImage, startArea, START_SECTOR0_BYTES);
            storeBootMark(sectorImage + size - 2);
            result = writeSectors(d.daua, 0, 0, size, sectorImage);
        }
    }
    if (result != 0) reportMbrWriteError();
    return result;
}

// Sector 1: the table image.  A sector longer than the 512-byte table keeps
// the rest of its bytes as they are on the disk.
BiosStatus writePc98TableSector(const DriveRecord& d) {
    BiosStatus result;
    if (d.sectorSize <= PC98_TABLE_BYTES) {
        result = writeSectors(d.daua, PC98_TABLE_SECTOR, 0, d.sectorSize, startArea + START_PC98_TABLE);
    } else {
        uint16_t size = d.sectorSize > MAX_SECTOR_BYTES ? uint16_t(MAX_SECTOR_BYTES) : d.sectorSize;
        result = readSectors(d.daua, PC98_TABLE_SECTOR, 0, size, sectorImage);
        if (result == 0) {
            memcpy(sectorImage, startArea + START_PC98_TABLE, PC98_TABLE_BYTES);
            result = writeSectors(d.daua, PC98_TABLE_SECTOR, 0, size, sectorImage);
        }
    }
    if (result != 0) reportTableWriteError();
    return result;
}

BiosStatus writeSignatureSector(const DriveRecord& d) {
    uint8_t* sector = startArea + START_SIGNATURE_SECTOR;
    store32(sector + PC98_SIGNATURE_VALUE, d.diskSignature);
    if (isUnsignedValue(d.diskSignature)) {
        store32(sector + PC98_SIGNATURE_TAIL, d.diskSignature);
    } else {
        sector[PC98_SIGNATURE_TAIL] = 0;
        sector[PC98_SIGNATURE_TAIL + 1] = 0;
        storeBootMark(sector + PC98_SIGNATURE_MARK);
    }
    return writeSectors(d.daua, PC98_SIGNATURE_SECTOR, 0, PC98_SIGNATURE_BYTES, sector);
}
}  // namespace

bool refuseWithoutStartArea() {
    if (!startAreaUnread) return false;
    printLine("ディスク先頭の読込みに失敗しているため, 書き込みを中止しました.");
    return true;
}

BiosStatus writeSector0Image(uint16_t drive) {
    if (drive >= driveCount) return NOT_WRITTEN;
    return writePc98Sector0(driveTable[drive]);
}

uint16_t packChsWord(uint16_t cylinder, uint16_t sector) {
    uint16_t low = uint16_t(((sector + 1) & 0x3F) | ((cylinder >> 8) & 0x03) << 6);
    return uint16_t(low | (cylinder & 0xFF) << 8);
}

Result buildMbrImage(uint16_t drive) {
    if (drive >= driveCount) return 0;
    const DriveRecord& d = driveTable[drive];
    uint32_t spt = d.sectorsPerTrack;
    uint32_t spc = sectorsPerCylinder(d);
    uint8_t slots[MAX_PARTITIONS];
    uint16_t claimed = 0;
    if (!entriesKept(slots, MBR_ENTRY_COUNT, false, claimed)) tableEntriesIgnored = 0;
    clearVacatedEntries(startArea + MBR_ENTRIES, MBR_ENTRY_BYTES, MBR_ENTRY_COUNT, claimed);
    for (uint16_t i = 0; i < MAX_PARTITIONS; ++i) {
        if (slots[i] == NO_SLOT) continue;
        uint8_t* entry = startArea + MBR_ENTRIES + slots[i] * MBR_ENTRY_BYTES;
        PartitionRecord& r = partitionTable[i];
        if (isRecordAsRead(drive, r)) {
            memcpy(entry, r.rawEntry, MBR_ENTRY_BYTES);
        } else if (isExtentAsRead(drive, r)) {
            // Only its active mark changed: the addresses and identifier the
            // tool that made it chose stay, in that tool's geometry.
            memcpy(entry, r.rawEntry, MBR_ENTRY_BYTES);
            entry[MBR_ENTRY_BOOT] = (r.flags & FLAG_ACTIVE) ? uint8_t(MBR_BOOT_ACTIVE) : uint8_t(0);
        } else {
            buildMbrEntry(entry, r, spt, spc);
        }
        holdEntry(r, slots[i]);
    }
    noteEntriesHeld(claimed);
    store32(startArea + MBR_DISK_SIGNATURE, d.diskSignature);
    storeBootMark(startArea + MBR_BOOT_MARK);
    return 0;
}

Result buildPc98TableImage(uint16_t drive) {
    if (drive >= driveCount) return 0;
    const DriveRecord& d = driveTable[drive];
    uint32_t spc = sectorsPerCylinder(d);
    if (spc == 0) return 0;  // no cylinders to count in: the table stays as read
    uint8_t* table = startArea + START_PC98_TABLE;
    uint16_t entries = d.maxEntries > PC98_ENTRIES_512 ? uint16_t(PC98_ENTRIES_512) : d.maxEntries;
    uint8_t slots[MAX_PARTITIONS];
    uint16_t claimed = 0;
    if (!entriesKept(slots, entries, true, claimed)) tableEntriesIgnored = 0;
    clearVacatedEntries(table, PC98_ENTRY_BYTES, entries, claimed);
    if (entries < PC98_ENTRIES_512)
        memset(table + entries * PC98_ENTRY_BYTES, 0, (PC98_ENTRIES_512 - entries) * PC98_ENTRY_BYTES);
    for (uint16_t i = 0; i < MAX_PARTITIONS; ++i) {
        if (slots[i] == NO_SLOT) continue;
        uint8_t* entry = table + slots[i] * PC98_ENTRY_BYTES;
        PartitionRecord& r = partitionTable[i];
        if (isRecordAsRead(drive, r)) {
            memcpy(entry, r.rawEntry, PC98_ENTRY_BYTES);
        } else {
            memset(entry, 0, PC98_ENTRY_BYTES);
            buildPc98Entry(entry, r, spc, isExtentAsRead(drive, r));
        }
        holdEntry(r, slots[i]);
    }
    noteEntriesHeld(claimed);
    return 0;
}

BiosStatus writeUnusedForm(uint16_t drive) {
    if (drive >= driveCount) return NOT_WRITTEN;
    memset(startArea, 0, START_AREA_BYTES);
    BiosStatus result = writeSectors(driveTable[drive].daua, 0, 0, START_AREA_BYTES, startArea);
    if (result != 0) reportMbrWriteError();
    sectorRewriteFlag = false;
    return result;
}

BiosStatus writeMbrForm(uint16_t drive) {
    if (drive >= driveCount) return NOT_WRITTEN;
    sectorRewriteFlag = false;
    if (refuseWithoutStartArea() || refuseGptDisk()) return NOT_WRITTEN;
    buildMbrImage(drive);
    // Sector 1 goes back only when the reader holds a copy of it.
    uint16_t bytes = mbrFollowingSectorsLoaded ? uint16_t(MBR_WRITE_BYTES) : uint16_t(MBR_BYTES);
    BiosStatus result = writeSectors(driveTable[drive].daua, 0, 0, bytes, startArea);
    if (result != 0) reportMbrWriteError();
    return result;
}

BiosStatus writePc98Form(uint16_t drive) {
    if (drive >= driveCount) return NOT_WRITTEN;
    const DriveRecord& d = driveTable[drive];
    if (refuseWithoutStartArea() || refuseGptDisk()) {
        sectorRewriteFlag = false;
        signatureWriteFlag = false;
        return NOT_WRITTEN;
    }
    buildPc98TableImage(drive);
    BiosStatus failure = 0;  // the first failed write, if any
    BiosStatus last = 0;
    if (sectorRewriteFlag) {
        last = writePc98Sector0(d);
        if (failure == 0) failure = last;
        sectorRewriteFlag = false;
    }
    last = writePc98TableSector(d);
    if (failure == 0) failure = last;
    if (signatureWriteFlag) {
        if (d.sectorSize == PC98_SIGNATURE_BYTES) {
            last = writeSignatureSector(d);
            if (failure == 0) failure = last;
        }
        signatureWriteFlag = false;
    }
    if (last != 0) reportMbrWriteError();
    return failure;
}

Result writePartitionTable(uint16_t drive) {
    if (drive >= driveCount) return 0;
    uint16_t kind = driveTable[drive].layoutKind;
    bool written = true;
    BiosStatus result = 0;
    switch (tableFormOf(kind)) {
    case TABLE_FORM_PC98: result = writePc98Form(drive); break;
    case TABLE_FORM_PCAT: result = writeMbrForm(drive); break;
    default:
        // Only an erased disk is written without a table: a layout the
        // program merely names is left as it is.
        if (kind == KIND_UNFORMATTED)
            result = writeUnusedForm(drive);
        else
            written = false;
        break;
    }
    // Said only when it is true: after a failure the error lines stand.
    if (written && result == 0) printLine("ディスクドライブに変更を書き込みました. ");
    return result != 0 ? Result(RESULT_WRITE_FAILED) : Result(RESULT_OK);
}

Result confirmAndWrite(uint16_t drive) {
    const char* line = (drive < MAX_DRIVES && driveLines[drive]) ? driveLines[drive] : "";
    errorPrintf("%20.20sに変更結果を書き込みます. よろしいですか？(y/n)", line);
    if (!askYesNo()) return RESULT_CANCELLED;
    return writePartitionTable(drive);
}
