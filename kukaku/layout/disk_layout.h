// The places on a disk's first sectors that layout recognition looks at,
// as offsets into the start-area buffer (= bytes from the start of the
// disk), and the marks it compares there.
#pragma once
#include <stdint.h>

#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/byte_order.h"
#include "kukaku/layout/mbr_format.h"
#include "kukaku/layout/pc98_table_format.h"

enum {
    SECTOR0_BYTES = 512,
    BOOT_MARK_WORD = 0xAA55,        // bytes 55 AA, read as a little-endian word

    // The first PC/AT entry's linear fields (sector 0).
    MBR_FIRST_ENTRY_START = MBR_ENTRIES + MBR_ENTRY_START_LBA,     // u32
    MBR_FIRST_ENTRY_COUNT = MBR_ENTRIES + MBR_ENTRY_SECTOR_COUNT,  // u32

    // PC-98 start: the IPL's marks in sector 0.
    PC98_IPL_TAG_RANGE = 16,        // "IPL1" within the first bytes
    PC98_IPL_BOOT_MARK = 0xFE,      // u16: 55 AA ends the 256-byte IPL this program writes
    PC98_MIXED_WORD_1 = 0x1C2,      // u16 words whose being non-zero shows PC/AT
    PC98_MIXED_WORD_2 = 0x1C6,      //   entry data in a PC-98 sector 0
    PC98_MIXED_WORD_3 = 0x1CA,
    PC98_MENU_TAG_RANGE = 96,       // "NEC " within the first bytes of the boot menu
    START_SIGNATURE_MARK = START_SIGNATURE_SECTOR + PC98_SIGNATURE_MARK,  // u16: 55 AA

    // GPT header in sector 1.
    GPT_HEADER = 512,
    GPT_HEADER_TAG_BYTES = 8,
    PROTECTIVE_ENTRY_BYTES = 16,
    PROTECTIVE_ALTERNATIVE_BYTES = 12,  // only this much of the alternative form is compared

    // MBR boot programs.
    BOOT_PROGRAM_START_BYTES = 4,
    IBM5_TEXT = 0x170,
    IBM4_TEXT = 0x150,
    WIN7_BYTES = 0x1B4,
    MBM_NAME = 2,                   // "MBM " at bytes 2-5

    // Volume boot sector (superfloppy, or a partition's first sector).
    VBR_JUMP = 0,                   // EB xx 90
    VBR_NOP = 2,
    VBR_OEM_NAME = 3,               // "NTFS    " on NTFS
    VBR_OEM_NAME_BYTES = 8,
    VBR_BYTES_PER_SECTOR = 0x0B,    // u16: the BPB from here on
    VBR_SECTORS_PER_CLUSTER = 0x0D,
    VBR_RESERVED_SECTORS = 0x0E,    // u16
    VBR_FAT_COUNT = 0x10,
    VBR_TOTAL_SECTORS_16 = 0x13,    // u16; 0: the u32 at 0x20
    VBR_TOTAL_SECTORS_32 = 0x20,    // u32
    NTFS_TOTAL_SECTORS = 0x28,      // u64
    VBR_EXTENDED_SIGNATURE = 0x26,  // 29h
    VBR_BOOT_MARK = 0x1FE,          // 55 AA, on sectors of 512 bytes or more
    // ext2/3/4: the superblock 1024 bytes into the volume.
    EXT_SUPERBLOCK = 1024,
    EXT_INODE_COUNT = EXT_SUPERBLOCK + 0x00,     // u32
    EXT_BLOCK_COUNT = EXT_SUPERBLOCK + 0x04,     // u32
    EXT_LOG_BLOCK_SIZE = EXT_SUPERBLOCK + 0x18,  // u32: blocks of 1024 << this
    EXT_MAGIC = EXT_SUPERBLOCK + 0x38,           // u16 EF53h
    EXT_MAGIC_WORD = 0xEF53,
    EXT_MAX_LOG_BLOCK_SIZE = 6,
    BOOT_TAG_RANGE = 512,
    LOADER_TAG_RANGE = 1024,        // GRUB, LILO
    SUPERFLOPPY_MAX_FLOPPY_SECTORS = 5760,

    // Foreign labels.
    APPLE_MAP_NAME = 0x210,         // "Apple"
    APPLE_NAME_BYTES = 5,
    SUN_MAGIC = 0x1FC,              // DA BE 20 C1
    BSD_MAGIC = 64,                 // 57 45 56 82
    RDSK_TAG = 1024,                // "RDSK"
    LABEL_MAGIC_BYTES = 4,
};

enum : uint8_t {
    JUMP_SHORT = 0xEB,
    JUMP_NEAR = 0xE9,
    NOP = 0x90,
    EXTENDED_BOOT_SIGNATURE = 0x29,
};

// Tags searched with findTag (four bytes each; "MBM" with its zero).
extern const char TAG_IPL1[];
extern const char TAG_NEC[];
extern const char TAG_GRUB[];
extern const char TAG_MBM[];
extern const char TAG_LILO[];
extern const char TAG_NTLD[];
extern const char TAG_FAT32[];
extern const char TAG_FAT1X[];
extern const char TAG_FAT[];
extern const char NTFS_OEM_NAME[];  // "NTFS    ", without its zero

// Compared byte strings.
extern const uint8_t GPT_HEADER_TAG[GPT_HEADER_TAG_BYTES];              // "EFI PART"
extern const uint8_t PROTECTIVE_ENTRY[PROTECTIVE_ENTRY_BYTES];          // standard form
extern const uint8_t PROTECTIVE_ENTRY_ALTERNATIVE[PROTECTIVE_ENTRY_BYTES];
extern const uint8_t APPLE_NAME[APPLE_NAME_BYTES];
extern const uint8_t SUN_LABEL_MAGIC[LABEL_MAGIC_BYTES];
extern const uint8_t BSD_LABEL_MAGIC[LABEL_MAGIC_BYTES];
extern const uint8_t RDSK_NAME[LABEL_MAGIC_BYTES];
extern const uint8_t MBM_SPACE_NAME[LABEL_MAGIC_BYTES];                 // "MBM "
extern const uint8_t MS95_START[BOOT_PROGRAM_START_BYTES];              // FA 33 C0 8E
extern const uint8_t IBM_START[BOOT_PROGRAM_START_BYTES];               // 33 C0 8E D0
extern const uint8_t IBM5_MARK[LABEL_MAGIC_BYTES];                      // "ting"
extern const uint8_t IBM4_MARK[LABEL_MAGIC_BYTES];                      // "erta"
extern const uint8_t WIN7_MARK[LABEL_MAGIC_BYTES];                      // 00 63 7B 9A
