// The PC/AT master boot record (sector 0).
#pragma once
#include <stdint.h>

enum {
    MBR_BYTES = 512,
    MBR_DISK_SIGNATURE = 0x1B8,     // 32 bits
    MBR_ENTRIES = 0x1BE,
    MBR_ENTRY_COUNT = 4,
    MBR_ENTRY_BYTES = 16,
    MBR_BOOT_MARK = 0x1FE,          // 55 AA
};

// One 16-byte MbrPartitionEntry.
enum {
    MBR_ENTRY_BOOT = 0,             // 80h = active
    MBR_ENTRY_START_HEAD = 1,
    MBR_ENTRY_START_CHS = 2,        // 16 bits, see packChsWord
    MBR_ENTRY_SYSTEM_ID = 4,
    MBR_ENTRY_END_HEAD = 5,
    MBR_ENTRY_END_CHS = 6,          // 16 bits
    MBR_ENTRY_START_LBA = 8,        // 32 bits
    MBR_ENTRY_SECTOR_COUNT = 12,    // 32 bits
};

enum {
    MBR_BOOT_ACTIVE = 0x80,
    MBR_HEAD_UNSET = 0xFE,          // kept when an address is not filled in
    MBR_CHS_UNSET = 0xFFFF,
    MBR_CHS_CYLINDER_LIMIT = 1023,  // addresses are filled in below this cylinder
    MBR_CHS_MAX_SECTORS = 63,       // sectors per track an address can hold
    MBR_CHS_MAX_HEADS = 255,
    BOOT_MARK_LOW = 0x55,
    BOOT_MARK_HIGH = 0xAA,
};

// The 55 AA that ends a boot sector, the two bytes from `at` on.
inline void storeBootMark(uint8_t* at) {
    at[0] = BOOT_MARK_LOW;
    at[1] = BOOT_MARK_HIGH;
}
inline bool hasBootMark(const uint8_t* at) {
    return at[0] == BOOT_MARK_LOW && at[1] == BOOT_MARK_HIGH;
}
