// Initialising a whole volume in PC/AT FDISK form, in PC-98 form or as
// unused, after one destructive question; the drives are scanned again.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"

// 0 when the drive's layout was forgotten in memory; -1 unless the answer was yes.
Result discardLayout(uint16_t drive);
// 0 done; -1 cancelled; -6 when the PC/AT form was refused.
Result initialiseVolume(uint16_t drive);
// The same with the form (FORMAT_*) chosen beforehand and the question
// taken as answered yes: 0 done; -6 when the PC/AT form was refused; -1 for
// no such drive or form.
Result initialiseVolumeAs(uint16_t drive, int16_t form);
