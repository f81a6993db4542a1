// bootarea/: the boot-code area and settings block inside KUKAKU.EXE, the
// format both programs share.
//
// The boot-code area carried inside KUKAKU.EXE: the 256-byte PC-98 IPL
// template followed directly by the 7680-byte boot-menu image.  KUKAKU
// writes them to disks; SONAE replaces them with a donor's boot code.
#pragma once
#include <stdint.h>

enum {
    IPL_IMAGE_BYTES = 256,
    BOOT_MENU_AREA_BYTES = 7680,
    BOOT_MENU_CODE_BYTES = 7168,    // what KUKAKU writes of the image
    IPLWARE_MENU_BYTES = 6400,      // what it writes when IPLware stays
    BOOT_CODE_AREA_BYTES = IPL_IMAGE_BYTES + BOOT_MENU_AREA_BYTES,
    BOOT_MENU_VERSION_OFFSET = 143, // "2.70" in the placeholder's title
    SIGNATURE_BYTES = 8,
};

// The IPL template at 0, the boot-menu image at IPL_IMAGE_BYTES; they hold
// the shipped placeholders from the start, as initialised data.
extern uint8_t bootCodeArea[BOOT_CODE_AREA_BYTES];

inline uint8_t* iplTemplate() { return bootCodeArea; }
inline uint8_t* bootMenuImage() { return bootCodeArea + IPL_IMAGE_BYTES; }
