#include "kukaku/ops/volume_init.h"

#include <string.h>

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/disk_layout.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/partition_writer.h"
#include "kukaku/layout/table_form.h"
#include "kukaku/ops/boot_code_writer.h"
#include "kukaku/scan/drive_list.h"
#include "kukaku/scan/drive_scan.h"
#include "kukaku/ui/messages.h"
#include "kukaku/ui/screen.h"
#include "kukaku/ui/type_bars.h"
#include "runtime/dos_io.h"

namespace {
enum {
    LAST_SCREEN_ROW = 24,
    SECTOR_256_BYTES = 256,
    PC98_FORM_HEAD_BYTES = 1024,  // the PC-98 IPL sector and the table after it
    GPT_HEADER_SECTOR_BYTES = 512,
};

// The drive line, or an empty text when the buffers are not there.
const char* driveLineOf(uint16_t drive) {
    return (drive < MAX_DRIVES && driveLines[drive]) ? driveLines[drive] : "";
}

// The start area the writers build on.  Whatever could not be read is
// zeros, so the empty form is written over zeros instead of being refused.
// A PC/AT form must not keep what made the disk another layout in sectors
// 0 and 1 (a PC-98 IPL and table, a GPT header): the disk would be taken
// for that layout again, with its old partitions.
void prepareStartArea(uint16_t formerKind, int16_t form) {
    // The whole volume goes, a GPT's partitions with it: this is the one
    // command that writes over a GPT, after its question.
    gptInStartArea = false;
    if (startAreaUnread) {
        memset(startArea, 0, START_AREA_BYTES);
        startAreaUnread = false;
        mbrFollowingSectorsLoaded = true;
    }
    if (form != FORMAT_PCAT) return;
    if (!mbrFollowingSectorsLoaded) {
        memset(startArea + START_PC98_TABLE, 0, START_AREA_BYTES - START_PC98_TABLE);
        mbrFollowingSectorsLoaded = true;
    }
    if (isPc98Form(formerKind)) memset(startArea, 0, PC98_FORM_HEAD_BYTES);
    if (memcmp(startArea + GPT_HEADER, GPT_HEADER_TAG, GPT_HEADER_TAG_BYTES) == 0)
        memset(startArea + GPT_HEADER, 0, GPT_HEADER_SECTOR_BYTES);
}

// On sectors longer than 512 bytes, sector 1 lies past the bytes the PC/AT
// form writes: a GPT header there is cleared too, or the new table would
// still be taken for a GPT's MBR and never written again.  Its head is
// read to where the start area mirrors it; a failed read or write has
// shown its disk error line.
void clearGptHeaderPastMbr(const DriveRecord& d) {
    if (d.sectorSize <= GPT_HEADER || d.sectorSize + GPT_HEADER_SECTOR_BYTES > START_AREA_BYTES) return;
    uint8_t* head = startArea + d.sectorSize;
    if (readSectors(d.daua, 1, 0, GPT_HEADER_SECTOR_BYTES, head) != 0) return;
    if (memcmp(head, GPT_HEADER_TAG, GPT_HEADER_TAG_BYTES) != 0) return;
    memset(head, 0, GPT_HEADER_SECTOR_BYTES);
    writeSectors(d.daua, 1, 0, GPT_HEADER_SECTOR_BYTES, head);
}
}  // namespace

namespace {
// What discardLayout does once the answer was yes.
void forgetLayout(uint16_t drive) {
    DriveRecord& d = driveTable[drive];
    uint16_t count = d.partitionCount > MAX_PARTITIONS ? uint16_t(MAX_PARTITIONS) : d.partitionCount;
    for (uint16_t i = 0; i < count; ++i) {
        PartitionRecord& r = partitionTable[i];
        r.startSector = 0;
        r.sectorCount = 0;
        r.endSector = 0;
        memset(r.name, 0, sizeof r.name);
    }
    errorWrite("ディスクドライブの先頭をクリアします.\r\n");
    d.partitionCount = 0;
    d.diskSignature = 0;
    d.layoutKind = KIND_UNFORMATTED;
    d.maxEntries = 0;
}

// The initialisation in the form chosen; with `ask`, the destructive
// question first.
Result initialiseIn(uint16_t drive, int16_t form, bool ask) {
    DriveRecord& d = driveTable[drive];
    if (form == FORMAT_PCAT && d.sectorSize == SECTOR_256_BYTES) {
        playAlert();
        printLine("セクタ長256バイトのディスクドライブは PC/AT FDISK形式でフォーマットできません.");
        paintAttributes(0, LAST_SCREEN_ROW, ATTR_YELLOW_REVERSE, SCREEN_WIDTH);
        return RESULT_NOTHING_TO_DO;
    }
    uint16_t formerKind = d.layoutKind;
    if (ask) {
        if (discardLayout(drive) != RESULT_OK) return RESULT_CANCELLED;
    } else {
        forgetLayout(drive);
    }
    clearPartitionTable();
    prepareStartArea(formerKind, form);

    errorPrintf("%22.22sのボリウム全体", driveLineOf(drive));
    switch (form) {
    case FORMAT_PC98:
        d.layoutKind = KIND_PC98;
        errorWrite("を98形式で初期化します.\r\n");
        signatureWriteFlag = true;
        // Whatever is installed there goes: the boot menu is written whole.
        iplwareCheckFlag = false;
        writeIplAndBootMenu(drive);
        iplwareCheckFlag = true;
        break;
    case FORMAT_PCAT:
        sectorRewriteFlag = true;
        signatureWriteFlag = true;
        d.layoutKind = KIND_MBR;
        errorWrite("をPC/AT FDISK形式で初期化します.\r\n");
        break;
    default:
        sectorRewriteFlag = true;
        d.layoutKind = KIND_UNFORMATTED;
        errorWrite("を未使用状態相当に初期化します.\r\n");
        break;
    }
    // Failures have been reported by the writers; the drives are read
    // again in any case.
    writePartitionTable(drive);
    if (form == FORMAT_PCAT) clearGptHeaderPastMbr(d);

    // Drive indices and the count may change: the lines follow the new scan.
    driveCount = scanDrives();
    if (driveCount == 0) exitProgram(uint8_t(EXIT_NO_MEMORY));
    buildDriveLines(driveCount, driveLines);
    return RESULT_OK;
}
}  // namespace

Result discardLayout(uint16_t drive) {
    if (drive >= driveCount) return RESULT_CANCELLED;
    errorWrite("これまでのデータは全てなくなります. 本当によろしいですか？(y/n)");
    if (!askYesNo()) return RESULT_CANCELLED;
    forgetLayout(drive);
    return RESULT_OK;
}

Result initialiseVolume(uint16_t drive) {
    if (drive >= driveCount) return RESULT_CANCELLED;
    Choice form = chooseFormatType();
    if (form < 0) return RESULT_CANCELLED;
    return initialiseIn(drive, form, true);
}

Result initialiseVolumeAs(uint16_t drive, int16_t form) {
    if (drive >= driveCount || form < FORMAT_PCAT || form > FORMAT_UNUSED) return RESULT_CANCELLED;
    return initialiseIn(drive, form, false);
}
