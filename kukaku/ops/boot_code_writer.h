// kukaku/ops/: the partition operations, one file each.
//
// Writing boot code: the IPL template and the fixed-disk boot menu on a
// PC-98 disk (keeping an IPLware installation that has an application),
// the PC/AT boot program and the disk signature into a PC/AT sector 0.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/start_area.h"

// 0 when carried out (write failures have been reported; an old boot menu
// that cannot be read is left on the disk, with a line saying so); -6 for
// a drive in neither form (nothing shown), or a PC/AT drive whose sector 0
// the table read could not load (a line says so, nothing is built).
Result writeIplAndBootMenu(uint16_t drive);
