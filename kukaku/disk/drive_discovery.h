// Drive discovery: every DA/UA the disk BIOS may know is probed in order
// and the drive table is filled; and the MS-DOS drive letters of a drive.
#pragma once
#include <stdint.h>

#include "kukaku/disk/drive_table.h"

enum { PROBE_LIST_LENGTH = 12, DRIVE_LETTERS_BYTES = 8 };

// The DA/UA tried by the scan, in order.
extern const uint16_t probeList[PROBE_LIST_LENGTH];

// Fills drive table entries 0 to the result - 1; the caller keeps the
// result in driveCount.
uint16_t scanDrives();
// Senses the drive into the record's geometry fields; 0, or -1 (fields 0).
int16_t senseIntoRecord(uint16_t daua, DriveRecord* record);
// "A:B:    ": up to four letters of the drive, or eight blanks; a shared
// buffer, overwritten by the next call.
const char* driveLettersOf(uint16_t daua);
