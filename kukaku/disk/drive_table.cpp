#include "kukaku/disk/drive_table.h"

#include "kukaku/base/result_codes.h"
#include "kukaku/ui/messages.h"

DriveRecord driveTable[MAX_DRIVES];
uint16_t driveCount = 0;
DriveGeometry driveGeometry;
char* driveLines[MAX_DRIVES];
char* partitionLines[MAX_PARTITIONS];

uint16_t megabyteShift(uint16_t sectorSize) {
    switch (sectorSize) {
    case 256: return 12;
    case 512: return 11;
    case 1024: return 10;
    case 2048: return 9;
    case 4096: return 8;
    default: return 11;
    }
}

bool refuseGptDisk() {
    if (!gptInStartArea) return false;
    reportGptDisk();
    return true;
}

Result requirePartitionTable(uint16_t drive) {
    uint16_t kind = driveTable[drive].layoutKind;
    if (kind & (KIND_PC98 | KIND_MBR)) return refuseGptDisk() ? Result(RESULT_NOTHING_TO_DO) : Result(RESULT_OK);
    if (kind == KIND_UNFORMATTED) {
        reportUnformatted();
        return RESULT_UNFORMATTED;
    }
    reportUnrecognisedLayout();
    return RESULT_NOTHING_TO_DO;
}
