#include "bootarea/boot_code_area.h"

// The shipped placeholders are filled in with the executable's layout.
uint8_t bootCodeArea[BOOT_CODE_AREA_BYTES];
