#include "kukaku/disk/drive_discovery.h"

#include <string.h>

#include "kukaku/disk/disk_bios.h"

uint8_t dosDriveMapMissing = 0;
uint8_t* dosDriveMap = 0;

namespace {
enum {
    DOS_MAP_FIRST_ENTRY = 26,  // A: entry; 2 bytes per letter, the DA/UA second
    DOS_MAP_LETTERS = 26,
    MAX_SHOWN_LETTERS = 4,
};

char driveLetters[DRIVE_LETTERS_BYTES + 1];
}  // namespace

Result senseIntoRecord(uint16_t daua, DriveRecord* record) {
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
    record->totalSectors = uint32_t(record->cylinders) * sectorsPerCylinder(*record);
    record->allocationUnit = sectorsPerCylinder(*record);
    return 0;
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
