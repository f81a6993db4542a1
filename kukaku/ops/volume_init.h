// Initialising a whole volume in PC/AT FDISK form, in PC-98 form or as
// unused, after one destructive question; the drives are scanned again.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"

// 0 when the drive's layout was forgotten in memory; -1 unless the answer was yes.
Result discardLayout(uint16_t drive);
// 0 done; -1 cancelled; -6 when the PC/AT form was refused.
Result initialiseVolume(uint16_t drive);
