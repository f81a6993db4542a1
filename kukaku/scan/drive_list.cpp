/*
 * Turns the drive table into one fixed-column text line per drive, and runs the scan that fills
 * the table. The scan's result goes into driveCount first, because rebuilding the lines reads the
 * count from there. Each line is put together from the device name, capacity, drive letters, form,
 * signature and geometry, with the form deciding what the middle columns hold.
 */
#include "kukaku/scan/drive_list.h"

#include <string.h>

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/scan/drive_scan.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_discovery.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/layout_probe.h"
#include "kukaku/layout/table_form.h"
#include "runtime/dos_io.h"
#include "kukaku/ui/messages.h"

namespace {
struct DeviceName {
    uint16_t daua;
    const char* name;
};
// Each name begins with a space, the column that the boot mark may take over.
const DeviceName DEVICE_NAMES[] = {
    {0x80, " 内蔵固定1台目 "}, {0x81, " 内蔵固定2台目 "}, {0x82, " 内蔵固定3台目 "},
    {0x83, " 内蔵固定4台目 "}, {0xA0, " SCSI固定 ID=０"}, {0xA1, " SCSI固定 ID=１"},
    {0xA2, " SCSI固定 ID=２"}, {0xA3, " SCSI固定 ID=３"}, {0xA4, " SCSI固定 ID=４"},
    {0xA5, " SCSI固定 ID=５"}, {0xA6, " SCSI固定 ID=６"}, {0xA7, " SCSI固定 ID=７"},
};
const char UNKNOWN_DEVICE[] = " 不明なドライブ";

const char LINE_FORMAT[] = "%s[%2.2X]%8luMB  %8.8s  %4s %8.8s %5u/%3u/%3u,%4u";
// Differs from LINE_FORMAT in the fourth field only: a number instead of a text, at the same
// width, so the columns stay aligned.
const char UNFORMATTED_LINE_FORMAT[] = "%s[%2.2X]%8luMB  %8.8lX  %4s %8.8s %5u/%3u/%3u,%4u";
const char NO_LETTERS[] = "  ---   ";
const char NO_SIGNATURE[] = "   ---  ";
const char UNSIGNED_SIGNATURE[] = "(未署名)";
const char INVALID_SIGNATURE[] = "署名無効";
const char ERASED_FORM[] = "消去";
const char UNFORMATTED_SIGNATURE[] = "Unformat";
const char BOOT_MARK = '*';

// Eight columns and the NUL; the fixed texts copied in must fit this too. Rewritten for each
// drive.
char signatureText[9];
}  // namespace

const char* deviceNameOf(uint16_t daua) {
    for (const DeviceName& d : DEVICE_NAMES)
        if (d.daua == daua) return d.name;
    return UNKNOWN_DEVICE;
}

// lines must supply count buffers of DRIVE_LINE_BYTES each.
Result buildDriveLines(uint16_t count, char** lines) {
    for (uint16_t i = 0; i < count; ++i) {
        const DriveRecord& d = driveTable[i];
        // The shift drops a remainder below one megabyte. The count is made unsigned first, so
        // that a set top bit is not taken for a sign.
        unsigned long capacity = (unsigned long)(uint32_t(d.totalSectors) >> megabyteShift(d.sectorSize));

        // The number is written first and then replaced for the two special values, so a later
        // text wins over an earlier one.
        formatText(signatureText, sizeof signatureText, "%8.8lX", (unsigned long)d.diskSignature);
        if (d.diskSignature == 0) strcpy(signatureText, NO_SIGNATURE);
        if (d.diskSignature == SIGNATURE_UNSIGNED) strcpy(signatureText, UNSIGNED_SIGNATURE);

        const char* name = deviceNameOf(d.daua);
        char* line = lines[i];
        if (isPc98Form(d.layoutKind)) {
            // Replaces whatever was chosen above: a PC-98 disk with 256-byte sectors shows its
            // signature as invalid even when the field holds a number.
            if (d.sectorSize == 256) strcpy(signatureText, INVALID_SIGNATURE);
            formatText(line, DRIVE_LINE_BYTES, LINE_FORMAT, name, (unsigned)d.daua, capacity,
                       driveLettersOf(d.daua), layoutKindName(d.layoutKind), signatureText,
                       (unsigned)d.cylinders, (unsigned)d.heads, (unsigned)d.sectorsPerTrack,
                       (unsigned)d.sectorSize);
        } else if (d.layoutKind == KIND_UNFORMATTED) {
            // The raw signature stands in the drive letters' column here, and the signature column
            // gets a fixed word, so signatureText is not used.
            formatText(line, DRIVE_LINE_BYTES, UNFORMATTED_LINE_FORMAT, name, (unsigned)d.daua,
                       capacity, (unsigned long)d.diskSignature, ERASED_FORM,
                       UNFORMATTED_SIGNATURE, (unsigned)d.cylinders, (unsigned)d.heads,
                       (unsigned)d.sectorsPerTrack, (unsigned)d.sectorSize);
        } else {
            formatText(line, DRIVE_LINE_BYTES, LINE_FORMAT, name, (unsigned)d.daua, capacity,
                       NO_LETTERS, layoutKindName(d.layoutKind), signatureText,
                       (unsigned)d.cylinders, (unsigned)d.heads, (unsigned)d.sectorsPerTrack,
                       (unsigned)d.sectorSize);
        }
        // Has to follow the formatting, which writes the whole line anew.
        if (d.daua == bootDeviceDaua()) line[0] = BOOT_MARK;
    }
    return 0;
}

Result refreshDriveLines() { return buildDriveLines(driveCount, driveLines); }

Result scanAndReport() {
    driveCount = scanDrives();
    if (driveCount == 0) {
        reportNoDrives();
        return RESULT_NOTHING_TO_DO;
    }
    errorPrintf("DISK BIOS で認識されている接続ドライブ数は以下の %d 台です.\r\n", (int)driveCount);
    refreshDriveLines();
    return RESULT_OK;
}
