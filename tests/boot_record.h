// The tests' entry-recording boot program (tests/boot_fixtures/
// record_entry.asm, assembled by the build): the program with its settings,
// and the record it leaves in a sector of its disk.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The 256 bytes of the program, set to write its record to recordSector of
// the disk at 0000:0584 and then to end by a far return (or, with
// resetAtEnd, by a jump to the reset vector FFFF:0000).
std::vector<uint8_t> recordEntryProgram(uint32_t recordSector, bool resetAtEnd = false);

// What the program found at entry.
struct EntryRecord {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0;
    uint16_t cs = 0, ip = 0, ds = 0, es = 0, ss = 0, flags = 0;
    uint8_t bootDaua = 0;       // 0000:0584
    uint8_t diskEquipment = 0;  // 0000:055D
    uint8_t scsiEquipment = 0;  // 0000:0482
    uint8_t senseStatus = 0;    // AH of INT 1Bh AH=84h on the boot DA/UA
    uint16_t sectorSize = 0;    // BX of that sense
    std::vector<uint8_t> atDsSi, atEsSi;  // 32 bytes each
    std::vector<uint8_t> atSsSp;          // 16 bytes: a far return address on top
};

// Reads the record from the start of a sector's bytes; false, with why,
// when they hold none.
bool parseEntryRecord(const std::vector<uint8_t>& sector, EntryRecord& record, std::string& why);
// The record in sector of a disk image file whose data starts at dataOffset.
bool readEntryRecord(const std::string& imagePath, uint64_t dataOffset, uint32_t sectorSize,
                     uint32_t sector, EntryRecord& record, std::string& why);
