// Entering a partition from answers given beforehand, without the
// dialogue: what a caller with its answers at hand gets, and the answers
// that are refused before anything reaches the disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disk_images.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/table_form.h"
#include "kukaku/ops/free_blocks.h"
#include "kukaku/ops/partition_create.h"
#include "kukaku/scan/drive_scan.h"
#include "kukaku/ui/type_bars.h"

namespace {
class EnterPartitionTest : public DiskTest {
protected:
    // Drive 0 on an image of this shape and start, its table read and its
    // limits set as the free-block list sets them.
    DriveRecord& drive(const machine::Geometry& g, const DiskStart& start) {
        image = attach(0x80, machine::ImageFormat::Raw, g, start);
        startProgram(0x80);
        driveCount = scanDrives();
        EXPECT_EQ(driveCount, 1);
        DriveRecord& d = driveTable[0];
        d.partitionCount = uint16_t(readPartitionTable(0));
        setDriveLimits(d);
        return d;
    }
    static PartitionAnswers answers(uint32_t start, uint32_t mebibytes, int16_t fileSystem,
                                    const char* name = "") {
        PartitionAnswers a;
        std::memset(&a, 0, sizeof a);
        a.start = start;
        a.mebibytes = mebibytes;
        a.fileSystem = fileSystem;
        std::memcpy(a.name, name, std::strlen(name));
        return a;
    }
    std::string bytesAt(uint64_t offset, size_t count) {
        std::vector<uint8_t> b = readFileRange(image, offset, count);
        return std::string(b.begin(), b.end());
    }
    std::string image;
};

TEST_F(EnterPartitionTest, PcatAnswersGiveTheFormattedPartition) {
    // 100 MiB from 2048 are 204,800 sectors, formatted as FAT16, ID 0Eh.
    DriveRecord& d = drive(chs(300, 16, 63, 512), mbrEmpty());
    ASSERT_EQ(enterPartition(0, FreeBlock{2048, uint32_t(d.totalSectors)}, answers(2048, 100, FAT_CHOICE_FAT16)), 0);
    ASSERT_EQ(d.partitionCount, 1);
    EXPECT_EQ(partitionTable[0].startSector, 2048u);
    EXPECT_EQ(partitionTable[0].sectorCount, 204800u);
    EXPECT_EQ(partitionTable[0].systemId, 0x0E);
    EXPECT_EQ(bytesAt(2048 * 512 + 54, 8), "FAT16   ");
}

TEST_F(EnterPartitionTest, SmallPc98FatIsAllocatedRawWithItsName) {
    // 8 heads of 17 sectors: 10 MiB are 151 cylinders of 136 sectors, and a
    // FAT16 answer that small becomes FAT12 (RAW), its start cleared.
    DiskStart start = pc98Empty();
    start.resize(136 * 512);
    start.resize(136 * 512 + 4096, 0xE5);  // what the partition's start held
    DriveRecord& d = drive(chs(200, 8, 17, 512), start);
    ASSERT_EQ(enterPartition(0, FreeBlock{136, uint32_t(d.totalSectors)}, answers(136, 10, FAT_CHOICE_FAT16, "WORK")), 0);
    ASSERT_EQ(d.partitionCount, 1);
    const PartitionRecord& r = partitionTable[0];
    EXPECT_EQ(r.startSector, 136u);
    EXPECT_EQ(r.sectorCount, 20536u);
    EXPECT_EQ(r.systemId, 0x81);
    EXPECT_EQ(r.mid, 0xA0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.name), 4), "WORK");
    EXPECT_EQ(bytesAt(136 * 512, 4096), std::string(4096, '\0'));
}

TEST_F(EnterPartitionTest, AnswersThatDoNotFitAreRefusedBeforeAnyWrite) {
    // The block a caller names is not trusted: the last two cases name the
    // whole disk while a partition lies on cylinders 60 to 99.
    struct Case {
        const char* what;
        uint32_t blockStart, start, mebibytes;
        int16_t fileSystem;
        bool full, occupied;
    } cases[] = {
        {"a start off a cylinder", 136, 137, 20, FAT_CHOICE_FAT16, false, false},
        {"a start before the block", 136, 0, 20, FAT_CHOICE_FAT16, false, false},
        {"no file system of the bar", 136, 136, 20, 99, false, false},
        {"no whole cylinder", 136, 136, 0, FAT_CHOICE_FAT16, false, false},
        {"a full table", 136, 136, 20, FAT_CHOICE_FAT16, true, false},
        {"the IPL's cylinder 0", 0, 0, 5, FAT_CHOICE_FAT16, false, false},
        {"a start inside a partition", 136, 70 * 136, 5, FAT_CHOICE_FAT16, false, true},
        {"an end inside a partition", 136, 50 * 136, 5, FAT_CHOICE_FAT16, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskStart start = pc98Empty();
        if (c.occupied) putPc98Entry(start, 512, 0, 0xA0, 0xA1, 60, 99, "DATA");
        DriveRecord& d = drive(chs(200, 8, 17, 512), start);
        uint16_t before = d.partitionCount;
        if (c.full) d.maxEntries = 0;
        size_t writesBefore = traceLines("disk write").size();
        EXPECT_EQ(enterPartition(0, FreeBlock{c.blockStart, uint32_t(d.totalSectors)},
                                 answers(c.start, c.mebibytes, c.fileSystem)),
                  -1);
        EXPECT_EQ(d.partitionCount, before);
        EXPECT_EQ(traceLines("disk write").size(), writesBefore);
        TearDown();
        SetUp();
    }
}
}  // namespace
