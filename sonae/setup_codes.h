// SONAE's exit codes: what a run ended with, as the user's batch file sees
// it in ERRORLEVEL.
#pragma once
#include <stdint.h>

enum SetupCode : int16_t {
    SETUP_OK = 0,                 // KUKAKU.EXE has been rewritten
    SETUP_NO_TARGET = 1,          // no KUKAKU.EXE in the current directory
    SETUP_NO_DONOR = 2,           // none of the donor files is there
    SETUP_BAD_DONOR = 3,          // the donor holds no usable IPL or boot menu
    SETUP_NO_IPL_SLOT = 8,        // no IPL template in KUKAKU.EXE
    SETUP_NO_MENU_SLOT = 9,       // no boot-menu image in KUKAKU.EXE
    SETUP_BAD_MENU_VERSION = 11,  // the boot menu's version is not acceptable
    SETUP_FAILED = 255,           // no memory, or KUKAKU.EXE could not be read or replaced
};
