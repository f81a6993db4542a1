// The megabyte shift, and the precondition every partition command starts
// with: which layout kinds have a table, and what the others are told.
#include "kukaku/disk/drive_table.h"

#include <cstring>

#include "machine_fixture.h"

class DriveTableTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::memset(driveTable, 0, sizeof driveTable);
    }
};

TEST(DriveTable, MegabyteShiftBySectorSize) {
    const uint16_t sizes[] = {256, 512, 1024, 2048, 4096, 300, 0, 8192};
    const uint16_t shifts[] = {12, 11, 10, 9, 8, 11, 11, 11};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(megabyteShift(sizes[i]), shifts[i]) << sizes[i];
}

TEST_F(DriveTableTest, OnlyTheTwoFamilyBitsPassThePartitionTablePrecondition) {
    struct Case {
        uint16_t kind;
        int16_t result;
        const char* message;  // on row 0; empty for none
    } cases[] = {
        {0x8000, 0, ""},
        {0x8001, 0, ""},  // both bits: PC-98
        {0x0001, 0, ""},
        {0x0301, 0, ""},
        {0x1701, 0, ""},  // hybrid GPT: handled as PC/AT
        {0x0000, -5, u8"このディスクドライブは未フォーマット状態です."},
        {0x1000, -6, u8"不明なシステム形式です（MBRでもPC-98でもない）."},
        {0x0080, -6, u8"不明なシステム形式です（MBRでもPC-98でもない）."},
        {0x0800, -6, u8"不明なシステム形式です（MBRでもPC-98でもない）."},
    };
    for (const Case& c : cases) {
        boot();
        driveTable[3].layoutKind = c.kind;
        EXPECT_EQ(requirePartitionTable(3), c.result) << std::hex << c.kind;
        EXPECT_EQ(row(0), c.message) << std::hex << c.kind;
        EXPECT_EQ(cursorRowNow(), c.message[0] ? 1 : 0) << std::hex << c.kind;
    }
}
