// Sector images of the table writers, built in the start area: the CHS and
// LBA forms of PC/AT entries and the cylinder fields of PC-98 entries.
#include <gtest/gtest.h>

#include <cstring>

#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/byte_order.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/partition_writer.h"
#include "partition_records.h"

namespace {
void setDrive(uint16_t heads, uint16_t spt, uint16_t sectorSize, uint16_t kind, uint16_t maxEntries) {
    std::memset(driveTable, 0, sizeof driveTable);
    driveCount = 1;
    putDrive(kind, heads, spt, sectorSize).maxEntries = maxEntries;
    clearPartitionTable();
}

const uint8_t* mbrEntry(int i) { return startArea + 0x1BE + 16 * i; }
}  // namespace

TEST(TableImages, PackChsWord) {
    EXPECT_EQ(packChsWord(0, 0), 0x0001);
    EXPECT_EQ(packChsWord(0, 62), 0x003F);
    EXPECT_EQ(packChsWord(256, 0), 0x0041);
    EXPECT_EQ(packChsWord(1022, 62), 0xFEFF);
    EXPECT_EQ(packChsWord(0x1FF, 5), 0xFF46);  // bits 8-9 only: 1FFh packs as cylinder 1FFh
}

TEST(TableImages, MbrAddressesAndIdentifierForms) {
    // 255 heads x 63 sectors: cylinder 1023 starts at sector 16,434,495.
    // Both addresses follow one rule: real below cylinder 1023, else
    // FE/FFFF; the identifier takes its CHS form when the end has an
    // address, its LBA form when it has none.
    const uint32_t spc = 255 * 63, c1023 = 1023 * spc;
    struct Case {
        const char* what;
        uint32_t start, count;
        uint8_t id, written;
        // Head, then the packed cylinder and sector word; FE/FFFFh: no
        // address.
        uint8_t startHead;
        uint16_t startChs;
        uint8_t endHead;
        uint16_t endChs;
    } cases[] = {
        {"start in the first 1024 sectors gets its address", 63, spc - 63, 0x06, 0x06, 1, 0x0001, 254,
         0x003F},
        // Sector 2048 = cylinder 0, head 32, sector 32 (33 counted from 1);
        // sector 6143 = cylinder 0, head 97, sector 32.
        {"start at 2048 gets its address, end is real, 0Eh becomes 06h", 2048, 4096, 0x0E, 0x06, 32,
         0x0021, 97, 0x0021},
        {"0Ch below cylinder 1023 becomes 0Bh", 2048, 4096, 0x0C, 0x0B, 32, 0x0021, 97, 0x0021},
        {"0Fh below becomes 05h", 2048, 4096, 0x0F, 0x05, 32, 0x0021, 97, 0x0021},
        {"05h below stays", 2048, 4096, 0x05, 0x05, 32, 0x0021, 97, 0x0021},
        // Sector 1024 = cylinder 0, head 16, sector 16; sector 1123 = head
        // 17, sector 52.
        {"a start at sector 1024 is filled in", 1024, 100, 0x83, 0x83, 16, 0x0011, 17, 0x0035},
        // The last sector of cylinder 1022 (3FEh): head 254, sector 62.
        {"last sector in cylinder 1022 still has an end address", 2048, c1023 - 2048, 0x0E, 0x06, 32,
         0x0021, 254, 0xFEFF},
        {"start and end in cylinder 1022: both addresses", c1023 - spc, spc, 0x0E, 0x06, 0, 0xFEC1,
         254, 0xFEFF},
        {"start fits, end reaches cylinder 1023: 0Eh stays, the start keeps its address", 2048,
         c1023 - 2047, 0x0E, 0x0E, 32, 0x0021, 0xFE, 0xFFFF},
        {"beyond: 06h becomes 0Eh", 2048, c1023, 0x06, 0x0E, 32, 0x0021, 0xFE, 0xFFFF},
        {"beyond: 01h becomes 0Eh", 2048, c1023, 0x01, 0x0E, 32, 0x0021, 0xFE, 0xFFFF},
        {"beyond: 04h becomes 0Eh", 2048, c1023, 0x04, 0x0E, 32, 0x0021, 0xFE, 0xFFFF},
        {"beyond: 0Bh becomes 0Ch", 2048, c1023, 0x0B, 0x0C, 32, 0x0021, 0xFE, 0xFFFF},
        {"beyond: 05h becomes 0Fh", 2048, c1023, 0x05, 0x0F, 32, 0x0021, 0xFE, 0xFFFF},
        {"beyond: 0Fh stays", 2048, c1023, 0x0F, 0x0F, 32, 0x0021, 0xFE, 0xFFFF},
        {"beyond: 83h is not touched", 2048, c1023, 0x83, 0x83, 32, 0x0021, 0xFE, 0xFFFF},
        {"a start in cylinder 1023 has no address", c1023, 100, 0x06, 0x0E, 0xFE, 0xFFFF, 0xFE, 0xFFFF},
    };
    for (const Case& c : cases) {
        setDrive(255, 63, 512, KIND_MBR, 4);
        putRecord(0, c.start, c.count, c.id);
        ASSERT_EQ(buildMbrImage(0), 0);
        const uint8_t* e = mbrEntry(0);
        EXPECT_EQ(e[4], c.written) << c.what;
        EXPECT_EQ(partitionTable[0].systemId, c.written) << c.what;  // the list shows the disk's form
        EXPECT_EQ(load32(e + 8), c.start) << c.what;
        EXPECT_EQ(load32(e + 12), c.count) << c.what;
        EXPECT_EQ(e[1], c.startHead) << c.what;
        EXPECT_EQ(load16(e + 2), c.startChs) << c.what;
        EXPECT_EQ(e[5], c.endHead) << c.what;
        EXPECT_EQ(load16(e + 6), c.endChs) << c.what;
    }
}

TEST(TableImages, MbrAddressesOnlyInAGeometryTheFieldsCanHold) {
    // 8 heads of 128 sectors: sector 2048 would be "sector 0 of track 16",
    // which six bits cannot say; 63 sectors still can.  256 heads are one
    // more than the head byte can count.
    struct Case {
        uint16_t heads, spt;
        uint8_t written;
        bool addressed;
    } cases[] = {{8, 128, 0x0E, false}, {8, 64, 0x0E, false}, {8, 63, 0x06, true},
                 {255, 63, 0x06, true}, {256, 63, 0x0E, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.heads) + "x" + std::to_string(c.spt));
        setDrive(c.heads, c.spt, 512, KIND_MBR, 4);
        putRecord(0, 2048, 4096, 0x06);
        ASSERT_EQ(buildMbrImage(0), 0);
        const uint8_t* e = mbrEntry(0);
        EXPECT_EQ(e[4], c.written);
        EXPECT_EQ(load16(e + 2) != 0xFFFF, c.addressed);
        EXPECT_EQ(load16(e + 6) != 0xFFFF, c.addressed);
    }
}

TEST(TableImages, MbrKeepsBootCodeAndWritesSignatureMarkAndEmptySlots) {
    setDrive(16, 63, 512, KIND_MBR, 4);
    for (int i = 0; i < 512; ++i) startArea[i] = uint8_t(i * 7 + 3);
    uint8_t before[512];
    std::memcpy(before, startArea, sizeof before);
    driveTable[0].diskSignature = 0x12345678;
    putRecord(0, 2048, 8192, 0x07, FLAG_ACTIVE);
    putRecord(1, 10240, 0, 0x83);  // empty: no length
    putRecord(2, 20480, 2048, 0x83);
    buildMbrImage(0);
    EXPECT_EQ(0, std::memcmp(startArea, before, 0x1B8)) << "boot program";
    EXPECT_EQ(load32(startArea + 0x1B8), 0x12345678u);
    EXPECT_EQ(startArea[0x1BC], before[0x1BC]);
    EXPECT_EQ(startArea[0x1BD], before[0x1BD]);
    EXPECT_EQ(startArea[0x1FE], 0x55);
    EXPECT_EQ(startArea[0x1FF], 0xAA);
    EXPECT_EQ(mbrEntry(0)[0], 0x80);
    EXPECT_EQ(mbrEntry(2)[0], 0x00);
    for (int b = 0; b < 16; ++b) EXPECT_EQ(mbrEntry(1)[b], 0) << b;
    for (int b = 0; b < 16; ++b) EXPECT_EQ(mbrEntry(3)[b], 0) << b;
    EXPECT_EQ(mbrEntry(2)[4], 0x83);

    driveCount = 0;  // an index not below driveCount changes nothing
    std::memcpy(before, startArea, sizeof before);
    putRecord(0, 4096, 100, 0x0C);
    EXPECT_EQ(buildMbrImage(0), 0);
    EXPECT_EQ(buildPc98TableImage(0), 0);
    EXPECT_EQ(0, std::memcmp(startArea, before, sizeof before));
}

TEST(TableImages, Pc98EntriesCountWholeCylindersFromTheNextBoundary) {
    setDrive(8, 17, 512, KIND_PC98, 16);  // 136 sectors per cylinder
    std::memset(startArea + 512, 0xEE, 512);  // old table bytes must all go
    struct Case {
        uint32_t start, count;
        uint16_t first, last;
    } cases[] = {
        {136, 13600, 1, 100},     // cylinders 1-100
        {137, 13600, 2, 101},     // off the boundary: from the next cylinder on
        {272, 136 * 3 + 5, 2, 4}, // a part cylinder at the end is dropped
        {65535u * 136, 136, 65535, 65535},
    };
    for (int i = 0; i < 4; ++i) {
        putRecord(i, cases[i].start, cases[i].count, 0xA1, FLAG_ACTIVE);
        PartitionRecord& r = partitionTable[i];
        r.mid = 0xA0;
        r.pc98Reserved = 0x1234;
        r.pc98IplSectorHead = 0x0102;
        r.pc98StartSectorHead = 0x0304;
        std::memcpy(r.name, "MS-DOS 6.20     ", 16);
    }
    ASSERT_EQ(buildPc98TableImage(0), 0);
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = startArea + 512 + 32 * i;
        EXPECT_EQ(load16(e + 6), cases[i].first) << i;
        EXPECT_EQ(load16(e + 10), cases[i].first) << i;
        EXPECT_EQ(load16(e + 14), cases[i].last) << i;
        EXPECT_EQ(e[12], 0);
        EXPECT_EQ(e[13], 0);
        EXPECT_EQ(e[0], 0xA0);
        EXPECT_EQ(e[1], 0xA1);
        EXPECT_EQ(load16(e + 2), 0x1234);
        EXPECT_EQ(load16(e + 4), 0x0102);
        EXPECT_EQ(load16(e + 8), 0x0304);
        EXPECT_EQ(0, std::memcmp(e + 16, "MS-DOS 6.20     ", 16));
    }
    for (int b = 4 * 32; b < 512; ++b) ASSERT_EQ(startArea[512 + b], 0) << b;  // no end mark
}

TEST(TableImages, Pc98DamagedEntryKeepsItsCylindersAsRead) {
    setDrive(8, 17, 512, KIND_PC98, 16);
    PartitionRecord& r = partitionTable[0];
    const uint8_t raw[32] = {0x80, 0xA1, 0, 0, 1, 2, 50, 0, 3, 4, 50, 0, 9, 7, 10, 0,
                             'B', 'R', 'O', 'K', 'E', 'N', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::memcpy(r.rawEntry, raw, 32);
    r.flags = FLAG_ACTIVE | FLAG_DAMAGED;
    r.startSector = 50 * 136;
    r.sectorCount = 8907592;  // as the reader has it: 10 - 50 + 1 cylinders wrapped to 65497, of 136
    r.endSector = r.startSector + r.sectorCount;
    r.mid = 0x80;
    r.systemId = 0xA1;
    r.pc98IplSectorHead = 0x0201;
    r.pc98StartSectorHead = 0x0403;
    std::memcpy(r.name, raw + 16, 16);
    buildPc98TableImage(0);
    EXPECT_EQ(0, std::memcmp(startArea + 512, raw, 32));

    // What a command changes still goes into the entry; its cylinders do not.
    r.systemId = 0x21;
    r.name[0] = 'b';
    buildPc98TableImage(0);
    EXPECT_EQ(startArea[512 + 1], 0x21);
    EXPECT_EQ(startArea[512 + 16], 'b');
    EXPECT_EQ(0, std::memcmp(startArea + 512 + 2, raw + 2, 14));

    // Even a wrapped length of 0 keeps the entry.
    r.sectorCount = 0;
    r.endSector = r.startSector;
    buildPc98TableImage(0);
    EXPECT_EQ(load16(startArea + 512 + 14), 10);
}

TEST(TableImages, Pc98On256ByteSectorsFillsOnlyEightSlots) {
    setDrive(8, 33, 256, KIND_PC98, 8);
    for (int i = 0; i < 10; ++i) putRecord(i, uint32_t(264 * (1 + i)), 264, 0xA1);
    buildPc98TableImage(0);
    EXPECT_EQ(load16(startArea + 512 + 32 * 7 + 6), 8);
    for (int b = 256; b < 512; ++b) ASSERT_EQ(startArea[512 + b], 0) << b;
}

TEST(TableImages, EachMbrSlotTakesTheFormOfItsOwnEnd) {
    // Extended partitions below and beyond cylinder 1022, each followed by
    // an ordinary one that keeps its own identifier.
    const uint32_t c1023 = 1023u * 255 * 63;
    setDrive(255, 63, 512, KIND_MBR, 4);
    putRecord(0, 2048, 100000, 0x05);
    putRecord(1, 102048, 100000, 0x07);
    putRecord(2, 202048, c1023, 0x05);
    putRecord(3, 202048 + c1023, 100000, 0x83);
    buildMbrImage(0);
    const uint8_t written[] = {0x05, 0x07, 0x0F, 0x83};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mbrEntry(i)[4], written[i]) << i;
        EXPECT_EQ(partitionTable[i].systemId, written[i]) << i;
    }
}
