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
