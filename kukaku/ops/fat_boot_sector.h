// The FAT16 boot sector and the FAT head that the formatter lays down.
#pragma once
#include <stdint.h>

// Boot sector fields, byte offsets from the start of the sector.
enum {
    FAT_BOOT_JUMP = 0,                 // 3 bytes
    FAT_BOOT_OEM_NAME = 3,             // 8 bytes
    FAT_BOOT_BYTES_PER_SECTOR = 11,    // 16 bits
    FAT_BOOT_SECTORS_PER_CLUSTER = 13, // 8 bits
    FAT_BOOT_RESERVED_SECTORS = 14,    // 16 bits, the boot sector included
    FAT_BOOT_FAT_COUNT = 16,           // 8 bits
    FAT_BOOT_ROOT_ENTRIES = 17,        // 16 bits
    FAT_BOOT_TOTAL_SECTORS_16 = 19,    // 16 bits, 0 when the total does not fit
    FAT_BOOT_MEDIA = 21,               // 8 bits
    FAT_BOOT_SECTORS_PER_FAT = 22,     // 16 bits
    FAT_BOOT_SECTORS_PER_TRACK = 24,   // 16 bits
    FAT_BOOT_HEADS = 26,               // 16 bits
    FAT_BOOT_HIDDEN_SECTORS = 28,      // 32 bits: the partition's first disk sector
    FAT_BOOT_TOTAL_SECTORS_32 = 32,    // 32 bits, always filled in
    FAT_BOOT_DRIVE_NUMBER = 36,
    FAT_BOOT_EXTENDED_SIGNATURE = 38,
    FAT_BOOT_VOLUME_SERIAL = 39,       // 32 bits
    FAT_BOOT_VOLUME_LABEL = 43,        // 11 bytes
    FAT_BOOT_FILE_SYSTEM_NAME = 54,    // 8 bytes
    FAT_BOOT_PROGRAM = 71,             // where the jump lands
    FAT_BOOT_MARK = 510,               // 55 AA, on sectors of 512 bytes or more
};

enum {
    FAT_BOOT_JUMP_BYTES = 3,
    FAT_BOOT_NAME_BYTES = 8,
    FAT_BOOT_LABEL_BYTES = 11,
    FAT_COUNT = 2,
    FAT_MEDIA_FIXED_DISK = 0xF8,
    FAT_DRIVE_FIXED_DISK = 0x80,
    FAT_EXTENDED_SIGNATURE = 0x29,
    FAT_FAR_RETURN = 0xCB,             // the whole boot program on a PC-98 disk
    FAT_TOTAL_16_LIMIT = 65535,        // totals from here on go in the 32-bit field only
    FAT_DIRECTORY_ENTRY_BYTES = 32,
};

// What makes a volume FAT16: its cluster count, clusters of at most
// 32 KiB and 128 sectors, and two bytes of FAT for each cluster and for the
// two entries before the first one.  From 4085 clusters on a volume is
// FAT16, but some drivers compare the highest cluster number instead and
// take 4085 and 4086 clusters for FAT12: the formatter keeps clear of both.
enum {
    FAT16_MIN_CLUSTERS = 4087,
    FAT16_MAX_CLUSTERS = 65524,
    FAT16_MAX_CLUSTER_BYTES = 32768,
    FAT16_MAX_SECTORS_PER_CLUSTER = 128,
    FAT16_ENTRY_BYTES = 2,
    FAT16_RESERVED_ENTRIES = 2,
    FAT_ID_BYTE_COUNT = 4,
};

// Jump to the boot program, the maker name, the label of a volume that has
// none (zero bytes there are taken for a broken label), the type name, and
// the first two
// FAT entries: the media byte in the first, the second all ones.
static const uint8_t FAT_BOOT_JUMP_CODE[FAT_BOOT_JUMP_BYTES] = {0xEB, 0x45, 0x90};
static const char FAT_BOOT_OEM_TEXT[FAT_BOOT_NAME_BYTES + 1] = "MSDOS5.0";
static const char FAT_BOOT_NO_LABEL_TEXT[FAT_BOOT_LABEL_BYTES + 1] = "NO NAME    ";
static const char FAT_BOOT_FAT16_TEXT[FAT_BOOT_NAME_BYTES + 1] = "FAT16   ";
static const uint8_t FAT_ID_BYTES[FAT_ID_BYTE_COUNT] = {FAT_MEDIA_FIXED_DISK, 0xFF, 0xFF, 0xFF};
