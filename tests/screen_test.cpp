// Screen primitives, keys and the beeper.
#include "kukaku/ui/screen.h"

#include <cstring>

#include "machine_fixture.h"

class ScreenTest : public MachineTest {
protected:
    void put(const std::string& s) { m->console().writeString(s); }
};

TEST_F(ScreenTest, ReadKeyFoldsLettersAndMarksKeysWithoutCharacter) {
    boot(machine::MachineConfig(), "LEFT RIGHT UP DOWN y Y ENTER ESC 3 F1");
    const uint16_t want[] = {0xBB, 0xBC, 0xBA, 0xBD, 'Y', 'Y', 0x0D, 0x1B, '3', 0xE2};
    for (uint16_t w : want) EXPECT_EQ(readKey(), w);
}

TEST_F(ScreenTest, DrawFrameCellsReplacesOnlyLineCharacters) {
    put("+---+x\x97\xCC|");  // + - - - + x 領 |
    drawFrameCells(0, 0, 0x81, 9, FRAME_HORIZONTAL);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(code(c, 0), 0x0095) << c;
    EXPECT_EQ(code(5, 0), 'x');
    EXPECT_EQ(code(6, 0), 0x4E2E);  // the kanji's cells are left alone
    EXPECT_EQ(code(7, 0), 0x4EAE);
    EXPECT_EQ(code(8, 0), 0x0095);
    for (int c = 0; c < 9; ++c) EXPECT_EQ(attr(c, 0), 0x81) << c;
    EXPECT_EQ(attr(9, 0), 0xE1);
}

TEST_F(ScreenTest, PaintAttributesCountsAcrossRowsAndZeroPaintsNothing) {
    paintAttributes(78, 2, 0xC5, 4);
    EXPECT_EQ(attr(77, 2), 0xE1);
    EXPECT_EQ(attr(78, 2), 0xC5);
    EXPECT_EQ(attr(79, 2), 0xC5);
    EXPECT_EQ(attr(0, 3), 0xC5);
    EXPECT_EQ(attr(1, 3), 0xC5);
    EXPECT_EQ(attr(2, 3), 0xE1);
    EXPECT_EQ(m->memory().byte(0xA2000 + (3 * 80 + 1) * 2 + 1), 0);  // high byte written as 0
    paintAttributes(10, 5, 0x41, 0);
    EXPECT_EQ(attr(10, 5), 0xE1);
}

TEST_F(ScreenTest, CursorRowAndSetCursorGoThroughTheConsole) {
    setCursor(12, 7);
    EXPECT_EQ(cursorRow(), 7);
    EXPECT_EQ(m->console().column(), 12);
}

TEST_F(ScreenTest, ClearCurrentLineLeavesTheCursorAtColumnZeroOfABlankRow) {
    put("\r\n\r\nsome old text\r");
    clearCurrentLine();
    EXPECT_EQ(cursorRow(), 2);
    EXPECT_EQ(m->console().column(), 0);
    EXPECT_EQ(row(2), "");
    put("new");
    EXPECT_EQ(row(2), "new");
}

TEST_F(ScreenTest, TitleBannerClearsAndLeavesTheCursorOnTheTitleRow) {
    put("junk\r\n\r\n");
    writeTitleBanner();
    EXPECT_EQ(cursorRow(), 0);
    EXPECT_EQ(row(0).find(u8" PC-9821/9801 ディスク領域管理ツール［KUKAKU］ V0.92   "), 0u);
    EXPECT_EQ(row(1), "");
    for (int c = 0; c < 80; ++c) EXPECT_EQ(attr(c, 0), 0xE5) << c;  // written in reverse
}

TEST_F(ScreenTest, ChimeAndAlertDriveTheBeeperAndEndOnTheSameDivisor) {
    struct Sound {
        void (*play)();
        std::vector<uint16_t> divisors;
        uint32_t units;
    } sounds[] = {
        {playChime, {0x0AB7, 0x0809, 0x066D, 0x04CD}, 30},
        {playAlert, {0x02E7, 0x01BD, 0x022D, 0x05CE, 0x037A, 0x045A, 0x04CD}, 24},
    };
    for (const Sound& s : sounds) {
        std::string path = ::testing::TempDir() + "/beeper_trace.txt";
        FILE* f = std::fopen(path.c_str(), "w");
        boot();
        m->openTrace(f);
        s.play();
        m->openTrace(nullptr);
        std::fclose(f);
        EXPECT_FALSE(m->beeperState().on);
        EXPECT_EQ(m->beeperState().divisor, 0x04CD);
        EXPECT_EQ(m->beeperState().delayUnits, s.units);
        std::vector<uint16_t> seen;
        FILE* in = std::fopen(path.c_str(), "r");
        char line[64];
        bool startedOn = false;
        while (std::fgets(line, sizeof line, in)) {
            unsigned d;
            if (std::sscanf(line, "beeper divisor=%x", &d) == 1) seen.push_back(uint16_t(d));
            if (seen.empty() && std::strcmp(line, "beeper on\n") == 0) startedOn = true;
        }
        std::fclose(in);
        EXPECT_TRUE(startedOn);
        EXPECT_EQ(seen, s.divisors);
    }
}
