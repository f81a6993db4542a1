// What the scan learns of a drive below its layout: its sense into the
// record, and the MS-DOS drive letters from the DOS drive map.
#pragma once
#include <stdint.h>

#include "kukaku/disk/drive_table.h"

enum { DRIVE_LETTERS_BYTES = 8, DOS_DRIVE_MAP_BYTES = 96 };

// FFh when MS-DOS gives no DOS drive map (no drive letters then).
extern uint8_t dosDriveMapMissing;
// DOS_DRIVE_MAP_BYTES of near memory that MS-DOS fills; null until loaded.
extern uint8_t* dosDriveMap;

// Senses the drive into the record's geometry fields; 0, or -1 (fields 0).
Result senseIntoRecord(uint16_t daua, DriveRecord* record);
// "A:B:    ": up to four letters of the drive, or eight blanks; a shared
// buffer, overwritten by the next call.
const char* driveLettersOf(uint16_t daua);
