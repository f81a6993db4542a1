// KUKAKU's entry point: title, environment checks, buffers, the setup
// reminder, options, the drive scan and the drive-selection loop.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"
#include "machine/pc98.h"

enum {
    SECTOR_BUFFER_REQUEST_PARAGRAPHS = 0x3001,
    SECTOR_BUFFER_PARAGRAPHS = 0x2000,  // 128 KiB
    COMMAND_TAIL_BYTES = 128,
};

// The program entry; its result is the exit code (EXIT_*).
ExitCode kukakuMain();

// Returns only when the program may run; otherwise ends it with code 64.
void checkEnvironment();
void loadDosDriveMap();
pc98::FarPtr allocateSectorBuffer();
// Allocates the drive-line and partition-line buffers from the near heap,
// each emptied; false when the heap runs out.
bool allocateLineBuffers();
void readCommandTail(char* buffer);
// Step of the start-up that reads the option tokens of a command tail.
void parseOptions(char* tail);
void reportProgramEnd();
