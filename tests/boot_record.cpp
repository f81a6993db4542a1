#include "boot_record.h"

#include <cstring>

#include "disk_images.h"

namespace {
// Offsets in the program and in its record (record_entry.asm's header).
constexpr size_t PROGRAM_BYTES = 256;
constexpr size_t SETTING_SECTOR = 0xF8;
constexpr size_t SETTING_END = 0xFD;
constexpr char SIGNATURE[] = "ENTRYREC";
constexpr size_t REGISTERS = 0x08;  // ES DS BP DI SI DX CX BX AX FLAGS SP CS IP SS
constexpr size_t BOOT_DAUA = 0x24, DISK_EQUIPMENT = 0x25, SCSI_EQUIPMENT = 0x26, SENSE_STATUS = 0x27;
constexpr size_t SECTOR_SIZE = 0x28, AT_DS_SI = 0x30, AT_ES_SI = 0x50, AT_SS_SP = 0x70, RECORD_END = 0x80;

uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
}  // namespace

std::vector<uint8_t> recordEntryProgram(uint32_t recordSector, bool resetAtEnd) {
    std::vector<uint8_t> program = readFileBytes(RECORD_ENTRY_BIN);
    if (program.size() != PROGRAM_BYTES) return {};
    for (int i = 0; i < 4; ++i) program[SETTING_SECTOR + size_t(i)] = uint8_t(recordSector >> (8 * i));
    program[SETTING_END] = resetAtEnd ? 1 : 0;
    return program;
}

bool parseEntryRecord(const std::vector<uint8_t>& s, EntryRecord& r, std::string& why) {
    if (s.size() < RECORD_END || std::memcmp(s.data(), SIGNATURE, 8) != 0) {
        why = "no entry record there";
        return false;
    }
    uint16_t* order[] = {&r.es, &r.ds, &r.bp, &r.di, &r.si, &r.dx, &r.cx,
                         &r.bx, &r.ax, &r.flags, &r.sp, &r.cs, &r.ip, &r.ss};
    for (size_t i = 0; i < sizeof order / sizeof order[0]; ++i) *order[i] = le16(s, REGISTERS + 2 * i);
    r.bootDaua = s[BOOT_DAUA];
    r.diskEquipment = s[DISK_EQUIPMENT];
    r.scsiEquipment = s[SCSI_EQUIPMENT];
    r.senseStatus = s[SENSE_STATUS];
    r.sectorSize = le16(s, SECTOR_SIZE);
    r.atDsSi.assign(s.begin() + AT_DS_SI, s.begin() + AT_ES_SI);
    r.atEsSi.assign(s.begin() + AT_ES_SI, s.begin() + AT_SS_SP);
    r.atSsSp.assign(s.begin() + AT_SS_SP, s.begin() + RECORD_END);
    return true;
}

bool readEntryRecord(const std::string& imagePath, uint64_t dataOffset, uint32_t sectorSize, uint32_t sector,
                     EntryRecord& record, std::string& why) {
    return parseEntryRecord(readFileRange(imagePath, dataOffset + uint64_t(sector) * sectorSize, sectorSize),
                            record, why);
}
