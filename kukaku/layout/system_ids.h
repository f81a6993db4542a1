// File-system identifiers: PC/AT partition types and PC-98 sid bytes (bit 7
// of a sid is the active flag).
#pragma once

enum SystemId {
    MBR_ID_FAT12 = 0x01,
    MBR_ID_XENIX_ROOT = 0x02,
    MBR_ID_FAT16_SMALL = 0x04,
    MBR_ID_EXTENDED = 0x05,
    MBR_ID_FAT16 = 0x06,
    MBR_ID_NTFS = 0x07,
    MBR_ID_FAT32 = 0x0B,
    MBR_ID_FAT32_LBA = 0x0C,
    MBR_ID_FAT16_LBA = 0x0E,
    MBR_ID_EXTENDED_LBA = 0x0F,
    MBR_ID_EXTENDED_HIDDEN = 0x1F,
    MBR_ID_GPT_PROTECTIVE = 0xEE,   // the entry a GPT keeps in its MBR

    PC98_SID_FAT12 = 0x81,
    PC98_SID_FAT16 = 0xA1,
    PC98_SID_NTFS = 0xB1,
    PC98_SID_FAT32 = 0xE1,
};
