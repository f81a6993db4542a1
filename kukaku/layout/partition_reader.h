// Reading a drive's partition table into the partition record table.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/start_area.h"
#include "kukaku/layout/partition_table.h"

// Number of records read (0 to maxEntries), sorted; 0 after a read failure.
// The caller has cleared the record table and the start area first.
int16_t readPartitionTable(uint16_t drive);
// Record counts; readPc98Table gives -3 when a read failed.  Both give 0
// for a drive index not below driveCount.
int16_t readMbrTable(uint16_t drive);
int16_t readPc98Table(uint16_t drive);
// True when the record is still the entry the reader took it from: marked
// as read, and every field as the reader makes it of rawEntry.
bool isRecordAsRead(uint16_t drive, const PartitionRecord& r);
// True when the record's entry bytes (rawEntry) still say where it lies:
// the same extent, and on PC/AT the same identifier, so that only its flags
// (and on PC-98 its other own bytes) can have changed.  A new record has no
// entry bytes and is never so.
bool isExtentAsRead(uint16_t drive, const PartitionRecord& r);
// Stable insertion sort of records 0..count-1 by startSector; 0.
Result sortPartitionRecords(uint16_t count);
