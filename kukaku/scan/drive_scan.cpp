/*
 * Probes a fixed list of DA/UA and packs the drives that answer into the drive table without gaps.
 * If only 80h and A0h answer, they become entries 0 and 1.
 */
#include "kukaku/scan/drive_scan.h"

#include <string.h>

#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/layout_probe.h"
#include "kukaku/layout/table_form.h"
#include "runtime/dos_io.h"

const uint16_t probeList[PROBE_LIST_LENGTH] = {0x80, 0x81, 0x82, 0x83, 0xA0, 0xA1,
                                               0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};

uint16_t scanDrives() {
    uint16_t found = 0;
    for (uint16_t i = 0; i < PROBE_LIST_LENGTH; ++i) {
        uint16_t daua = probeList[i];
        errorPrintf("Scanning #[%2d]  device=%2.2X ... \r", (int)i, (unsigned)daua);
        // Probing into a zeroed local record keeps a failed probe out of the table.
        DriveRecord record;
        memset(&record, 0, sizeof record);
        if (probeLayout(daua, &record) != PROBE_OK) continue;
        DriveRecord& entry = driveTable[found];
        entry = record;
        entry.daua = daua;
        // Depends on the layout kind and sector size that the probe has just found.
        entry.maxEntries = tableCapacity(tableFormOf(entry.layoutKind), entry.sectorSize);
        ++found;
    }
    return found;
}
