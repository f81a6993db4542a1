// The PC-98 partition table (sector 1) and signature sector (sector 16).
#pragma once
#include <stdint.h>

// One 32-byte PartitionEntry98.
enum {
    PC98_ENTRY_BYTES = 32,
    PC98_ENTRY_MID = 0,             // bit 7: bootable
    PC98_ENTRY_SID = 1,             // bit 7: active; the byte names the file system
    PC98_ENTRY_RESERVED = 2,        // 16 bits, kept as read
    PC98_ENTRY_IPL_SECTOR = 4,      // with the IPL head: 16 bits, kept as read
    PC98_ENTRY_IPL_HEAD = 5,
    PC98_ENTRY_IPL_CYLINDER = 6,    // 16 bits: the partition's first cylinder
    PC98_ENTRY_START_SECTOR = 8,    // with the start head: 16 bits, kept as read
    PC98_ENTRY_START_HEAD = 9,
    PC98_ENTRY_START_CYLINDER = 10, // 16 bits
    PC98_ENTRY_END_SECTOR = 12,
    PC98_ENTRY_END_HEAD = 13,
    PC98_ENTRY_END_CYLINDER = 14,   // 16 bits: last cylinder, inclusive
    PC98_ENTRY_NAME = 16,
    PC98_NAME_BYTES = 16,
};

enum {
    PC98_TABLE_SECTOR = 1,
    PC98_TABLE_BYTES = 512,         // 16 entries; 8 on disks with 256-byte sectors
    PC98_ENTRIES_512 = 16,
    PC98_ENTRIES_256 = 8,
    PC98_SIGNATURE_SECTOR = 16,
    PC98_SIGNATURE_BYTES = 512,
    PC98_SIGNATURE_VALUE = 0,       // 32 bits
    PC98_SIGNATURE_TAIL = 508,      // 00 00 55 AA, or the value again for an unsigned disk
    PC98_SIGNATURE_MARK = 510,      // 55 AA when the signature is valid
};

enum {
    PC98_MID_BOOTABLE = 0x80,
    PC98_SID_ACTIVE = 0x80,
    PC98_MID_NEW = 0xA0,            // what new partitions get
};

// Offset of the word cleared after a partition was made or released.
enum { IPL_WORD_OFFSET = 506, IPL_WORD_OFFSET_SMALL = 250 };
