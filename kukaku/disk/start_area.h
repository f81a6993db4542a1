// The start area: one buffer with the first sectors of the disk being worked
// on, and the flags that say what it holds and what the next table write
// takes from it.  The drive scan fills it for each drive in turn, the table
// reader for the selected drive; the writers, boot-code writing and volume
// initialisation build their sector images in it.
#pragma once
#include <stdint.h>

#include "bootarea/boot_code_area.h"

enum {
    START_AREA_BYTES = 9216,  // the scan reads all of it; the last 512 bytes only it fills
};

// Its regions, at the same offsets whatever the sector size.
enum {
    START_SECTOR0 = 0,               // the sector-0 image: MBR or PC-98 IPL
    START_SECTOR0_BYTES = 512,
    START_PC98_TABLE = 512,          // the PC-98 table image (sector 1), or the GPT header
    START_PC98_TABLE_BYTES = 512,
    START_BOOT_MENU = 1024,          // the PC-98 boot-menu area, sectors 2 on
    START_SIGNATURE_SECTOR = 8192,   // sector 16 on 512-byte sectors: inside the boot-menu area
    START_SIGNATURE_BYTES = 512,
};

static_assert(START_PC98_TABLE == START_SECTOR0 + START_SECTOR0_BYTES,
              "the table image follows the sector-0 image");
static_assert(START_BOOT_MENU == START_PC98_TABLE + START_PC98_TABLE_BYTES,
              "the boot-menu area follows the table image");
static_assert(START_BOOT_MENU + BOOT_MENU_AREA_BYTES <= START_AREA_BYTES,
              "the boot-menu area lies inside the start area");
static_assert(START_SIGNATURE_SECTOR + START_SIGNATURE_BYTES == START_BOOT_MENU + BOOT_MENU_AREA_BYTES,
              "the signature sector is the last sector of the boot-menu area");
static_assert(START_BOOT_MENU + BOOT_MENU_CODE_BYTES == START_SIGNATURE_SECTOR,
              "the boot menu written of the 7680 bytes read ends where the signature sector begins");
static_assert(START_SIGNATURE_SECTOR + START_SIGNATURE_BYTES <= START_AREA_BYTES,
              "the signature sector lies inside the start area");

extern uint8_t startArea[START_AREA_BYTES];

// startAreaUnread: true when the last table read could not load the start of
// the disk; the start area then holds no copy of it, and images built on
// top of it would carry whatever the buffer held.
//   set:     by the table readers: the MBR read when sector 0 failed, the
//            PC-98 read when any of its three reads failed
//   cleared: by a table read that loaded it, by volume initialisation once
//            it has zeroed the buffer, at program start
//   used by: refuseWithoutStartArea, which the PC/AT and PC-98 table writers,
//            the allocate command and PC/AT boot-code writing call first
extern bool startAreaUnread;

// gptInStartArea: true when the disk the last table read loaded carries a
// GUID partition table: its sector 1 holds a GPT header ("EFI PART"), or an
// entry of its MBR is of type EEh (a protective or hybrid MBR).  Such a
// disk is shown, but no command writes its start or its partitions: the
// GPT lists partitions the MBR does not, and its header sits where the
// writers put the sector after the MBR.
//   set:     by every table read (true or false)
//   cleared: by volume initialisation once it has cleared the buffer's
//            layout, at program start
//   used by: requirePartitionTable and refuseGptDisk (the partition
//            commands, boot-code writing, the table writers)
extern bool gptInStartArea;

// mbrFollowingSectorsLoaded: true when the start area holds sectors 1 to 7 as
// the last MBR read found them, so that writing them back changes nothing;
// false when that read-ahead failed.
//   set:     by every table read (either for an MBR, true for PC-98), by PC/AT
//            boot-code writing once it has zeroed the sector after the MBR,
//            by volume initialisation once it has zeroed them, at start
//   used by: the PC/AT table writer (the sector after the MBR goes back only
//            when it is true), volume initialisation (PC/AT form)
extern bool mbrFollowingSectorsLoaded;

// sectorRewriteFlag: the next PC-98 table write also writes sector 0 from
// the start area.
//   set:     by clearIplWord, after creating or releasing a partition; by
//            PC/AT boot-code writing; by volume initialisation for the PC/AT
//            and the unused form
//   cleared: by every table writer, by PC-98 boot-code writing (it writes
//            sector 0 itself), at drive selection and program start
//   used by: the PC-98 table writer
extern bool sectorRewriteFlag;

// signatureWriteFlag: the next PC-98 table write also writes the signature
// sector (sector 16, only on 512-byte sectors).
//   set:     by the disk signature command on 512-byte sectors, by volume
//            initialisation for the PC-98 and the PC/AT form
//   cleared: by the PC-98 table writer (also when it refuses), by the
//            signature command when it refuses a disk, at drive selection
//            and program start
//   used by: the PC-98 table writer
extern bool signatureWriteFlag;

// iplwareCheckFlag: true (its value at load) makes PC-98 boot-code writing
// read the old boot-menu area and keep an IPLware installation that has an
// application; false writes the boot menu whole.
//   cleared: by volume initialisation, for its one call of boot-code
//            writing, and set again after it
//   used by: PC-98 boot-code writing
extern bool iplwareCheckFlag;
