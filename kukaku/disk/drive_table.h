// The drive table: one record per fixed disk the scan found, in scan order,
// and the buffers that hang off a drive.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/layout_kinds.h"
#include "kukaku/disk/start_area.h"

enum {
    MAX_DRIVES = 12,
    MAX_PARTITIONS = 16,
    DRIVE_LINE_BYTES = 88,
    PARTITION_LINE_BYTES = 82,
};


enum : uint32_t { SIGNATURE_UNSIGNED = 0xE5E5E5E5u };

struct DriveRecord {
    uint16_t daua;
    uint16_t heads;
    uint16_t sectorsPerTrack;
    uint16_t cylinders;
    uint64_t totalSectors;  // upper half always 0
    uint16_t sectorSize;
    uint16_t layoutKind;
    uint16_t partitionCount;
    uint16_t maxEntries;
    uint32_t diskSignature;
    uint32_t allocationUnit;
};

// Sectors in one cylinder of the sensed geometry, at 32 bits.
inline uint32_t sectorsPerCylinder(const DriveRecord& d) {
    return uint32_t(d.heads) * d.sectorsPerTrack;
}

// The sense result: sector length, sectors per track, heads, cylinders.
struct DriveGeometry {
    uint16_t sectorLength;
    uint16_t sectorsPerTrack;
    uint16_t heads;
    uint16_t cylinders;
};

extern DriveRecord driveTable[MAX_DRIVES];
extern uint16_t driveCount;
extern DriveGeometry driveGeometry;

// The list texts: DRIVE_LINE_BYTES for each drive, PARTITION_LINE_BYTES for
// each record of the selected drive; allocated and emptied at start-up.
extern char* driveLines[MAX_DRIVES];
extern char* partitionLines[MAX_PARTITIONS];

// MiB from a sector count: count >> megabyteShift(sectorSize).
uint16_t megabyteShift(uint16_t sectorSize);
// 0 when the drive has a PC-98 or PC/AT table that may be written; -5
// unformatted; -6 other, and for a table on a disk that carries a GPT
// (gptInStartArea), each with its message.
Result requirePartitionTable(uint16_t drive);
// True, with its message, when the start area shows a GPT: nothing that
// would write the disk's start or a partition goes on.
bool refuseGptDisk();
