// The selected drive's partitions as a framed list, and the small helpers
// that go with it.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"

enum { LIST_SELECT = 0, LIST_SHOW = -5 };

// LIST_SELECT: the chosen record's index, or -1 on ESC.  LIST_SHOW: the
// list without choosing, -1.  -6 for a drive without partitions (its
// message is shown) and for a drive index of 12 or more (nothing shown).
Choice listPartitions(uint16_t drive, int16_t mode);
// Clears the IPL word of the PC-98 sector-0 image and asks the next table
// write to write sector 0 too; a PC/AT disk is left alone.  0.
Result clearIplWord(uint16_t drive);
// What the drive selection shows for a newly chosen drive; 0.
Result showPartitionSummary(uint16_t drive);

// A partition name read from the disk as it may be put on the screen: the
// bytes up to the first NUL (16 at most), each control byte (below 20h,
// and 7Fh) shown as '_' so that no name can act on the console; a
// Shift-JIS double-byte character stays whole.  out is NUL-terminated.
void printableName(char out[17], const uint8_t name[16]);
