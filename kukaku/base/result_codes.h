// The program's base: result codes between KUKAKU's routines, the command
// loop's signals and the exit codes.
#pragma once
#include <stdint.h>

// What a command or a step of one gives its caller: RESULT_OK, one of the
// failures below or a command-loop signal.  Disk transfers give a BiosStatus
// (kukaku/disk/disk_bios.h) instead, lists and bars a Choice.
typedef int16_t Result;

enum : Result {
    RESULT_OK = 0,
    RESULT_CANCELLED = -1,     // ESC, "no", or a failed transfer
    RESULT_WRITE_FAILED = -3,  // writing the partition table back failed
    RESULT_UNFORMATTED = -5,   // the drive carries no partition table
    RESULT_NOTHING_TO_DO = -6, // nothing to work on; a message has been shown
    LOOP_NEXT_COMMAND = -63,   // offer the command bars again for the same drive
    LOOP_BACK_TO_DRIVES = -64, // pause, then the drive list again
};

// What a list, a bar or a question of several answers gives: the index or
// code chosen (0 or more), or a negative Result (RESULT_CANCELLED on ESC,
// RESULT_NOTHING_TO_DO when there was nothing to choose).
typedef int16_t Choice;

// Program exit codes: what the run ends with, as ERRORLEVEL sees it.
typedef int16_t ExitCode;

enum : ExitCode {
    EXIT_NORMAL = 0,
    EXIT_REFUSED_ENVIRONMENT = 64,
    EXIT_NO_DRIVE = 250,       // no fixed disk found
    EXIT_NO_MEMORY = 255,      // no memory, or no drive after a rescan
};
