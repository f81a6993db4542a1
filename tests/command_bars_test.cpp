// The two bars other commands ask with: format type and FAT type.
#include "kukaku/ui/type_bars.h"

#include "machine_fixture.h"

class CommandBarsTest : public MachineTest {};

TEST_F(CommandBarsTest, FormatAndFatTypeBars) {
    struct Case {
        int16_t (*choose)();
        const char* keys;
        int16_t result;
        int arrows;       // first column of the "←→"
        uint8_t colour;
        const char* items;
    } cases[] = {
        {chooseFormatType, "ENTER", FORMAT_PC98, 18, 0x81,
         u8"  PC/AT FDISK形式ﾌｫｰﾏｯﾄ     NEC PC-98形式ﾌｫｰﾏｯﾄ     未使用状態にする    戻る"},
        {chooseFormatType, "LEFT ENTER", FORMAT_PCAT, 18, 0x81, nullptr},
        {chooseFormatType, "RIGHT ENTER", FORMAT_UNUSED, 18, 0x81, nullptr},
        {chooseFormatType, "RIGHT RIGHT ENTER", -1, 18, 0x81, nullptr},  // "戻る"
        {chooseFormatType, "ESC", -1, 18, 0x81, nullptr},
        {chooseFatType, "ENTER", 1, 27, 0xA1,
         u8"  FAT16または12     FAT32 (RAW)     NTFS (RAW)"},
        {chooseFatType, "RIGHT RIGHT ENTER", 2, 27, 0xA1, nullptr},
        {chooseFatType, "ESC", -1, 27, 0xA1, nullptr},
    };
    for (const Case& c : cases) {
        boot(machine::MachineConfig(), c.keys);
        EXPECT_EQ(c.choose(), c.result) << c.keys;
        for (int col = c.arrows - 1; col < c.arrows + 5; ++col) {
            bool arrow = col >= c.arrows && col < c.arrows + 4;
            EXPECT_EQ(attr(col, 0), arrow ? c.colour : 0xE1) << c.keys << " col " << col;
        }
        if (c.items) {
            EXPECT_EQ(row(1), c.items);
        }
        EXPECT_EQ(cursorRowNow(), 2) << c.keys;
    }
}
