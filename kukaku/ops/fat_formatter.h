// The FAT16 formatter for new partitions, and the start-clearing of raw
// allocations.  Both write the drive at once; neither touches the table.
#pragma once
#include <stdint.h>

struct FatFormatParams {
    uint16_t daua;
    uint32_t startSector;
    uint32_t sectorCount;
    uint16_t reservedSectors;   // 0 is taken as 1: the boot sector
    uint16_t clusterBytes;
    uint16_t logicalSectorSize;
    uint16_t physicalSectorSize;
    uint16_t rootEntries;
    uint16_t heads;
    uint16_t sectorsPerTrack;
    uint16_t layoutKind;        // the drive's: a PC/AT table gets a boot program
};

extern FatFormatParams fatFormatParams;
// The serial of the last volume this run formatted; 0 before the first.
extern uint32_t lastVolumeSerial;

// What formatting, or clearing a partition's start, gives.
typedef int16_t FormatResult;

enum : FormatResult { FORMAT_OK = 0, FORMAT_IO_ERROR = 1, FORMAT_NOT_FAT16 = 2 };

// True when these params give a sound FAT16 volume (4087 to 65524
// clusters), the cluster size moved to the nearest one that does if need
// be; false when none does, and always for a cluster size of 0 or below one
// sector.
bool canFormatFat16(const FatFormatParams* params);
// FORMAT_OK when every write succeeded, FORMAT_IO_ERROR when any failed
// (the rest are still made), FORMAT_NOT_FAT16 with nothing written when
// canFormatFat16 says false.
FormatResult formatFat16(const FatFormatParams* params);
// Writes 4096 zero bytes at the partition start: FORMAT_OK, or
// FORMAT_IO_ERROR when the write failed (it has shown its error line).
FormatResult clearPartitionStart(const FatFormatParams* params);
