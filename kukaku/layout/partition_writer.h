// Writing the partition record table back to the disk, in the form the
// drive's layoutKind names.  Sector images are built in the start area on
// top of what the reader loaded there, so boot code and the other bytes the
// program does not manage go back unchanged.  A record still as the reader
// took it from the disk goes back as those bytes: in its own entry, or,
// after a partition was created or released, in the entry of its place in
// start order.  Only records a command created or changed are built by the
// writers' rules.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/start_area.h"

// 1, with its message, when the last table read could not load the start of
// the disk: images built on it would carry whatever the buffer held, and a
// table shown as empty would hide the partitions the disk holds.  0 otherwise.
bool refuseWithoutStartArea();

// Asks before writing: -1 for "no", else the result of writePartitionTable.
Result confirmAndWrite(uint16_t drive);
// 0, or -3 when the last disk write failed.
Result writePartitionTable(uint16_t drive);
// Disk error code of the last write; -1 when nothing was written.
BiosStatus writeUnusedForm(uint16_t drive);
BiosStatus writeMbrForm(uint16_t drive);
BiosStatus writePc98Form(uint16_t drive);
// Sector 0 of a PC-98 disk from the 512-byte image at the start of the
// start area, with 55 AA at the sector's end (a longer sector as the PC-98
// writer makes it); disk error code, the MBR write error shown on failure.
BiosStatus writeSector0Image(uint16_t drive);
// Sector images in the start area; 0, and nothing done for a drive index
// not below driveCount.
Result buildMbrImage(uint16_t drive);
Result buildPc98TableImage(uint16_t drive);
// The MBR address word: sector counted from 0.
uint16_t packChsWord(uint16_t cylinder, uint16_t sector);
