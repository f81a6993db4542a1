// The partition record table: the selected drive's partitions in one form
// for both table layouts, sorted by start sector.
#pragma once
#include <stdint.h>

#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/pc98_table_format.h"

enum {
    FLAG_ACTIVE = 0x80,    // PC/AT boot indicator 80h, or PC-98 sid bit 7
    FLAG_EXTENDED = 0x10,  // PC/AT extended partition (05h, 0Fh, 1Fh)
    // A PC-98 entry whose cylinders give no sound extent (its end cylinder
    // lies below its IPL cylinder, or the extent passes the 32-bit sector
    // range).  The table writer puts its cylinder fields back exactly as
    // read (pc98RawEntry); only mid, sid, the kept words and the name are
    // taken from the record.
    FLAG_DAMAGED = 0x01,
};

struct PartitionRecord {
    uint32_t startSector;
    uint32_t sectorCount;
    uint32_t endSector;  // startSector + sectorCount: the first sector after
    uint8_t name[PC98_NAME_BYTES];
    uint8_t flags;
    uint8_t systemId;
    uint8_t mid;
    uint16_t pc98Reserved;
    uint16_t pc98IplSectorHead;
    uint16_t pc98StartSectorHead;
    uint8_t pc98RawEntry[PC98_ENTRY_BYTES];  // the entry as read, for FLAG_DAMAGED
};

extern PartitionRecord partitionTable[MAX_PARTITIONS];

// A slot whose start or length is 0 is empty everywhere.
inline bool isEmptyRecord(const PartitionRecord& r) {
    return r.startSector == 0 || r.sectorCount == 0;
}

// Empties all slots.
void clearPartitionTable();
