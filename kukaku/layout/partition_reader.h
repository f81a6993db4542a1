// Reading a drive's partition table into the partition record table.
#pragma once
#include <stdint.h>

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
// Stable insertion sort of records 0..count-1 by startSector; 0.
int16_t sortPartitionRecords(uint16_t count);

// 1 when the start area holds sectors 1 to 7 as the last MBR read found
// them (so writing them back changes nothing); 0 when that read failed and
// the buffer there holds no copy of the disk.
extern uint16_t mbrFollowingSectorsLoaded;
// 1 when the last table read could not load the start of the disk: the start
// area then holds no copy of it, and the PC-98 and PC/AT writers refuse to
// build their images on top of it.  Code that fills the start area itself
// (boot-code writing, volume initialisation) clears it.
extern uint16_t startAreaUnread;
