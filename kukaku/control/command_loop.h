// kukaku/control/: start-up, the drive-selection and command loops, the
// program-wide state.
//
// The disk command loop: the command bars for the selected drive, the
// dispatch to the operations, and what their result codes lead to.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"

// Command codes of the bars: the top bar's index, 16 + the state bar's,
// 32 + the volume bar's.
enum CommandCode {
    COMMAND_BACK = 0,
    COMMAND_ALLOCATE = 1,
    COMMAND_RELEASE = 2,
    COMMAND_STATE_BACK = 16,
    COMMAND_TOGGLE_ACTIVE = 17,
    COMMAND_TOGGLE_BOOTABLE = 18,
    COMMAND_RENAME = 19,
    COMMAND_CHANGE_SYSTEM_ID = 20,
    COMMAND_WRITE_IPL = 32,
    COMMAND_INITIALISE_VOLUME = 33,
    COMMAND_SET_SIGNATURE = 34,
    COMMAND_VOLUME_RESERVED = 35,
    COMMAND_VOLUME_BACK = 36,
};

// -1 or LOOP_BACK_TO_DRIVES: runs commands while they ask for the next one.
Result runDiskCommands(uint16_t drive);
// -1, LOOP_NEXT_COMMAND or LOOP_BACK_TO_DRIVES.
Result runOneCommand(uint16_t drive);
// A CommandCode, or -1 on ESC at any bar.
Choice chooseCommand(bool isPc98);
