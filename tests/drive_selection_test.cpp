// One pass of the drive selection, run in process on a disk image: the
// "選択中" line, and the state every choice of a drive starts from.
#include "kukaku/control/drive_selection.h"

#include <string>

#include "kukaku/base/result_codes.h"
#include "key_paths.h"
#include "kukaku/layout/byte_order.h"
#include "table_disk_test.h"

namespace {
char partitionLineBuffers[MAX_PARTITIONS][PARTITION_LINE_BYTES];
}  // namespace

class DriveSelectionTest : public TableDiskTest {
protected:
    void SetUp() override {
        TableDiskTest::SetUp();
        for (int i = 0; i < MAX_PARTITIONS; ++i) partitionLines[i] = partitionLineBuffers[i];
    }
    // A PC-98 disk at 80h with one partition (cylinders 1-10, sid A1h) and
    // an IPL sector the test can recognise; keys as given.
    std::string pc98Disk(const std::string& keys) {
        reboot(keys);
        std::string img = addDisk(0, 0x80, 20, 8, 17, 512, KIND_PC98);
        uint8_t entry[32] = {0xA0, 0xA1};
        store16(entry + 6, 1);
        store16(entry + 10, 1);
        store16(entry + 14, 10);
        std::memcpy(entry + 16, "AREA            ", 16);
        putBytes(img, 512, entry, sizeof entry);
        const uint8_t ipl[2] = {0xEB, 0x1E};
        putBytes(img, 0, ipl, sizeof ipl);
        return img;
    }
    int rowStartingWith(const std::string& prefix) {
        for (int r = 0; r < 25; ++r)
            if (row(r).rfind(prefix, 0) == 0) return r;
        return -1;
    }
};

TEST_F(DriveSelectionTest, SelectedLineShowsTheDriveLineInExactly73Columns) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string longLine = letters + letters + letters + "0123";  // 82 columns
    struct Case {
        std::string driveLine, shown;
    } cases[] = {
        {longLine, longLine.substr(0, 73)},                    // cut
        {" SHORT LINE", std::string(62, ' ') + " SHORT LINE"},  // padded on the left
    };
    for (const Case& c : cases) {
        pc98Disk(key_path::FIRST_DRIVE + "ESC");
        std::strcpy(driveLines[0], c.driveLine.c_str());
        EXPECT_EQ(driveSelectionLoop(), RESULT_CANCELLED);
        int selected = rowStartingWith(u8"選択中");
        ASSERT_GE(selected, 0) << c.driveLine;
        EXPECT_EQ(row(selected), u8"選択中" + c.shown);
        for (int col = 6; col < 80; ++col) ASSERT_EQ(attr(col, selected), 0xA5) << col;
    }
}

TEST_F(DriveSelectionTest, EachChoiceStartsFromTheDiskWithNoWritePending) {
    // "装置選択に戻る", any key at the pause; then the same drive again.
    std::string img = pc98Disk(key_path::BACK_TO_DRIVES + "SPACE  " + key_path::FIRST_DRIVE + "ESC");
    std::vector<uint8_t> before = wholeFile(img);
    ASSERT_EQ(driveSelectionLoop(), LOOP_BACK_TO_DRIVES);
    ASSERT_EQ(driveTable[0].partitionCount, 1);

    // What a command could have left behind without writing it.
    partitionTable[0].systemId = 0x01;
    partitionTable[3].startSector = 5000;
    partitionTable[3].sectorCount = 136;
    driveTable[0].partitionCount = 4;
    startArea[0] = 0x90;
    sectorRewriteFlag = 1;
    signatureWriteFlag = 1;

    EXPECT_EQ(driveSelectionLoop(), RESULT_CANCELLED);
    EXPECT_EQ(driveTable[0].partitionCount, 1);
    EXPECT_EQ(partitionTable[0].systemId, 0xA1);
    EXPECT_EQ(partitionTable[0].startSector, 136u);
    EXPECT_EQ(partitionTable[3].startSector, 0u);
    EXPECT_EQ(partitionTable[3].sectorCount, 0u);
    EXPECT_EQ(startArea[0], 0xEB);
    EXPECT_EQ(sectorRewriteFlag, 0);
    EXPECT_EQ(signatureWriteFlag, 0);
    EXPECT_EQ(wholeFile(img), before);
}
