// OPENBOOT.BIN, the donor file of our own: the IPL and the fixed-disk boot
// menu written for this project (bootarea/open_ipl.asm, open_menu.asm),
// which the build puts in build/dos beside SONAE.EXE
// (bootarea/open_donor.asm lays it out).
//
//   offset  bytes  content
//   0       16     OPEN_DONOR_MAGIC: "KUKAKU OPENBOOT" and 1Ah (which ends
//                  an MS-DOS TYPE of the file there)
//   16      256    the IPL, starting with IPL_HEAD_NOP
//   272     7680   the boot menu, starting with BOOT_MENU_HEAD
//
// SONAE reads at most OPEN_DONOR_READ_BYTES of it and takes the IPL at the
// first IPL_HEAD_NOP and the boot menu at the first BOOT_MENU_HEAD behind
// the IPL, as long as the magic opens the file and the whole menu was read.
#pragma once
#include <stdint.h>

enum : uint32_t {
    OPEN_DONOR_MAGIC_BYTES = 16,
    OPEN_DONOR_IPL_OFFSET = 16,
    OPEN_DONOR_MENU_OFFSET = 272,
    OPEN_DONOR_BYTES = 7952,
    OPEN_DONOR_READ_BYTES = 8192,
};

extern const char OPEN_DONOR_NAME[];                            // "OPENBOOT.BIN"
extern const uint8_t OPEN_DONOR_MAGIC[OPEN_DONOR_MAGIC_BYTES];  // "KUKAKU OPENBOOT", 1Ah
