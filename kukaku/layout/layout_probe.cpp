#include "kukaku/layout/layout_probe.h"

#include <string.h>

#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_discovery.h"
#include "kukaku/layout/disk_layout.h"
#include "runtime/dos_io.h"

const char TAG_IPL1[] = "IPL1";
const char TAG_NEC[] = "NEC ";
const char TAG_GRUB[] = "GRUB";
const char TAG_MBM[] = "MBM";  // with its terminating zero: M B M 00h
const char TAG_LILO[] = "LILO";
const char TAG_NTLD[] = "NTLD";
const char TAG_FAT32[] = "FAT3";
const char TAG_FAT1X[] = "FAT1";
const char TAG_FAT[] = "FAT ";
const char NTFS_OEM_NAME[] = "NTFS    ";

const uint8_t GPT_HEADER_TAG[GPT_HEADER_TAG_BYTES] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
const uint8_t PROTECTIVE_ENTRY[PROTECTIVE_ENTRY_BYTES] = {
    0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t PROTECTIVE_ENTRY_ALTERNATIVE[PROTECTIVE_ENTRY_BYTES] = {
    0x00, 0x00, 0x01, 0x00, 0xEE, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t APPLE_NAME[APPLE_NAME_BYTES] = {'A', 'p', 'p', 'l', 'e'};
const uint8_t SUN_LABEL_MAGIC[LABEL_MAGIC_BYTES] = {0xDA, 0xBE, 0x20, 0xC1};
const uint8_t BSD_LABEL_MAGIC[LABEL_MAGIC_BYTES] = {0x57, 0x45, 0x56, 0x82};
const uint8_t RDSK_NAME[LABEL_MAGIC_BYTES] = {0x52, 0x44, 0x53, 0x4B};
const uint8_t MBM_SPACE_NAME[LABEL_MAGIC_BYTES] = {'M', 'B', 'M', ' '};
const uint8_t MS95_START[BOOT_PROGRAM_START_BYTES] = {0xFA, 0x33, 0xC0, 0x8E};
const uint8_t IBM_START[BOOT_PROGRAM_START_BYTES] = {0x33, 0xC0, 0x8E, 0xD0};
const uint8_t IBM5_MARK[LABEL_MAGIC_BYTES] = {0x74, 0x69, 0x6E, 0x67};
const uint8_t IBM4_MARK[LABEL_MAGIC_BYTES] = {0x65, 0x72, 0x74, 0x61};
const uint8_t WIN7_MARK[LABEL_MAGIC_BYTES] = {0x00, 0x63, 0x7B, 0x9A};

namespace {
enum { TAG_BYTES = 4, FIRST_READ_BYTES = 512, SHORT_START_BYTES = 4096 };

struct KindName {
    uint16_t kind;
    const char* name;
};
const KindName KIND_NAMES[] = {
    {KIND_UNFORMATTED, "    "}, {KIND_MBR, "MBR "},          {KIND_GRUB, "GRUB"},
    {KIND_APPLE, "MAC "},       {KIND_LILO, "LILO"},         {KIND_SUN, "SUN "},
    {KIND_MBM, "MBM "},         {KIND_BSD, "BSD "},          {KIND_X68, "X68 "},
    {KIND_SUPERFLOPPY, "sFD "}, {KIND_SUPERFLOPPY_LIKE, "sFD+"}, {KIND_SUPERFLOPPY_UNSURE, "sFD?"},
    {KIND_FLOPPY, "flpy"},      {KIND_OPTICAL, "OptD"},      {KIND_IBM, "IBM "},
    {KIND_IBM2, "IBM2"},        {KIND_MS95, "MS95"},         {KIND_IBM4, "IBM4"},
    {KIND_IBM5, "IBM5"},        {KIND_IBM6, "IBM6"},         {KIND_WIN7, "WIN7"},
    {KIND_UNKNOWN, "??? "},     {KIND_GPT, "GPT "},          {KIND_GPT_PLUS, "GPT+"},
    {KIND_HYBRID_GPT, "nGPT"},  {KIND_PC98, "PC98"},         {KIND_NEC_PLUS, "NEC+"},
};

char unnamedKind[5];

// findTag and isFilledWith give 0 for a match; the recognition reads them
// through these.
bool hasTag(const uint8_t* buffer, const char* tag, uint16_t range) {
    return findTag(buffer, tag, range) == 0;
}

bool isAll(const uint8_t* buffer, uint8_t value, uint16_t length) {
    return isFilledWith(buffer, value, length) == 0;
}

bool bytesAre(uint16_t offset, const uint8_t* expected, uint16_t length) {
    return memcmp(startArea + offset, expected, length) == 0;
}

uint16_t word(uint16_t offset) { return load16(startArea + offset); }
uint32_t dword(uint16_t offset) { return load32(startArea + offset); }

// No 55 AA mark: foreign labels, or nothing known.
uint16_t classifyUnmarked() {
    if (word(MBR_BOOT_MARK) == 0 && word(MBR_ENTRIES) == 0 &&
        bytesAre(APPLE_MAP_NAME, APPLE_NAME, APPLE_NAME_BYTES))
        return KIND_APPLE;
    if (bytesAre(SUN_MAGIC, SUN_LABEL_MAGIC, LABEL_MAGIC_BYTES)) return KIND_SUN;
    if (bytesAre(BSD_MAGIC, BSD_LABEL_MAGIC, LABEL_MAGIC_BYTES)) return KIND_BSD;
    if (word(MBR_BOOT_MARK) == 0 && dword(0) == 0 &&
        bytesAre(RDSK_TAG, RDSK_NAME, LABEL_MAGIC_BYTES))
        return KIND_RDSK;
    return KIND_UNKNOWN;
}

// The boot program of an MBR that is none of the loaders recognised before.
uint16_t classifyBootProgram() {
    if (bytesAre(0, MS95_START, BOOT_PROGRAM_START_BYTES)) return KIND_MS95;
    if (!bytesAre(0, IBM_START, BOOT_PROGRAM_START_BYTES)) return KIND_IBM;
    uint16_t kind = KIND_IBM;
    if (bytesAre(IBM5_TEXT, IBM5_MARK, LABEL_MAGIC_BYTES)) kind = KIND_IBM5;
    if (bytesAre(IBM4_TEXT, IBM4_MARK, LABEL_MAGIC_BYTES)) kind = KIND_IBM4;
    if (bytesAre(WIN7_BYTES, WIN7_MARK, LABEL_MAGIC_BYTES)) kind = KIND_WIN7;
    return kind;
}

bool hasVolumeBootMarkers(const uint8_t* sector) {
    return hasTag(sector, TAG_NTLD, BOOT_TAG_RANGE) ||
           hasTag(sector, TAG_FAT32, BOOT_TAG_RANGE) ||
           hasTag(sector, TAG_FAT1X, BOOT_TAG_RANGE) ||
           hasTag(sector, TAG_FAT, BOOT_TAG_RANGE) ||
           sector[VBR_EXTENDED_SIGNATURE] == EXTENDED_BOOT_SIGNATURE;
}

bool isPowerOfTwo(uint16_t n) { return n != 0 && (n & (n - 1)) == 0; }

bool isFatBootSector(const uint8_t* sector, uint16_t sectorSize) {
    bool jump = (sector[VBR_JUMP] == JUMP_SHORT && sector[VBR_NOP] == NOP) || sector[VBR_JUMP] == JUMP_NEAR;
    bool marked = sectorSize < SECTOR0_BYTES || load16(sector + VBR_BOOT_MARK) == BOOT_MARK_WORD;
    return jump && marked && (hasVolumeBootMarkers(sector) || hasSoundBpb(sector));
}

void classifyPc98(DriveRecord* record) {
    record->layoutKind = KIND_PC98;
    if (word(START_SIGNATURE_MARK) == BOOT_MARK_WORD)
        record->diskSignature = dword(START_SIGNATURE_SECTOR);
    if (hasTag(startArea + START_BOOT_MENU, TAG_NEC, PC98_MENU_TAG_RANGE)) {
        bool ownIpl = word(PC98_IPL_BOOT_MARK) == BOOT_MARK_WORD;
        record->layoutKind = ownIpl ? uint16_t(KIND_PC98) : uint16_t(KIND_NEC_PLUS);
        if (word(PC98_MIXED_WORD_1) != 0 && word(PC98_MIXED_WORD_2) != 0 &&
            word(PC98_MIXED_WORD_3) != 0)
            record->layoutKind = KIND_NEC_PLUS;
    }
}

// With 55 AA: GPT, loaders, superfloppy, MBR boot programs.  True when the
// recognition is complete, false for the common tail.
bool classifyMarked(DriveRecord* record) {
    if (bytesAre(GPT_HEADER, GPT_HEADER_TAG, GPT_HEADER_TAG_BYTES)) {
        record->layoutKind = KIND_HYBRID_GPT;
        if (bytesAre(MBR_ENTRIES, PROTECTIVE_ENTRY, PROTECTIVE_ENTRY_BYTES) ||
            bytesAre(MBR_ENTRIES, PROTECTIVE_ENTRY_ALTERNATIVE, PROTECTIVE_ALTERNATIVE_BYTES)) {
            record->layoutKind = KIND_GPT;
            record->partitionCount = 0;
        } else {
            record->partitionCount = 1;
        }
        return true;
    }
    if (hasTag(startArea, TAG_GRUB, LOADER_TAG_RANGE)) {
        record->layoutKind = KIND_GRUB;
        return true;
    }
    if (hasTag(startArea, TAG_MBM, BOOT_TAG_RANGE) ||
        bytesAre(MBM_NAME, MBM_SPACE_NAME, LABEL_MAGIC_BYTES)) {
        record->layoutKind = KIND_MBM;
        return true;
    }
    if (hasTag(startArea, TAG_LILO, LOADER_TAG_RANGE)) {
        record->layoutKind = KIND_LILO;
        return true;
    }
    if (startArea[VBR_JUMP] == JUMP_SHORT && startArea[VBR_NOP] == NOP) {
        if (!hasVolumeBootMarkers(startArea)) {
            record->layoutKind = KIND_SUPERFLOPPY_LIKE;
            return true;
        }
        record->layoutKind = KIND_SUPERFLOPPY;
        record->partitionCount = 0;
        if (record->totalSectors > SUPERFLOPPY_MAX_FLOPPY_SECTORS)
            record->diskSignature = dword(0);
        else if (record->totalSectors == 0)
            record->layoutKind = KIND_OPTICAL;
        return true;
    }
    record->layoutKind = classifyBootProgram();
    return false;
}
}  // namespace

// A BPB whose fields a FAT driver would take: 128 to 4096 bytes a sector,
// a power of two of sectors a cluster, a reserved boot sector, one or two
// FATs.
bool hasSoundBpb(const uint8_t* sector) {
    uint16_t bytes = load16(sector + VBR_BYTES_PER_SECTOR);
    uint8_t fats = sector[VBR_FAT_COUNT];
    return isPowerOfTwo(bytes) && bytes >= 128 && bytes <= 4096 && isPowerOfTwo(sector[VBR_SECTORS_PER_CLUSTER]) &&
           load16(sector + VBR_RESERVED_SECTORS) != 0 && (fats == 1 || fats == 2);
}

VolumeKind probeVolume(const uint8_t* bytes, uint16_t sectorSize) {
    if (memcmp(bytes + VBR_OEM_NAME, NTFS_OEM_NAME, VBR_OEM_NAME_BYTES) == 0) return VOLUME_NTFS;
    if (isFatBootSector(bytes, sectorSize)) return VOLUME_FAT;
    if (load16(bytes + EXT_MAGIC) == EXT_MAGIC_WORD && load32(bytes + EXT_INODE_COUNT) != 0 &&
        load32(bytes + EXT_LOG_BLOCK_SIZE) <= EXT_MAX_LOG_BLOCK_SIZE)
        return VOLUME_EXT;
    return VOLUME_NONE;
}

uint64_t volumeBytes(const uint8_t* bytes, VolumeKind kind) {
    uint64_t bytesPerSector = load16(bytes + VBR_BYTES_PER_SECTOR);
    switch (kind) {
    case VOLUME_FAT: {
        uint32_t total = load16(bytes + VBR_TOTAL_SECTORS_16);
        return bytesPerSector * (total ? total : load32(bytes + VBR_TOTAL_SECTORS_32));
    }
    case VOLUME_NTFS:
        return bytesPerSector * (load32(bytes + NTFS_TOTAL_SECTORS) |
                                 uint64_t(load32(bytes + NTFS_TOTAL_SECTORS + 4)) << 32);
    case VOLUME_EXT:
        return uint64_t(load32(bytes + EXT_BLOCK_COUNT)) << (10 + load32(bytes + EXT_LOG_BLOCK_SIZE));
    default: return 0;
    }
}

const char* volumeKindName(VolumeKind kind) {
    switch (kind) {
    case VOLUME_FAT: return "FAT";
    case VOLUME_NTFS: return "NTFS";
    case VOLUME_EXT: return "ext2/3/4";
    default: return "";
    }
}

int16_t findTag(const uint8_t* buffer, const char* tag, uint16_t range) {
    if (tag == 0 || tag[0] == 0) return 1;
    for (uint16_t k = 0; k < range; ++k)
        if (memcmp(buffer + k, tag, TAG_BYTES) == 0) return 0;
    return 1;
}

int16_t isFilledWith(const uint8_t* buffer, uint8_t value, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i)
        if (buffer[i] != value) return -1;
    return 0;
}

const char* layoutKindName(uint16_t kind) {
    for (const KindName& k : KIND_NAMES)
        if (k.kind == kind) return k.name;
    formatText(unnamedKind, sizeof unnamedKind, "%4.4X", (unsigned)kind);
    return unnamedKind;
}

ProbeResult probeLayout(uint16_t daua, DriveRecord* record) {
    if (senseIntoRecord(daua, record) != 0) return PROBE_NO_DRIVE;
    BiosStatus result;
    if (readSectors(daua, 1, 0, FIRST_READ_BYTES, startArea + START_PC98_TABLE) == 0) {
        result = readSectors(daua, 0, 0, START_AREA_BYTES, startArea);
    } else {
        // Only the first 4096 bytes can be had.  What lies beyond them is
        // cleared, so that the previous drive's signature sector is never
        // taken for this one's.
        memset(startArea + SHORT_START_BYTES, 0, START_AREA_BYTES - SHORT_START_BYTES);
        result = readSectors(daua, 0, 0, SHORT_START_BYTES, startArea);
    }
    if (result != 0) return PROBE_UNREADABLE;

    record->partitionCount = 0;
    if (isAll(startArea, 0, SECTOR0_BYTES)) {
        record->layoutKind = KIND_UNFORMATTED;
        record->diskSignature = 0;
        return PROBE_OK;
    }
    record->diskSignature = dword(MBR_DISK_SIGNATURE);
    if (dword(MBR_FIRST_ENTRY_START) != 0 && dword(MBR_FIRST_ENTRY_COUNT) != 0)
        record->partitionCount = 1;

    if (hasTag(startArea, TAG_IPL1, PC98_IPL_TAG_RANGE)) {
        classifyPc98(record);
        return PROBE_OK;
    }
    record->layoutKind = KIND_UNKNOWN;
    if (word(MBR_BOOT_MARK) == BOOT_MARK_WORD) {
        if (classifyMarked(record)) return PROBE_OK;
    } else {
        record->layoutKind = classifyUnmarked();
    }
    // The common tail.
    record->partitionCount = 0;
    record->allocationUnit = 0;
    return PROBE_OK;
}
