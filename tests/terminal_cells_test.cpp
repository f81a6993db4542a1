// The text VRAM as terminal cells: attribute looks, widths, broken cells.
#include <clocale>
#include <string>

#include "machine/charset.h"
#include "host/front_ends/terminal_cells.h"
#include "machine_fixture.h"

using namespace machine;

TEST(TerminalStyleTest, AttributeBytesGiveColourAndFlags) {
    struct Case {
        uint8_t attribute;
        CellStyle style;  // shown, blink, reverse, underline, colour
    } cases[] = {
        {0x00, {false, false, false, false, ANSI_BLACK}},
        {0x21, {true, false, false, false, ANSI_BLUE}},
        {0x43, {true, true, false, false, ANSI_RED}},
        {0x61, {true, false, false, false, ANSI_MAGENTA}},
        {0x81, {true, false, false, false, ANSI_GREEN}},
        {0xA5, {true, false, true, false, ANSI_CYAN}},
        {0xC1, {true, false, false, false, ANSI_YELLOW}},
        {0xE5, {true, false, true, false, ANSI_WHITE}},
        {0x09, {true, false, false, true, ANSI_BLACK}},
    };
    for (const Case& c : cases) {
        CellStyle s = styleForAttribute(c.attribute);
        SCOPED_TRACE(testing::Message() << std::hex << int(c.attribute));
        EXPECT_EQ(s.shown, c.style.shown);
        EXPECT_EQ(s.blink, c.style.blink);
        EXPECT_EQ(s.reverse, c.style.reverse);
        EXPECT_EQ(s.underline, c.style.underline);
        EXPECT_EQ(s.colour, c.style.colour);
    }
}

// Widths come from the C library: a UTF-8 LC_CTYPE for the test's time.
class TerminalCellsTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        saved_ = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override {
        std::setlocale(LC_CTYPE, saved_.c_str());
        MachineTest::TearDown();
    }
    // The row's pieces, checked to cover the 80 columns without a gap.
    std::vector<TerminalCell> layout(int r) {
        auto cells = layoutRow(m->console(), r);
        int next = 0;
        for (const TerminalCell& c : cells) {
            EXPECT_EQ(c.column, next);
            next += c.width;
        }
        EXPECT_EQ(next, SCREEN_COLUMNS);
        return cells;
    }
    void put(const std::string& sjis) { m->console().writeString(sjis); }
    std::string shown(int r) { return shownRowText(m->console(), r); }

    std::string saved_;
};

TEST_F(TerminalCellsTest, DriveColumnHeadingTakesOneColumnPerCharacter) {
    put("--\x85\xF2\x85\xD5\x85\xB0\x85\xE3\x95\xB6\x8E\x9A--");  // ..., then 文字
    auto cells = layout(0);
    for (int c = 2; c < 6; ++c) EXPECT_EQ(cells[size_t(c)].width, 1) << c;
    EXPECT_EQ(shown(0), u8"--ﾄﾗｲｳ文字--");
}

TEST_F(TerminalCellsTest, EveryOneColumnCharacterIsOneTerminalColumn) {
    for (int row = 0x29; row <= 0x2B; ++row)
        for (int col = 0x21; col <= 0x7E; ++col) {
            uint16_t jis = uint16_t(row << 8 | col);
            m->console().setCell(0, 0, jisToCell(jis), 0xE1);
            auto cells = layout(0);
            EXPECT_EQ(cells[0].width, 1) << std::hex << jis;
            EXPECT_NE(cells[0].utf8, u8"\u00B7") << std::hex << jis;  // each has a form
        }
    EXPECT_EQ(cellToUtf8(jisToCell(0x2921)).utf8, "!");
    EXPECT_EQ(cellToUtf8(jisToCell(0x2A74)).utf8, u8"ﾄ");  // ド, plain
    EXPECT_EQ(cellToUtf8(jisToCell(0x2A7E)).utf8, u8"ﾎ");  // ポ, plain
    EXPECT_EQ(cellToUtf8(jisToCell(0x2B24)).utf8, u8"─");
}

TEST_F(TerminalCellsTest, DoubleByteCharactersAndFrames) {
    // 領, → (one column on the terminal), a frame line, ｱ.
    put("\x97\xCC\x81\xA8");
    m->console().setCell(4, 0, 0x95, 0x41);
    m->console().setCell(5, 0, 0xB1, 0xC5);
    auto cells = layout(0);
    EXPECT_EQ(cells[0].utf8, u8"領");
    EXPECT_EQ(cells[0].width, 2);
    EXPECT_EQ(cells[1].utf8, u8"→");
    EXPECT_EQ(cells[1].column, 2);
    EXPECT_EQ(cells[2].utf8, " ");  // the arrow's right half
    EXPECT_EQ(cells[3].utf8, u8"─");
    EXPECT_EQ(cells[3].attribute, 0x41);
    EXPECT_EQ(shown(0), u8"領→ ─ｱ");
}

TEST_F(TerminalCellsTest, HiddenCellsAndBrokenHalvesShowAsBlanks) {
    put("\x97\xCC\x97\xCC\x97\xCCxy");  // 領領領xy
    Console& con = m->console();
    con.setCell(1, 0, 'A', 0xE1);         // first 領 loses its right half
    con.setCell(2, 0, 'B', 0xE1);         // second loses its left half
    con.setCell(4, 0, con.code(4, 0), 0x00);  // third hidden
    con.setCell(6, 0, 'x', 0x00);
    con.setCell(79, 0, 0x4E2E, 0xE1);     // a left half in the last column
    layout(0);
    EXPECT_EQ(shown(0), " AB    y");
}
