// The partition state commands: active and bootable flags, the name, the
// file-system ID, and the drive's disk signature.  Each works in memory and
// returns 0 when it changed something (the command loop then writes the
// table), -1 on ESC in the list, -6 when nothing was done.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"

Result toggleActive(uint16_t drive);
Result toggleBootable(uint16_t drive);
Result renamePartition(uint16_t drive);
Result changeSystemId(uint16_t drive);
Result setDiskSignature(uint16_t drive);

// The same changes with the partition (its index in the list) and the
// answer given beforehand, nothing asked and nothing drawn: 0 when changed,
// -6 where the command refuses (no usable table, no such partition, a PC/AT
// drive for the bootable flag, the name and the ID, a disk whose sectors
// are not 512 bytes long for the signature).
Result toggleActiveAt(uint16_t drive, uint16_t index);
// PC/AT: the partition becomes the only active one, whatever it was before.
Result makeOnlyActiveAt(uint16_t drive, uint16_t index);
Result toggleBootableAt(uint16_t drive, uint16_t index);
// name: 16 bytes, as the name input gives them.
Result renamePartitionAt(uint16_t drive, uint16_t index, const char* name);
Result changeSystemIdAt(uint16_t drive, uint16_t index, uint8_t systemId);
Result setDiskSignatureTo(uint16_t drive, uint32_t signature);
