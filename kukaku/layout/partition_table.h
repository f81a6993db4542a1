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
    // read (rawEntry); only mid, sid, the kept words and the name are
    // taken from the record.
    FLAG_DAMAGED = 0x01,
};

// Where a record stands against the table on the disk (tableState).  A
// record the reader made holds both bits; a new one neither.  A command
// that changes a record clears TABLE_AS_READ (markRecordChanged): the
// writers build its entry by their rules, in the entry it already holds.
// A record still as read goes back as rawEntry, byte for byte.
enum {
    TABLE_ON_DISK = 0x01,  // tableSlot names the entry that holds it
    TABLE_AS_READ = 0x02,  // rawEntry is its entry, and nothing changed it
};

// A record's entry bytes: the whole PC-98 entry, or the PC/AT entry in the
// first 16 bytes (the rest zero).
enum { RAW_ENTRY_BYTES = 32 };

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
    uint8_t rawEntry[RAW_ENTRY_BYTES];  // the entry as on the disk
    uint8_t tableSlot;                  // its entry's index, with TABLE_ON_DISK
    uint8_t tableState;                 // TABLE_ON_DISK, TABLE_AS_READ
};

extern PartitionRecord partitionTable[MAX_PARTITIONS];

// A slot whose start or length is 0 is empty everywhere.
inline bool isEmptyRecord(const PartitionRecord& r) {
    return r.startSector == 0 || r.sectorCount == 0;
}

// The table on the disk as last read or written: bit i of
// tableEntriesHeld is set when entry i holds a record, bit i of
// tableEntriesIgnored when entry i holds bytes the reader did not take as a
// partition.  The writers leave an ignored entry alone unless a new record
// goes there, and clear an entry that held a record no longer in the table.
extern uint16_t tableEntriesHeld;
extern uint16_t tableEntriesIgnored;

inline void markRecordChanged(PartitionRecord& r) {
    r.tableState = uint8_t(r.tableState & ~TABLE_AS_READ);
}

// Empties all slots, and forgets the table on the disk.
void clearPartitionTable();
