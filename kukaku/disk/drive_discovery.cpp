#include "kukaku/disk/drive_discovery.h"

#include <string.h>

#include "kukaku/control/startup.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/layout/layout_probe.h"
#include "kukaku/ui/dos_io.h"

const uint16_t probeList[PROBE_LIST_LENGTH] = {0x80, 0x81, 0x82, 0x83, 0xA0, 0xA1,
                                               0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};

namespace {
enum {
    DOS_MAP_FIRST_ENTRY = 26,  // A: entry; 2 bytes per letter, the DA/UA second
    DOS_MAP_LETTERS = 26,
    MAX_SHOWN_LETTERS = 4,
    PC98_ENTRIES = 16,
    PC98_ENTRIES_256 = 8,
    MBR_ENTRIES = 4,
};

char driveLetters[DRIVE_LETTERS_BYTES + 1];
}  // namespace

int16_t senseIntoRecord(uint16_t daua, DriveRecord* record) {
    record->daua = daua;
    if (senseDrive(daua, &driveGeometry) != 0) {
        record->heads = 0;
        record->sectorsPerTrack = 0;
        record->cylinders = 0;
        record->sectorSize = 0;
        record->totalSectors = 0;
        record->allocationUnit = 0;
        return -1;
    }
    record->heads = driveGeometry.heads;
    record->sectorsPerTrack = driveGeometry.sectorsPerTrack;
    record->cylinders = driveGeometry.cylinders;
    record->sectorSize = driveGeometry.sectorLength;
    record->totalSectors =
        uint32_t(uint32_t(record->cylinders) * record->sectorsPerTrack * record->heads);
    record->allocationUnit = uint16_t(record->sectorsPerTrack * record->heads);
    return 0;
}

uint16_t scanDrives() {
    uint16_t found = 0;
    for (uint16_t i = 0; i < PROBE_LIST_LENGTH; ++i) {
        uint16_t daua = probeList[i];
        errorPrintf("Scanning #[%2d]  device=%2.2X ... \r", (int)i, (unsigned)daua);
        DriveRecord record;
        memset(&record, 0, sizeof record);
        if (probeLayout(daua, &record) != PROBE_OK) continue;
        DriveRecord& entry = driveTable[found];
        entry = record;
        entry.daua = daua;
        entry.maxEntries = 0;
        if (entry.layoutKind & KIND_MBR) entry.maxEntries = MBR_ENTRIES;
        if (entry.layoutKind & KIND_PC98)
            entry.maxEntries = entry.sectorSize == 256 ? PC98_ENTRIES_256 : PC98_ENTRIES;
        ++found;
    }
    return found;
}

const char* driveLettersOf(uint16_t daua) {
    memset(driveLetters, ' ', DRIVE_LETTERS_BYTES);
    driveLetters[DRIVE_LETTERS_BYTES] = 0;
    if (dosDriveMapMissing == 0xFF || dosDriveMap == 0) return driveLetters;
    uint16_t shown = 0;
    for (uint16_t letter = 0; letter < DOS_MAP_LETTERS && shown < MAX_SHOWN_LETTERS; ++letter) {
        if (dosDriveMap[DOS_MAP_FIRST_ENTRY + 2 * letter + 1] != daua) continue;
        driveLetters[2 * shown] = char('A' + letter);
        driveLetters[2 * shown + 1] = ':';
        ++shown;
    }
    return driveLetters;
}
