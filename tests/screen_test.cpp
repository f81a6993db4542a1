// Screen primitives, keys and the beeper.
#include "kukaku/ui/screen.h"

#include <cstring>

#include "disk_images.h"
#include "key_paths.h"
#include "kukaku/control/startup.h"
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

// The text VRAM segment comes from MS-DOS's work area; a word that names no
// text VRAM (0 where an MS-DOS work-alike never set it) is taken as A000h,
// and cells past the end of a plane are never painted.
TEST_F(ScreenTest, PaintingStaysInsideTheTextVram) {
    struct Case {
        uint16_t segmentWord;
        uint32_t codePlane;  // where the cells go
    } cases[] = {{0xA000, 0xA0000}, {0x0000, 0xA0000}, {0x1234, 0xA0000}, {0xE000, 0xE0000}};
    for (const Case& c : cases) {
        boot();
        m->memory().setWord(machine::linear(pc98::DOS_WORK_SEGMENT, pc98::DOS_VRAM_SEGMENT), c.segmentWord);
        for (uint32_t a = 0; a < 0x400; a += 2) m->memory().setWord(a, 0x002D);
        std::vector<uint8_t> low(m->memory().data(), m->memory().data() + 0x10000);
        m->memory().setWord(c.codePlane + 2 * 3, 0x002D);
        drawFrameCells(2, 0, 0x81, 3, FRAME_HORIZONTAL);
        paintAttributes(0, 1, 0xC5, 2);
        EXPECT_EQ(m->memory().word(c.codePlane + 2 * 3), 0x0095) << c.segmentWord;
        EXPECT_EQ(m->memory().word(c.codePlane + 0x2000 + 2 * 2), 0x0081) << c.segmentWord;
        EXPECT_EQ(m->memory().word(c.codePlane + 0x2000 + 2 * 81), 0x00C5) << c.segmentWord;
        EXPECT_TRUE(std::equal(low.begin(), low.end(), m->memory().data())) << c.segmentWord;
    }

    // A run of cells that reaches the end of the planes stops there: the
    // code plane's last cell is 4095 (row 51, column 15).
    boot();
    std::vector<uint8_t> before(m->memory().data(), m->memory().data() + 0x100000);
    for (uint32_t a = 0xA0000; a < 0xA2000; a += 2) m->memory().setWord(a, 0x002D);
    std::vector<uint8_t> dashes(m->memory().data(), m->memory().data() + 0x100000);
    drawFrameCells(10, 51, 0x41, 200, FRAME_HORIZONTAL);
    paintAttributes(0, 200, 0xC5, 80);
    for (uint32_t cell = 4090; cell < 4096; ++cell) {
        EXPECT_EQ(m->memory().word(0xA0000 + 2 * cell), 0x0095) << cell;
        EXPECT_EQ(m->memory().word(0xA2000 + 2 * cell), 0x0041) << cell;
    }
    for (uint32_t a = 0xA4000; a < 0x100000; ++a) ASSERT_EQ(m->memory().byte(a), dashes[a]) << std::hex << a;
    for (uint32_t a = 0; a < 0xA0000; ++a) ASSERT_EQ(m->memory().byte(a), before[a]) << std::hex << a;
}

// The whole program on a machine whose MS-DOS left the segment word at 0:
// the title, the drive list's frame and the partition list are coloured in
// the text VRAM, and the interrupt table and the rest of low memory (where
// segment 0 would put the cells) keep every byte.
class UnsetVramSegmentRun : public DiskTest {};

TEST_F(UnsetVramSegmentRun, TheProgramPaintsTheScreenAndLeavesLowMemoryAlone) {
    boot(machine::MachineConfig(), key_path::FIRST_DRIVE + "ESC");
    attach(0x80, machine::ImageFormat::Raw, chs(40, 8, 17, 512), pc98TwoPartitionStart());
    m->setBootDevice(0x80);
    m->assignDosDrives();
    m->memory().setWord(machine::linear(pc98::DOS_WORK_SEGMENT, pc98::DOS_VRAM_SEGMENT), 0);
    // Words that a frame would take for its line characters.
    for (uint32_t a = 0; a < 0x400; a += 2) m->memory().setWord(a, 0x002D);
    auto lowMemory = [&] {
        std::vector<uint8_t> b(m->memory().data(), m->memory().data() + 0x10000);
        std::fill(b.begin() + 0x400, b.begin() + 0x800, 0);  // the BIOS and MS-DOS work areas
        return b;
    };
    std::vector<uint8_t> before = lowMemory();
    EXPECT_EQ(kukakuMain(), 0);
    EXPECT_TRUE(lowMemory() == before);

    EXPECT_EQ(attr(0, 0), 0xE5);  // the title row
    int frame = -1, selected = -1;
    for (int r = 0; r < 25; ++r) {
        if (row(r).find(u8"装置") != std::string::npos && frame < 0) frame = r;
        if (row(r).rfind(u8"選択中", 0) == 0) selected = r;
    }
    ASSERT_GE(frame, 0) << machine::rowText(m->console(), 0);
    ASSERT_GE(selected, 0);
    EXPECT_EQ(code(0, frame), 0x0098);  // the top-left corner, drawn over the '+'
    EXPECT_EQ(attr(0, frame), 0xE1);
    EXPECT_EQ(attr(10, selected), 0xA5);
}
