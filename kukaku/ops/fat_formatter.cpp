#include "kukaku/ops/fat_formatter.h"

#include <string.h>

#include "kukaku/disk/disk_bios.h"
#include "kukaku/layout/byte_order.h"
#include "kukaku/layout/mbr_format.h"
#include "kukaku/layout/table_form.h"
#include "kukaku/ops/fat_boot_sector.h"
#include "kukaku/ops/pcat_partition_boot.h"

FatFormatParams fatFormatParams;
uint32_t lastVolumeSerial = 0;

namespace {
enum {
    BOOT_SECTOR_BUFFER_BYTES = 4096,
    FAT_WORK_BUFFER_BYTES = 8192,   // all zero whenever no operation runs
    CLEARED_START_BYTES = 4096,
    MAX_SECTORS_PER_LOGICAL = 8,
};

uint8_t bootSector[BOOT_SECTOR_BUFFER_BYTES];
uint8_t fatWork[FAT_WORK_BUFFER_BYTES];

// The volume in logical sectors.
struct FatLayout {
    uint16_t ratio;          // disk sectors per logical sector
    uint32_t totalSectors;
    uint16_t reserved;       // boot sector included
    uint16_t sectorsPerCluster;
    uint16_t rootSectors;
    uint16_t fatSectors;
    uint32_t clusters;
};

// The clock's serial, unless a volume made earlier in this run took it or
// one above it: the serials of one run only rise, so no two are the same
// however fast the volumes follow each other.  A clock serial is never 0
// (its day byte is at least 1).
uint32_t nextVolumeSerial() {
    uint32_t serial = clockSerial();
    if (lastVolumeSerial != 0 && serial <= lastVolumeSerial) serial = lastVolumeSerial + 1;
    lastVolumeSerial = serial;
    return serial;
}

bool isPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Sectors per FAT for this cluster size: (2 * (T / S - D)) / bytes + 1, the
// rule every earlier volume was made with, raised only where it falls short
// of the clusters the data area really holds.  0 when the cluster size
// gives no FAT16.
uint16_t fatSectorsFor(FatLayout* v, uint16_t sectorBytes, uint16_t perCluster) {
    uint32_t roughClusters = v->totalSectors / perCluster;
    if (roughClusters <= v->rootSectors) return 0;
    uint64_t fat = uint64_t(roughClusters - v->rootSectors) * FAT16_ENTRY_BYTES / sectorBytes + 1;
    for (;;) {
        uint64_t metadata = v->reserved + uint64_t(FAT_COUNT) * fat + v->rootSectors;
        if (fat > 0xFFFF || metadata >= v->totalSectors) return 0;
        uint32_t clusters = uint32_t((v->totalSectors - metadata) / perCluster);
        if (fat * sectorBytes / FAT16_ENTRY_BYTES >= uint64_t(clusters) + FAT16_RESERVED_ENTRIES) {
            if (clusters < FAT16_MIN_CLUSTERS || clusters > FAT16_MAX_CLUSTERS) return 0;
            v->clusters = clusters;
            return uint16_t(fat);
        }
        ++fat;
    }
}

// Fills the layout; false when no cluster size gives a sound FAT16.  The
// cluster size asked for is kept when it can be; otherwise the nearest
// power of two that works (a cylinder-rounded size can leave the asked one
// a few clusters outside the range).
bool chooseLayout(const FatFormatParams* p, FatLayout* v) {
    uint16_t sectorBytes = p->logicalSectorSize;
    if (!isPowerOfTwo(sectorBytes) || sectorBytes < FAT_DIRECTORY_ENTRY_BYTES ||
        sectorBytes > BOOT_SECTOR_BUFFER_BYTES)
        return false;
    if (p->physicalSectorSize == 0 || sectorBytes % p->physicalSectorSize != 0) return false;
    v->ratio = uint16_t(sectorBytes / p->physicalSectorSize);
    if (v->ratio > MAX_SECTORS_PER_LOGICAL) return false;
    if (p->clusterBytes == 0 || p->clusterBytes < sectorBytes || p->rootEntries == 0) return false;

    v->totalSectors = p->sectorCount / v->ratio;
    v->reserved = p->reservedSectors != 0 ? p->reservedSectors : 1;
    uint16_t perSector = uint16_t(sectorBytes / FAT_DIRECTORY_ENTRY_BYTES);
    v->rootSectors = uint16_t((p->rootEntries + perSector - 1) / perSector);

    uint16_t largest = 1;
    while (largest * 2 <= FAT16_MAX_SECTORS_PER_CLUSTER &&
           uint32_t(largest) * 2 * sectorBytes <= FAT16_MAX_CLUSTER_BYTES)
        largest = uint16_t(largest * 2);
    uint16_t asked = 1;
    while (uint32_t(asked) * 2 * sectorBytes <= p->clusterBytes && asked < largest)
        asked = uint16_t(asked * 2);

    // Nearest first: the asked size, then one step either way, and so on.
    for (uint16_t step = 0; step <= 7; ++step) {
        uint16_t below = uint16_t(asked >> step);
        uint32_t above = uint32_t(asked) << step;
        if (below != 0) {
            v->fatSectors = fatSectorsFor(v, sectorBytes, below);
            if (v->fatSectors != 0) {
                v->sectorsPerCluster = below;
                return true;
            }
        }
        if (step != 0 && above <= largest) {
            v->fatSectors = fatSectorsFor(v, sectorBytes, uint16_t(above));
            if (v->fatSectors != 0) {
                v->sectorsPerCluster = uint16_t(above);
                return true;
            }
        }
    }
    return false;
}

void fillBootSector(const FatFormatParams* p, const FatLayout* v) {
    memset(bootSector, 0, sizeof bootSector);
    memcpy(bootSector + FAT_BOOT_JUMP, FAT_BOOT_JUMP_CODE, FAT_BOOT_JUMP_BYTES);
    memcpy(bootSector + FAT_BOOT_OEM_NAME, FAT_BOOT_OEM_TEXT, FAT_BOOT_NAME_BYTES);
    store16(bootSector + FAT_BOOT_BYTES_PER_SECTOR, p->logicalSectorSize);
    bootSector[FAT_BOOT_SECTORS_PER_CLUSTER] = uint8_t(v->sectorsPerCluster);
    store16(bootSector + FAT_BOOT_RESERVED_SECTORS, v->reserved);
    bootSector[FAT_BOOT_FAT_COUNT] = FAT_COUNT;
    store16(bootSector + FAT_BOOT_ROOT_ENTRIES, p->rootEntries);
    if (v->totalSectors < FAT_TOTAL_16_LIMIT)
        store16(bootSector + FAT_BOOT_TOTAL_SECTORS_16, uint16_t(v->totalSectors));
    bootSector[FAT_BOOT_MEDIA] = FAT_MEDIA_FIXED_DISK;
    store16(bootSector + FAT_BOOT_SECTORS_PER_FAT, v->fatSectors);
    store16(bootSector + FAT_BOOT_SECTORS_PER_TRACK, p->sectorsPerTrack);
    store16(bootSector + FAT_BOOT_HEADS, p->heads);
    store32(bootSector + FAT_BOOT_HIDDEN_SECTORS, p->startSector);
    store32(bootSector + FAT_BOOT_TOTAL_SECTORS_32, v->totalSectors);
    bootSector[FAT_BOOT_DRIVE_NUMBER] = FAT_DRIVE_FIXED_DISK;
    bootSector[FAT_BOOT_EXTENDED_SIGNATURE] = FAT_EXTENDED_SIGNATURE;
    store32(bootSector + FAT_BOOT_VOLUME_SERIAL, nextVolumeSerial());
    memcpy(bootSector + FAT_BOOT_VOLUME_LABEL, FAT_BOOT_NO_LABEL_TEXT, FAT_BOOT_LABEL_BYTES);
    memcpy(bootSector + FAT_BOOT_FILE_SYSTEM_NAME, FAT_BOOT_FAT16_TEXT, FAT_BOOT_NAME_BYTES);
    // PC-98 IPLs call the boot sector and take the far return for "no
    // system"; a PC/AT boot program jumps to it, so it gets a program that
    // says so and hands back to the BIOS.
    bool pcat = isPcatForm(p->layoutKind);
    if (pcat && FAT_BOOT_PROGRAM + PCAT_PARTITION_BOOT_BYTES <= p->logicalSectorSize)
        memcpy(bootSector + FAT_BOOT_PROGRAM, pcatPartitionBoot, PCAT_PARTITION_BOOT_BYTES);
    else
        bootSector[FAT_BOOT_PROGRAM] = FAT_FAR_RETURN;
    storeBootMark(bootSector + FAT_BOOT_MARK);
}

// Non-zero when the write failed (it has shown its error line).
bool writeLogical(const FatFormatParams* p, const FatLayout* v, uint32_t index, uint16_t count,
                  const void* data) {
    uint16_t bytes = uint16_t(count * p->logicalSectorSize);
    return writeSectorsAt(p->daua, v->ratio, index, p->startSector, bytes, data) != 0;
}

// Zero sectors first .. first + count - 1, as many in one transfer as the
// FAT work buffer holds; a failed transfer does not stop the rest.
bool writeZeros(const FatFormatParams* p, const FatLayout* v, uint32_t first, uint32_t count) {
    uint16_t perTransfer = uint16_t(FAT_WORK_BUFFER_BYTES / p->logicalSectorSize);
    bool failed = false;
    while (count != 0) {
        uint16_t n = count < perTransfer ? uint16_t(count) : perTransfer;
        if (writeLogical(p, v, first, n, fatWork)) failed = true;
        first += n;
        count -= n;
    }
    return failed;
}

bool writeFatHead(const FatFormatParams* p, const FatLayout* v, uint32_t index) {
    memcpy(fatWork, FAT_ID_BYTES, FAT_ID_BYTE_COUNT);
    bool failed = writeLogical(p, v, index, 1, fatWork);
    memset(fatWork, 0, FAT_ID_BYTE_COUNT);
    return failed;
}
}  // namespace

bool canFormatFat16(const FatFormatParams* params) {
    FatLayout v;
    return chooseLayout(params, &v);
}

FormatResult formatFat16(const FatFormatParams* params) {
    FatLayout v;
    if (!chooseLayout(params, &v)) return FORMAT_NOT_FAT16;
    fillBootSector(params, &v);

    uint32_t fat1 = v.reserved;
    uint32_t fat2 = fat1 + v.fatSectors;
    uint32_t root = fat2 + v.fatSectors;
    bool failed = writeLogical(params, &v, 0, 1, bootSector);
    if (writeZeros(params, &v, 1, v.reserved - 1u)) failed = true;
    if (writeZeros(params, &v, fat1, v.fatSectors)) failed = true;
    if (writeZeros(params, &v, fat2, v.fatSectors)) failed = true;
    if (writeFatHead(params, &v, fat1)) failed = true;
    if (writeFatHead(params, &v, fat2)) failed = true;
    if (writeZeros(params, &v, root, v.rootSectors)) failed = true;
    return failed ? FORMAT_IO_ERROR : FORMAT_OK;
}

FormatResult clearPartitionStart(const FatFormatParams* params) {
    BiosStatus failed = writeSectors(params->daua, uint16_t(params->startSector & 0xFFFF),
                                     uint16_t(params->startSector >> 16), CLEARED_START_BYTES,
                                     fatWork);
    return failed ? FORMAT_IO_ERROR : FORMAT_OK;
}
