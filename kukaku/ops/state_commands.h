// The partition state commands: active and bootable flags, the name, the
// file-system ID, and the drive's disk signature.  Each works in memory and
// returns 0 when it changed something (the command loop then writes the
// table), -1 on ESC in the list, -6 when nothing was done.
#pragma once
#include <stdint.h>

int16_t toggleActive(uint16_t drive);
int16_t toggleBootable(uint16_t drive);
int16_t renamePartition(uint16_t drive);
int16_t changeSystemId(uint16_t drive);
int16_t setDiskSignature(uint16_t drive);
