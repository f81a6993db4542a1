// The drive letters MS-DOS gives the disks at boot, as INT DCh CL=13h
// reports them: from byte 26 of the 96-byte map, one 2-byte entry per
// letter A: to Z:, the second byte the DA/UA of the disk that holds it (the
// first byte is left 0).
//
// The rule, as PC-98 MS-DOS assigns them:
//  - Each fixed disk contributes one letter for every entry of its PC-98
//    partition table (sector 1; 16 entries of 32 bytes, 8 on disks with
//    256-byte sectors), in table order, whose sid is an active MS-DOS file
//    system (81h FAT12, 91h and A1h FAT16, E1h FAT32) and whose IPL, start
//    and end cylinders are non-zero.  Sleeping partitions (sid bit 7 clear)
//    and PC/AT-formatted disks get none.
//  - The disk the machine booted from comes first, then the other fixed
//    disks in DA/UA order (80h-83h, then A0h-A7h), then the two 1 MB floppy
//    drives (90h, 91h).  When the boot device is not an attached fixed disk
//    (a floppy), the floppies come first and the fixed disks follow.
//  - Letters beyond Z: are not given.
#include <algorithm>

#include "machine.h"

namespace machine {

namespace {
constexpr size_t MAP_FIRST_ENTRY = 26;
constexpr size_t LETTERS = 26;
constexpr uint8_t FLOPPY_DAUAS[] = {0x90, 0x91};

constexpr size_t PC98_TABLE_SECTOR = 1;
constexpr size_t PC98_ENTRY_BYTES = 32;
constexpr size_t ENTRY_SID = 1;
constexpr size_t ENTRY_IPL_CYLINDER = 6;
constexpr size_t ENTRY_START_CYLINDER = 10;
constexpr size_t ENTRY_END_CYLINDER = 14;

bool isDosSid(uint8_t sid) { return sid == 0x81 || sid == 0x91 || sid == 0xA1 || sid == 0xE1; }

const uint8_t PROBE_ORDER[] = {0x80, 0x81, 0x82, 0x83, 0xA0, 0xA1, 0xA2, 0xA3,
                               0xA4, 0xA5, 0xA6, 0xA7};
}  // namespace

void Machine::setDosDrives(const std::vector<uint8_t>& dauaPerLetter) {
    std::fill(dosDriveMap_.begin(), dosDriveMap_.end(), 0);
    for (size_t i = 0; i < dauaPerLetter.size() && i < LETTERS; ++i)
        dosDriveMap_[MAP_FIRST_ENTRY + 2 * i + 1] = dauaPerLetter[i];
}

void Machine::assignDosDrives() {
    std::vector<uint8_t> letters;
    auto addDisk = [&](AttachedDisk& d) {
        const Geometry& g = d.image->geometry();
        size_t entries = g.sectorSize == 256 ? 8 : 16;
        std::vector<uint8_t> table(entries * PC98_ENTRY_BYTES);
        if (g.totalSectors() <= PC98_TABLE_SECTOR ||
            !d.image->read(PC98_TABLE_SECTOR, table.data(), table.size()))
            return;
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* e = &table[i * PC98_ENTRY_BYTES];
            if (isDosSid(e[ENTRY_SID]) && loadLe16(e + ENTRY_IPL_CYLINDER) != 0 &&
                loadLe16(e + ENTRY_START_CYLINDER) != 0 && loadLe16(e + ENTRY_END_CYLINDER) != 0)
                letters.push_back(d.daua);
        }
    };
    auto addFloppies = [&] {
        for (uint8_t f : FLOPPY_DAUAS) letters.push_back(f);
    };

    uint8_t boot = memory_.byte(BIOS_BOOT_DEVICE);
    AttachedDisk* bootDisk = disk(boot);
    if (bootDisk) {
        addDisk(*bootDisk);
    } else {
        addFloppies();
    }
    for (uint8_t daua : PROBE_ORDER) {
        AttachedDisk* d = disk(daua);
        if (d && d != bootDisk) addDisk(*d);
    }
    if (bootDisk) addFloppies();
    setDosDrives(letters);
}

}  // namespace machine
