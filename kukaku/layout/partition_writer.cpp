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
#include "runtime/dos_io.h"
#include "kukaku/ui/messages.h"

uint16_t sectorRewriteFlag = 0;
uint16_t signatureWriteFlag = 0;

namespace {
enum {
    MBR_WRITE_BYTES = 1024,  // the MBR and the sector after it as read
    MAX_SECTOR_BYTES = 4096,
    SECTOR0_IMAGE_BYTES = 512,
    SECTOR0_ZERO_FILLED_BYTES = 1024,
};
const int16_t NOT_WRITTEN = -1;

// Sector images that do not fit the start area's fixed regions.
uint8_t sectorImage[MAX_SECTOR_BYTES];

void reportMbrWriteError() { printLine("MBR書込みでエラーが発生しました."); }
void reportTableWriteError() { printLine("パーティションテーブル書込みでエラーが発生しました."); }

// The PC-98 and PC/AT images are built on top of what the reader loaded;
// without it they would carry whatever the buffer held.
bool refuseWithoutStartArea() {
    if (!startAreaUnread) return false;
    printLine("ディスク先頭の読込みに失敗しているため, 書き込みを中止しました.");
    return true;
}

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
    bool geometry = spt != 0 && spc != 0;

    if (geometry && r.startSector < MBR_CHS_START_SECTOR_LIMIT &&
        r.startSector / spc < MBR_CHS_CYLINDER_LIMIT) {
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

void buildPc98Entry(uint8_t* entry, const PartitionRecord& r, uint32_t spc) {
    if (r.flags & FLAG_DAMAGED) {
        // Cylinder fields exactly as read; what a command may change on top.
        memcpy(entry, r.pc98RawEntry, PC98_ENTRY_BYTES);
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

bool isUnsignedValue(uint32_t signature) {
    return signature == 0 || signature == SIGNATURE_UNSIGNED || signature == 0xFFFFFFFFu;
}

// Sector 0 of a PC-98 disk: the IPL sector image with its boot mark.
int16_t writePc98Sector0(const DriveRecord& d) {
    uint16_t size = d.sectorSize > MAX_SECTOR_BYTES ? uint16_t(MAX_SECTOR_BYTES) : d.sectorSize;
    int16_t result;
    if (size <= SECTOR0_IMAGE_BYTES) {
        startArea[size - 2] = BOOT_MARK_LOW;
        startArea[size - 1] = BOOT_MARK_HIGH;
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
            memcpy(sectorImage, startArea, SECTOR0_IMAGE_BYTES);
            sectorImage[size - 2] = BOOT_MARK_LOW;
            sectorImage[size - 1] = BOOT_MARK_HIGH;
            result = writeSectors(d.daua, 0, 0, size, sectorImage);
        }
    }
    if (result != 0) reportMbrWriteError();
    return result;
}

// Sector 1: the table image.  A sector longer than the 512-byte table keeps
// the rest of its bytes as they are on the disk.
int16_t writePc98TableSector(const DriveRecord& d) {
    int16_t result;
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

int16_t writeSignatureSector(const DriveRecord& d) {
    uint8_t* sector = startArea + START_SIGNATURE_SECTOR;
    store32(sector + PC98_SIGNATURE_VALUE, d.diskSignature);
    if (isUnsignedValue(d.diskSignature)) {
        store32(sector + PC98_SIGNATURE_TAIL, d.diskSignature);
    } else {
        sector[PC98_SIGNATURE_TAIL] = 0;
        sector[PC98_SIGNATURE_TAIL + 1] = 0;
        sector[PC98_SIGNATURE_MARK] = BOOT_MARK_LOW;
        sector[PC98_SIGNATURE_MARK + 1] = BOOT_MARK_HIGH;
    }
    return writeSectors(d.daua, PC98_SIGNATURE_SECTOR, 0, PC98_SIGNATURE_BYTES, sector);
}
}  // namespace

int16_t writeSector0Image(uint16_t drive) {
    if (drive >= driveCount) return NOT_WRITTEN;
    return writePc98Sector0(driveTable[drive]);
}

uint16_t packChsWord(uint16_t cylinder, uint16_t sector) {
    uint16_t low = uint16_t(((sector + 1) & 0x3F) | ((cylinder >> 8) & 0x03) << 6);
    return uint16_t(low | (cylinder & 0xFF) << 8);
}

int16_t buildMbrImage(uint16_t drive) {
    if (drive >= driveCount) return 0;
    const DriveRecord& d = driveTable[drive];
    uint32_t spt = d.sectorsPerTrack;
    uint32_t spc = uint32_t(d.heads) * spt;
    for (uint16_t i = 0; i < MBR_ENTRY_COUNT; ++i)
        buildMbrEntry(startArea + MBR_ENTRIES + i * MBR_ENTRY_BYTES, partitionTable[i], spt, spc);
    store32(startArea + MBR_DISK_SIGNATURE, d.diskSignature);
    startArea[MBR_BOOT_MARK] = BOOT_MARK_LOW;
    startArea[MBR_BOOT_MARK + 1] = BOOT_MARK_HIGH;
    return 0;
}

int16_t buildPc98TableImage(uint16_t drive) {
    if (drive >= driveCount) return 0;
    const DriveRecord& d = driveTable[drive];
    uint32_t spc = uint32_t(d.heads) * d.sectorsPerTrack;
    if (spc == 0) return 0;  // no cylinders to count in: the table stays as read
    uint8_t* table = startArea + START_PC98_TABLE;
    memset(table, 0, PC98_TABLE_BYTES);
    uint16_t entries = d.maxEntries > PC98_ENTRIES_512 ? uint16_t(PC98_ENTRIES_512) : d.maxEntries;
    for (uint16_t i = 0; i < entries; ++i)
        buildPc98Entry(table + i * PC98_ENTRY_BYTES, partitionTable[i], spc);
    return 0;
}

int16_t writeUnusedForm(uint16_t drive) {
    if (drive >= driveCount) return NOT_WRITTEN;
    memset(startArea, 0, START_AREA_BYTES);
    int16_t result = writeSectors(driveTable[drive].daua, 0, 0, START_AREA_BYTES, startArea);
    if (result != 0) reportMbrWriteError();
    sectorRewriteFlag = 0;
    return result;
}

int16_t writeMbrForm(uint16_t drive) {
    if (drive >= driveCount) return NOT_WRITTEN;
    sectorRewriteFlag = 0;
    if (refuseWithoutStartArea()) return NOT_WRITTEN;
    buildMbrImage(drive);
    // Sector 1 goes back only when the reader holds a copy of it.
    uint16_t bytes = mbrFollowingSectorsLoaded ? uint16_t(MBR_WRITE_BYTES) : uint16_t(MBR_BYTES);
    int16_t result = writeSectors(driveTable[drive].daua, 0, 0, bytes, startArea);
    if (result != 0) reportMbrWriteError();
    return result;
}

int16_t writePc98Form(uint16_t drive) {
    if (drive >= driveCount) return NOT_WRITTEN;
    const DriveRecord& d = driveTable[drive];
    if (refuseWithoutStartArea()) {
        sectorRewriteFlag = 0;
        signatureWriteFlag = 0;
        return NOT_WRITTEN;
    }
    buildPc98TableImage(drive);
    int16_t failure = 0;  // the first failed write, if any
    int16_t last = 0;
    if (sectorRewriteFlag) {
        last = writePc98Sector0(d);
        if (failure == 0) failure = last;
        sectorRewriteFlag = 0;
    }
    last = writePc98TableSector(d);
    if (failure == 0) failure = last;
    if (signatureWriteFlag) {
        if (d.sectorSize == PC98_SIGNATURE_BYTES) {
            last = writeSignatureSector(d);
            if (failure == 0) failure = last;
        }
        signatureWriteFlag = 0;
    }
    if (last != 0) reportMbrWriteError();
    return failure;
}

int16_t writePartitionTable(uint16_t drive) {
    if (drive >= driveCount) return 0;
    uint16_t kind = driveTable[drive].layoutKind;
    bool written = true;
    int16_t result = 0;
    if (kind == KIND_UNFORMATTED)
        result = writeUnusedForm(drive);
    else if (kind & KIND_PC98)
        result = writePc98Form(drive);
    else if (kind & KIND_MBR)
        result = writeMbrForm(drive);
    else
        written = false;
    // Said only when it is true: after a failure the error lines stand.
    if (written && result == 0) printLine("ディスクドライブに変更を書き込みました. ");
    return result != 0 ? int16_t(RESULT_WRITE_FAILED) : int16_t(RESULT_OK);
}

int16_t confirmAndWrite(uint16_t drive) {
    const char* line = (drive < MAX_DRIVES && driveLines[drive]) ? driveLines[drive] : "";
    errorPrintf("%20.20sに変更結果を書き込みます. よろしいですか？(y/n)", line);
    if (!askYesNo()) return RESULT_CANCELLED;
    return writePartitionTable(drive);
}
