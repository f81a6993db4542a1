// KUKAKU's entry point: title, environment checks, buffers, the setup
// reminder, options, the drive scan and the drive-selection loop.
#pragma once
#include <stdint.h>

#include "kukaku/disk/drive_table.h"
#include "machine/pc98.h"

enum { OPTION_CYLINDER_MODE = 0x0008 };
enum {
    SECTOR_BUFFER_REQUEST_PARAGRAPHS = 0x3001,
    SECTOR_BUFFER_PARAGRAPHS = 0x2000,  // 128 KiB
    COMMAND_TAIL_BYTES = 128,
    DOS_DRIVE_MAP_BYTES = 96,
};

// Program-wide state set up at start-up.
extern pc98::FarPtr sectorBuffer;  // null while not allocated
extern uint16_t optionFlags;
extern char* driveLines[MAX_DRIVES];
extern char* partitionLines[MAX_PARTITIONS];
extern uint8_t dosDriveMapMissing;
extern uint8_t* dosDriveMap;  // DOS_DRIVE_MAP_BYTES of near memory, filled by MS-DOS

// The program entry; its result is the exit code (-1 gives 255, -6 gives 250).
int16_t kukakuMain();

// Returns only when the program may run; otherwise ends it with code 64.
void checkEnvironment();
void loadDosDriveMap();
pc98::FarPtr allocateSectorBuffer();
void readCommandTail(char* buffer);
// Step of the start-up that reads the option tokens of a command tail.
void parseOptions(char* tail);
void reportProgramEnd();
