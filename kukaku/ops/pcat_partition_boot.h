// The boot program of a FAT16 partition formatted on a PC/AT disk, put at
// the jump target of its boot sector.  It says that the partition holds no
// system yet and hands back to the BIOS.  Its source is
// pcat_partition_boot.asm beside this file.
#pragma once
#include <stdint.h>

enum { PCAT_PARTITION_BOOT_BYTES = 158 };

extern const uint8_t pcatPartitionBoot[PCAT_PARTITION_BOOT_BYTES];
