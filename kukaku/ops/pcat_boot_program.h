// The PC/AT boot program written into bytes 0 to 439 of a PC/AT sector 0,
// kept masked with BOOT_CODE_MASK (copyUnmasked gives the program).  Its
// source is pcat_boot_program.asm beside this file.
#pragma once
#include <stdint.h>

enum { PCAT_BOOT_PROGRAM_BYTES = 440 };

extern const uint8_t pcatBootProgramMasked[PCAT_BOOT_PROGRAM_BYTES];
