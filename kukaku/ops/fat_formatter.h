// The FAT16 formatter for new partitions, and the start-clearing of raw
// allocations.  Both write the drive at once; neither touches the table.
#pragma once
#include <stdint.h>

struct FatFormatParams {
    uint16_t daua;
    uint32_t startSector;
    uint32_t sectorCount;
    uint16_t reservedSectors;
    uint16_t clusterBytes;
    uint16_t logicalSectorSize;
    uint16_t physicalSectorSize;
    uint16_t rootEntries;
    uint16_t heads;
    uint16_t sectorsPerTrack;
};

extern FatFormatParams fatFormatParams;

// 0 when every write succeeded, non-zero when any failed.
int16_t formatFat16(const FatFormatParams* params);
// Writes 4096 zero bytes at the partition start and says the area is only
// allocated; 0.
int16_t clearPartitionStart(const FatFormatParams* params);
