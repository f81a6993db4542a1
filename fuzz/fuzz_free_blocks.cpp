// The free-block list and partition creation over random geometries and
// tables.  First the unit arithmetic on values straight from the input;
// then a whole allocate command: a PC-98 or PC/AT table built from the
// input on a drawn geometry, the drive selected as the selection loop does
// it, and showFreeBlocks answering its list, size, name, file-system and
// yes/no questions with keys from the input.  When a partition was entered
// it lies inside the disk and in free space (not overlapping any partition
// the table had, past the first free sector or after a partition), starts
// on a cylinder on PC-98 disks, is a whole number of
// allocation units, and the table is sorted by start sector.
#include <cstring>

#include "fuzz/fuzz_machine.h"
#include "kukaku/base/options.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/byte_order.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/ops/free_blocks.h"
#include "kukaku/ops/partition_create.h"
#include "kukaku/scan/drive_scan.h"

namespace {

void checkArithmetic(fuzz::Input& in) {
    uint32_t answer = in.u32();
    uint16_t shift = uint16_t(in.range(8, 12));  // 20 minus log2 of 256..4096
    uint32_t unit = in.u32() % 0x20000;
    uint32_t mib = unitMebibytes(answer, shift, unit);
    if (unit == 0) {
        CHECK(mib == 0);
    } else {
        // Whole units, and below answer + 1 MiB.
        uint64_t sectors = uint64_t(mib) << shift;
        CHECK(sectors < (uint64_t(answer) + 1) << shift);
        (void)sectors;
    }
    uint32_t start = in.u32(), limit = in.u32();
    uint32_t count = unitSectorCount(in.u32() % 0x100000, shift, unit, start, limit);
    if (count != 0) {
        CHECK(unit != 0 && count % unit == 0);
        CHECK(uint64_t(start) + count <= limit);
    }
}

// A PC-98 table entry or a PC/AT entry, written into the disk start.
void buildStart(fuzz::Input& in, std::vector<uint8_t>& start, const machine::Geometry& g,
                bool pc98) {
    uint32_t spc = g.heads * g.sectors;
    if (pc98) {
        start.assign(2 * 512 > g.sectorSize * 2 ? 1024 : g.sectorSize * 2, 0);
        std::memcpy(start.data(), "\xEB\x0A\x90\x90IPL1", 8);
        start[0x1FE] = 0x55;
        start[0x1FF] = 0xAA;
        size_t table = g.sectorSize;
        if (start.size() < table + 512) start.resize(table + 512, 0);
        int entries = in.byte() % 9;
        for (int i = 0; i < entries && i < (g.sectorSize == 256 ? 8 : 16); ++i) {
            uint8_t* e = start.data() + table + i * 32;
            uint16_t first = uint16_t(in.range(1, g.cylinders > 1 ? g.cylinders - 1 : 1));
            uint16_t last = uint16_t(first + in.byte() % 64);
            if (in.byte() % 16 == 0) last = uint16_t(first - 1 - in.byte() % 4);  // damaged
            e[0] = 0xA0;
            e[1] = 0xA1;
            store16(e + 6, first);
            store16(e + 10, first);
            store16(e + 14, last);
            std::memcpy(e + 16, "FUZZ            ", 16);
        }
        (void)spc;
    } else {
        start.assign(512, 0);
        start[0] = 0x33;
        start[1] = 0xC0;
        start[0x1FE] = 0x55;
        start[0x1FF] = 0xAA;
        int entries = in.byte() % 5;
        uint64_t total = g.totalSectors();
        for (int i = 0; i < entries; ++i) {
            uint8_t* e = start.data() + 0x1BE + i * 16;
            uint32_t s = in.u32() % uint32_t(total > 1 ? total : 1);
            uint32_t c = in.u32() % uint32_t(total > 1 ? total : 1) + 1;
            e[0] = in.byte() & 0x80;
            e[4] = in.byte() % 2 ? 0x06 : 0x0C;
            store32(e + 8, s);
            store32(e + 12, c);
        }
    }
}

std::vector<machine::Key> drawKeys(fuzz::Input& in) {
    static const char* NAMES[] = {"ENTER", "ESC", "UP", "DOWN", "BS"};
    std::vector<machine::Key> keys;
    size_t n = in.byte() % 48;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = in.byte();
        machine::Key k;
        if (b < 100)
            machine::keyForName(NAMES[b % 5], k);
        else if (b < 200)
            k = machine::keyForChar(uint8_t('0' + b % 10));
        else
            k = machine::keyForChar(uint8_t("yYnNaF 1"[b % 8]));
        keys.push_back(k);
    }
    return keys;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    checkArithmetic(in);

    machine::Geometry g = fuzz::drawGeometry(in, 1200);
    bool pc98 = in.byte() & 1;
    bool cylinderMode = in.byte() & 1;
    if (g.dataBytes() > (uint64_t(3) << 30)) g.cylinders = 1 + g.cylinders % 64;
    std::vector<uint8_t> start;
    buildStart(in, start, g, pc98);
    std::vector<machine::Key> keys = drawKeys(in);

    fuzz::Pc98 pc;
    pc.attachRaw(0x80, g, start.data(), start.size());
    pc.startProgram(0x80);
    if (cylinderMode) optionFlags |= OPTION_CYLINDER_MODE;
    driveCount = scanDrives();
    CHECK(driveCount <= 1);
    if (driveCount == 0) return 0;  // too short for its first sectors
    DriveRecord& d = driveTable[0];
    clearPartitionTable();
    std::memset(startArea, 0, START_AREA_BYTES);
    d.partitionCount = uint16_t(readPartitionTable(0));
    PartitionRecord before[MAX_PARTITIONS];
    std::memcpy(before, partitionTable, sizeof before);
    uint16_t countBefore = d.partitionCount;

    pc.setKeys(keys);
    int16_t result = -1;
    try {
        result = showFreeBlocks(0);
    } catch (const fuzz::ProgramEnded&) {
        return 0;  // the keys ran out in a question
    }
    if (result != 0 || d.partitionCount == countBefore) return 0;
    CHECK(d.partitionCount == countBefore + 1);

    // The one record that was not there before.
    const PartitionRecord* created = nullptr;
    bool used[MAX_PARTITIONS] = {};
    for (uint16_t i = 0; i < d.partitionCount; ++i) {
        const PartitionRecord& r = partitionTable[i];
        bool old = false;
        for (uint16_t j = 0; j < countBefore && !old; ++j)
            if (!used[j] && before[j].startSector == r.startSector &&
                before[j].sectorCount == r.sectorCount) {
                used[j] = true;
                old = true;
            }
        if (!old) {
            CHECK(created == nullptr);
            created = &r;
        }
        if (i) CHECK(partitionTable[i - 1].startSector <= r.startSector);
    }
    CHECK(created != nullptr);
    uint32_t unit = d.allocationUnit;
    CHECK(unit != 0 && created->sectorCount != 0 && created->sectorCount % unit == 0);
    if (pc98) CHECK(created->startSector % unit == 0);
    uint64_t end = uint64_t(created->startSector) + created->sectorCount;
    CHECK(end <= d.totalSectors && created->endSector == end);
    // Free space: past the first free sector or right after a partition
    // (the gaps between partitions begin at their ends), and overlapping
    // none of them.
    bool afterPartition = false;
    for (uint16_t j = 0; j < countBefore; ++j) {
        uint64_t e = uint64_t(before[j].startSector) + before[j].sectorCount;
        CHECK(end <= before[j].startSector || created->startSector >= e);
        if (created->startSector >= e) afterPartition = true;
    }
    CHECK(created->startSector >= firstFreeSector(0) || afterPartition);
    return 0;
}
