// The partition commands of the command bars.  Each takes the drive index
// and returns a result code (the free-block list: 0 or a reason code).
#pragma once
#include <stdint.h>

int16_t showFreeBlocks(uint16_t drive);
int16_t releasePartition(uint16_t drive);
int16_t toggleActive(uint16_t drive);
int16_t toggleBootable(uint16_t drive);
int16_t renamePartition(uint16_t drive);
int16_t changeSystemId(uint16_t drive);
int16_t setDiskSignature(uint16_t drive);
int16_t writeIplAndBootMenu(uint16_t drive);
int16_t initialiseVolume(uint16_t drive);
