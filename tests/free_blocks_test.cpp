// The free-block list: where the first block may start, which gaps become
// lines and which of them can be chosen, the limits that refuse the
// command, and the size arithmetic of creation.
#include "kukaku/ops/free_blocks.h"

#include <cstring>
#include <string>

#include "kukaku/base/options.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/ops/partition_create.h"
#include "partition_records.h"

class FreeBlocksTest : public PartitionRecordsTest {
protected:
    DriveRecord& drive(uint16_t kind, uint16_t heads, uint16_t spt, uint16_t sectorSize,
                       uint32_t total) {
        DriveRecord& d = putDrive(kind, heads, spt, sectorSize);
        d.totalSectors = total;
        d.partitionCount = 0;
        return d;
    }
    void add(uint32_t start, uint32_t count, uint8_t flags = 0) {
        PartitionRecord& r = putRecord(driveTable[0].partitionCount++, start, count, 0xA1, flags);
        std::memcpy(r.name, "NAME            ", 16);
    }
    // Rows of the screen holding the needle.
    int rowsWith(const std::string& needle) {
        int n = 0;
        for (int r = 0; r < 25; ++r)
            if (row(r).find(needle) != std::string::npos) ++n;
        return n;
    }
    std::string screen() {
        std::string s;
        for (int r = 0; r < 25; ++r) s += row(r) + "\n";
        return s;
    }
};

TEST_F(FreeBlocksTest, FirstFreeSector) {
    struct Case {
        uint16_t kind, heads, spt;
        uint32_t total;
        bool cylinders;
        uint32_t first;
    } cases[] = {
        {KIND_MBR, 255, 63, 1000000, false, 2048},
        {KIND_MBR, 8, 32, 1000000, true, 2048},
        {KIND_PC98, 8, 32, 4194304, false, 2048},
        {KIND_PC98, 8, 32, 2097152, false, 2048},
        {KIND_PC98, 8, 32, 2097151, false, 1024},
        {KIND_PC98, 8, 32, 1048576, false, 1024},
        {KIND_PC98, 8, 32, 1048575, false, 256},
        {KIND_PC98, 8, 32, 600000, false, 256},
        {KIND_PC98, 8, 32, 524289, false, 256},
        {KIND_PC98, 8, 32, 524288, false, 512},
        {KIND_PC98, 8, 32, 500000, false, 512},
        {KIND_PC98, 16, 64, 600000, false, 256},   // spc 1024
        {KIND_PC98, 8, 32, 4194304, true, 256},    // cylinder 1 in cylinder mode
        {KIND_PC98, 8, 17, 4194304, false, 136},   // any other spc: cylinder 1
        {KIND_PC98, 255, 63, 4194304, false, 16065},
    };
    for (const Case& c : cases) {
        drive(c.kind, c.heads, c.spt, 512, c.total);
        optionFlags = c.cylinders ? OPTION_CYLINDER_MODE : 0;
        EXPECT_EQ(firstFreeSector(0), c.first) << c.heads << "x" << c.spt << " " << c.total;
    }
}

TEST_F(FreeBlocksTest, GapsBecomeLinesFreeOrUnusable) {
    struct Part {
        uint32_t start, count;
        uint8_t flags;
    };
    struct Case {
        const char* name;
        uint16_t kind, heads, spt;
        uint32_t total;
        std::vector<Part> parts;
        int freeLines, unusableLines;
        std::string mustShow;  // a row text, UTF-8
    } cases[] = {
        {"empty PC/AT disk", KIND_MBR, 8, 8, 1000000, {}, 1, 0,
         u8"空き     【 確保できます 】   000800～  0F4240     487 MB     未定"},
        {"PC/AT partition at 63: nothing before it", KIND_MBR, 8, 8, 1000000, {{63, 20097, 0}}, 1, 0,
         u8"　空き     【 確保できます 】   004EC0～  0F4240     478 MB"},
        {"spc 256 partition at cylinder 1 on a large disk", KIND_PC98, 8, 32, 4194304,
         {{256, 1024000, 0}}, 1, 0, u8"NAME                000100～  0FA100     500 MB ID=A1,FAT16"},
        // Exactly one unit: a line as the first gap (unusable: 1 MiB), none
        // after a partition.
        {"gap of one unit", KIND_MBR, 8, 8, 1000000, {{4096, 991808, 0}, {997952, 2048, 0}}, 0, 1,
         u8"（1MB端数ｼﾘﾝﾀﾞ）    000800～  001000       1 MB   割当不可"},
        // 2 MiB and one sector more than a unit: shown, not choosable.
        {"small gaps", KIND_MBR, 8, 8, 1000000, {{2048, 2048, 0}, {8192, 4096, 0}, {14337, 985663, 0}},
         0, 2, u8"001000～  002000       2 MB   割当不可"},
        // A partition inside another opens no gap over the larger one.
        {"nested partition", KIND_MBR, 8, 8, 1000000, {{2048, 997952, 0}, {4096, 2048, 0}}, 0, 0, ""},
        // A damaged entry leaves no gap after it.
        {"damaged entry", KIND_PC98, 8, 17, 100000, {{136, 1360, FLAG_DAMAGED}}, 0, 0, ""},
    };
    for (const Case& c : cases) {
        boot(machine::MachineConfig(), "ESC");
        drive(c.kind, c.heads, c.spt, 512, c.total);
        for (const Part& p : c.parts) add(p.start, p.count, p.flags);
        int16_t result = showFreeBlocks(0);
        EXPECT_EQ(result, c.freeLines ? FREE_BLOCKS_CANCELLED : FREE_BLOCKS_NONE_FREE) << c.name;
        EXPECT_EQ(rowsWith(u8"【 確保できます 】"), c.freeLines) << c.name << "\n" << screen();
        EXPECT_EQ(rowsWith(u8"割当不可"), c.unusableLines) << c.name << "\n" << screen();
        EXPECT_EQ(rowsWith(u8"空きブロックの数は " + std::to_string(c.freeLines) + u8" 個です."), 1)
            << c.name;
        if (!c.mustShow.empty()) {
            EXPECT_EQ(rowsWith(c.mustShow), 1) << c.name << "\n" << screen();
        }
        EXPECT_EQ(driveTable[0].partitionCount, c.parts.size()) << c.name;
    }
}

TEST_F(FreeBlocksTest, CylinderModeLinesAre73Columns) {
    boot(machine::MachineConfig(), "ESC");
    optionFlags = OPTION_CYLINDER_MODE;
    drive(KIND_PC98, 8, 17, 512, 136 * 600);
    add(136, 136 * 100);
    add(136 * 101 + 136 * 15, 136 * 100);  // 15 cylinders, under 2 MiB, before it
    EXPECT_EQ(showFreeBlocks(0), FREE_BLOCKS_CANCELLED);
    EXPECT_EQ(rowsWith(u8"│ 　領域〔 0〕NAME                  1～  101 ｼﾘﾝﾀﾞ       6 MB ID=A1,FAT16    │"), 1)
        << screen();
    EXPECT_EQ(rowsWith(u8"│ 　無効      （1MB端数ｼﾘﾝﾀﾞ）    101～  116 ｼﾘﾝﾀﾞ       0 MB   割当不可     │"), 1)
        << screen();
    EXPECT_EQ(rowsWith(u8"│ 　空き     【 確保できます 】   216～  600 ｼﾘﾝﾀﾞ      25 MB     未定       │"), 1)
        << screen();
}

// An entry whose end lies below its start has a wrapped length: its size
// and end are shown as '-', as in the partition list, in both modes.
TEST_F(FreeBlocksTest, DamagedEntryShowsNoSizeOrEnd) {
    struct Case {
        bool cylinders;
        std::string line;
    } cases[] = {
        {false, u8"│ 　領域〔 0〕NAME                000AA0～       -       - MB ID=A1,FAT16    │"},
        {true, u8"│ 　領域〔 0〕NAME                 20～    - ｼﾘﾝﾀﾞ       - MB ID=A1,FAT16    │"},
    };
    for (const Case& c : cases) {
        boot(machine::MachineConfig(), "ESC");
        optionFlags = c.cylinders ? OPTION_CYLINDER_MODE : 0;
        drive(KIND_PC98, 8, 17, 512, 136 * 938);  // 62 MB
        // End cylinder 10 below the IPL cylinder 20: 65527 cylinders.
        add(136 * 20, 65527u * 136, FLAG_DAMAGED);
        EXPECT_EQ(showFreeBlocks(0), FREE_BLOCKS_NONE_FREE);
        EXPECT_EQ(rowsWith(c.line), 1) << screen();
    }
}

TEST_F(FreeBlocksTest, RefusalsAndTheirReasons) {
    // 22 lines are shown; 23 are too many, even with free space.
    struct Case {
        const char* name;
        uint16_t kind, sectorSize;
        int partitions;
        bool lastReachesEnd;
        int16_t result;
        std::string message;
    } cases[] = {
        {"22 lines", KIND_PC98, 512, 11, true, FREE_BLOCKS_CANCELLED, u8"【 確保できます 】"},
        {"23 lines", KIND_PC98, 512, 11, false, FREE_BLOCKS_FULL,
         u8"空きﾌﾞﾛｯｸが分散しすぎて画面に表示しきれません. 他の領域管理ﾂｰﾙを使ってください."},
        {"8 on 256-byte sectors", KIND_PC98, 256, 8, false, FREE_BLOCKS_FULL,
         u8"パーティションの個数上限のため領域は作れません."},
        {"4 on a PC/AT disk", KIND_MBR, 512, 4, false, FREE_BLOCKS_FULL,
         u8"パーティションの個数上限のため領域は作れません."},
        {"unformatted", KIND_UNFORMATTED, 512, 0, false, FREE_BLOCKS_NO_TABLE,
         u8"ディスク管理→ﾌｫｰﾏｯﾄ形式初期化 でﾌｫｰﾏｯﾄ形式を確定させてからにしてください."},
    };
    for (const Case& c : cases) {
        boot(machine::MachineConfig(), "ESC");
        const uint32_t cyl = 8 * 17, step = cyl * 75;  // 25 cylinders used, 50 free
        DriveRecord& d = drive(c.kind, 8, 17, c.sectorSize, step * uint32_t(c.partitions) + cyl * 30);
        for (int i = 0; i < c.partitions; ++i) add(cyl * 30 + step * uint32_t(i), cyl * 25);
        if (c.lastReachesEnd) d.totalSectors = partitionTable[c.partitions - 1].endSector;
        EXPECT_EQ(showFreeBlocks(0), c.result) << c.name << "\n" << screen();
        int at = -1;
        for (int r = 0; r < 25; ++r)
            if (row(r).find(c.message) != std::string::npos) at = r;
        ASSERT_GE(at, 0) << c.name << "\n" << screen();
        if (c.result == FREE_BLOCKS_FULL && c.partitions == 11) {
            EXPECT_EQ(attr(0, at), 0xC5) << c.name;
        }
        if (c.result == FREE_BLOCKS_NO_TABLE) {
            EXPECT_EQ(attr(77, at), 0xC1) << c.name;
        }
        EXPECT_EQ(d.partitionCount, c.partitions) << c.name;
        if (c.kind == KIND_PC98) {
            EXPECT_EQ(d.maxEntries, c.sectorSize == 256 ? 8 : 16) << c.name;
        }
    }
}

TEST_F(FreeBlocksTest, SizeArithmeticNeverWraps) {
    struct Case {
        uint32_t answer;
        uint16_t shift;
        uint32_t unit, mebibytes;
    } cases[] = {
        {100, 11, 2048, 100},      {10, 11, 136, 10},     {10, 11, 16065, 7},
        {6, 11, 16065, 0},         {1, 10, 1024, 1},      {4000000000u, 11, 2048, 4000000000u},
        {4294967295u, 12, 256, 4294967295u},             {4000000000u, 11, 16065, 3999999993u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unitMebibytes(c.answer, c.shift, c.unit), c.mebibytes) << c.answer << " " << c.unit;

    // Whole units from start; one less when they would pass the limit.
    EXPECT_EQ(unitSectorCount(10, 11, 136, 136, 100000), 20536u);
    EXPECT_EQ(unitSectorCount(7, 11, 16065, 16065, 1606500), 16065u);
    EXPECT_EQ(unitSectorCount(487, 11, 2048, 2048, 1000000), 997376u);
    EXPECT_EQ(unitSectorCount(2, 11, 3000, 100, 4200), 3000u);
    EXPECT_EQ(unitSectorCount(2, 11, 3000, 100, 3000), 0u);
    EXPECT_EQ(unitSectorCount(2097151, 11, 16065, 0, 0xFFFFFFFFu), 4294961685u);
}
