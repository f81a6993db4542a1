// SONAE's colour answer on a DisplayStyle record in the file buffer: every
// key in both cases, over a record as shipped and over one an earlier
// answer of A left behind.
#include <gtest/gtest.h>

#include "bootarea/settings_block.h"
#include "machine_fixture.h"
#include "sonae/boot_code_extraction.h"
#include "sonae/file_buffer.h"

namespace {
class SonaePatchTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_TRUE(allocateFileBuffer());
    }
    void TearDown() override {
        releaseFileBuffer();
        MachineTest::TearDown();
    }
};
}  // namespace

TEST_F(SonaePatchTest, FrameColourForEveryKey) {
    struct Case {
        uint8_t key;
        uint8_t frame;
        bool chosenGreen;  // chosenAttribute becomes 81h
        bool named;
    };
    const Case cases[] = {
        {'B', 0x21, false, true}, {'r', 0x41, false, true}, {'M', 0x61, false, true},
        {'g', 0x81, false, true}, {'C', 0xA1, false, true}, {'y', 0xC1, false, true},
        {'A', 0xE5, true, true},  {'a', 0xE5, true, true},  {0x0D, 0xE1, false, false},
        {0x0A, 0xE1, false, false}, {'W', 0xE1, false, false}, {'1', 0xE1, false, false},
    };
    const uint32_t TAG = 1000;
    for (uint8_t chosenBefore : {0xE5, 0x81}) {
        for (const Case& c : cases) {
            uint8_t record[DISPLAY_STYLE_BYTES];
            std::copy(displayStyleRecord, displayStyleRecord + DISPLAY_STYLE_BYTES, record);
            record[6] = 0xC1;  // a colour from before, which every answer replaces
            record[10] = chosenBefore;
            copyToFileBuffer(TAG, record, DISPLAY_STYLE_BYTES);
            EXPECT_EQ(storeFrameColour(int32_t(TAG), c.key), c.named) << c.key;
            uint8_t after[DISPLAY_STYLE_BYTES];
            copyFromFileBuffer(after, TAG, DISPLAY_STYLE_BYTES);
            record[6] = c.frame;
            if (c.chosenGreen) record[10] = 0x81;
            EXPECT_TRUE(std::equal(record, record + DISPLAY_STYLE_BYTES, after))
                << "key " << int(c.key) << " chosen before " << int(chosenBefore) << ": frame "
                << int(after[6]) << " chosen " << int(after[10]);
        }
    }
}
