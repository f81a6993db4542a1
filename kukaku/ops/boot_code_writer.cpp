#include "kukaku/ops/boot_code_writer.h"

#include <string.h>

#include "bootarea/boot_code_area.h"
#include "kukaku/base/result_codes.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/byte_order.h"
#include "kukaku/layout/mbr_format.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/partition_writer.h"
#include "kukaku/layout/table_form.h"
#include "kukaku/ops/pcat_boot_program.h"
#include "kukaku/ui/messages.h"
#include "runtime/dos_io.h"

namespace {
enum {
    SMALL_SECTOR_BYTES = 256,
    BOOT_MENU_SECTOR = 2,        // byte 1024 on 512-byte sectors
    BOOT_MENU_SECTOR_SMALL = 4,  // byte 1024 on 256-byte sectors
    // The front of the start area a PC/AT sector 0 is built in: the MBR,
    // the sector after it and the front of the boot-menu area.
    PCAT_CLEARED_BYTES = 7680,
};
static_assert(int(PCAT_CLEARED_BYTES) <= int(START_SIGNATURE_SECTOR),
              "the signature sector's image is not part of what a PC/AT sector 0 clears");

// An IPLware boot manager in the boot-menu area: its name at one of two
// places, and a non-zero application record behind it.
enum {
    IPLWARE_MARK_OFFSET = 6403,
    IPLWARE_MARK_OFFSET_EARLY = 6402,
    IPLWARE_MARK_BYTES = 7,
    IPLWARE_APPLICATION_OFFSET = 6912,
    IPLWARE_APPLICATION_BYTES = 8,
    // Bytes at the front of the area that stay when IPLware is kept.
    IPLWARE_KEPT_HEAD_BYTES = 3,
};
const char IPLWARE_MARK[] = "IPLWARE";

// The old boot-menu area is read here, so that a failed read leaves the
// start area as the table reader loaded it.
uint8_t oldBootMenu[BOOT_MENU_AREA_BYTES];

bool hasIplwareMark(const uint8_t* area) {
    return memcmp(area + IPLWARE_MARK_OFFSET, IPLWARE_MARK, IPLWARE_MARK_BYTES) == 0 ||
           memcmp(area + IPLWARE_MARK_OFFSET_EARLY, IPLWARE_MARK, IPLWARE_MARK_BYTES) == 0;
}

bool hasIplwareApplication(const uint8_t* area) {
    for (uint16_t i = 0; i < IPLWARE_APPLICATION_BYTES; ++i)
        if (area[IPLWARE_APPLICATION_OFFSET + i] != 0) return true;
    return false;
}

uint16_t bootMenuSector(uint16_t sectorSize) {
    return sectorSize == SMALL_SECTOR_BYTES ? uint16_t(BOOT_MENU_SECTOR_SMALL)
                                            : uint16_t(BOOT_MENU_SECTOR);
}

// The boot-menu area in the start area, made ready for writing: true to
// write it, false when the old area could not be read (nothing of it is
// replaced).
bool prepareBootMenu(const DriveRecord& d, uint16_t sector) {
    uint8_t* area = startArea + START_BOOT_MENU;
    uint16_t imageBytes = BOOT_MENU_CODE_BYTES;
    if (iplwareCheckFlag) {
        if (readSectors(d.daua, sector, 0, BOOT_MENU_AREA_BYTES, oldBootMenu) != 0) {
            printLine("起動メニュー領域読込みでエラーが発生しました. 起動メニューは書き込みません.");
            return false;
        }
        memcpy(area, oldBootMenu, BOOT_MENU_AREA_BYTES);
        if (hasIplwareMark(area)) {
            if (hasIplwareApplication(area)) {
                printLine("IPLwareを検出しました. アプリケーションも存在するのでIPLwareを保持します.");
                imageBytes = IPLWARE_MENU_BYTES;
            } else {
                printLine("IPLwareを検出しましたが, アプリケーションがないので, 起動メニューは更新します.");
            }
        }
    }
    if (imageBytes == IPLWARE_MENU_BYTES) {
        // IPLware's own first bytes stay in front of the image.
        memcpy(area + IPLWARE_KEPT_HEAD_BYTES, bootMenuImage() + IPLWARE_KEPT_HEAD_BYTES,
               IPLWARE_MENU_BYTES - IPLWARE_KEPT_HEAD_BYTES);
    } else {
        memcpy(area, bootMenuImage(), BOOT_MENU_CODE_BYTES);
    }
    return true;
}

Result writePc98BootCode(uint16_t drive) {
    const DriveRecord& d = driveTable[drive];
    memcpy(startArea, iplTemplate(), IPL_IMAGE_BYTES);
    if (d.sectorSize != SMALL_SECTOR_BYTES)
        memset(startArea + IPL_IMAGE_BYTES, 0, START_SECTOR0_BYTES - IPL_IMAGE_BYTES);
    // A longer sector 0 is written as the table writer writes it.
    if (writeSector0Image(drive) == 0) printLine("MBRを更新しました.");
    // Sector 0 is on the disk (or its failure reported): the table write
    // that follows leaves it alone.
    sectorRewriteFlag = false;

    uint16_t sector = bootMenuSector(d.sectorSize);
    if (!prepareBootMenu(d, sector)) return RESULT_OK;
    if (writeSectors(d.daua, sector, 0, BOOT_MENU_AREA_BYTES, startArea + START_BOOT_MENU) == 0)
        printLine("固定ディスク起動メニュー（ﾌﾞｰﾄｾﾚｸﾀ）を書き込みました.");
    else
        printLine("起動メニュー書込みでエラーが発生しました.");
    return RESULT_OK;
}

// Our boot program starts the first entry marked 80h.  It cannot boot an
// extended partition (its first sector holds the next table, not a boot
// sector) or an entry that holds no partition (one starting at sector 0
// would load this sector again, for ever): such an entry loses its mark,
// every other byte of it stays.  Other entries keep their boot byte too,
// whatever another tool put there.
void dropUnbootableMarks() {
    uint8_t* entries = startArea + MBR_ENTRIES;
    for (uint16_t s = 0; s < MBR_ENTRY_COUNT; ++s) {
        uint8_t* boot = entries + s * MBR_ENTRY_BYTES + MBR_ENTRY_BOOT;
        if ((tableEntriesIgnored & (1u << s)) && *boot == MBR_BOOT_ACTIVE) *boot = 0;
    }
    for (uint16_t i = 0; i < MAX_PARTITIONS; ++i) {
        PartitionRecord& r = partitionTable[i];
        if (isEmptyRecord(r) || !(r.flags & FLAG_EXTENDED)) continue;
        // The record itself is not changed by the mark (an extended
        // partition is never active), so the entry still goes back as
        // read, with the mark gone.
        if (r.rawEntry[MBR_ENTRY_BOOT] == MBR_BOOT_ACTIVE) r.rawEntry[MBR_ENTRY_BOOT] = 0;
    }
}

bool partitionHoldsSector(uint32_t sector) {
    for (uint16_t i = 0; i < MAX_PARTITIONS; ++i) {
        const PartitionRecord& r = partitionTable[i];
        if (!isEmptyRecord(r) && r.startSector <= sector && sector < r.endSector) return true;
    }
    return false;
}

// The MBR image with our boot program and the disk signature; the table
// write that follows adds the entries and writes it.
Result buildPcatBootCode(uint16_t drive) {
    const DriveRecord& d = driveTable[drive];
    // The entries come from the table read; when it could not read sector 0
    // they would replace the disk's table with an empty one.
    if (refuseWithoutStartArea()) return RESULT_NOTHING_TO_DO;
    errorWrite("PC/ATのIPLコードを書き入れます.\r\n");
    // The boot program reads only an entry's boot byte and start sector, so
    // the entries stay as they are: the table write keeps those nobody
    // changed byte for byte, in their slots, with the identifiers and
    // addresses the tool that made them chose.  Everything else in front of
    // them is new.
    memset(startArea, 0, MBR_ENTRIES);
    if (d.sectorSize <= START_SECTOR0_BYTES && !partitionHoldsSector(1)) {
        // The sector after the MBR goes to the disk zeroed; one a partition
        // begins with (some old tools start one there) goes back as read.
        memset(startArea + START_SECTOR0_BYTES, 0, PCAT_CLEARED_BYTES - START_SECTOR0_BYTES);
        mbrFollowingSectorsLoaded = true;
    }
    // The rest of a long sector 0 stays as the reader loaded it (all of it,
    // or only the MBR is written when the reader could not load it).
    copyUnmasked(startArea, pcatBootProgramMasked, PCAT_BOOT_PROGRAM_BYTES);
    dropUnbootableMarks();
    store32(startArea + MBR_DISK_SIGNATURE, d.diskSignature);
    storeBootMark(startArea + MBR_BOOT_MARK);
    sectorRewriteFlag = true;
    return RESULT_OK;
}
}  // namespace

Result writeIplAndBootMenu(uint16_t drive) {
    // Neither form: nothing is shown, the command loop says it stopped.
    if (drive >= driveCount) return RESULT_NOTHING_TO_DO;
    TableForm form = tableFormOf(driveTable[drive].layoutKind);
    // A GPT's header is where a PC/AT sector 0 is followed by zeros, and its
    // partitions lie where the boot menu goes.
    if (form != TABLE_FORM_NONE && refuseGptDisk()) return RESULT_NOTHING_TO_DO;
    switch (form) {
    case TABLE_FORM_PC98: return writePc98BootCode(drive);
    case TABLE_FORM_PCAT: return buildPcatBootCode(drive);
    default: return RESULT_NOTHING_TO_DO;
    }
}
