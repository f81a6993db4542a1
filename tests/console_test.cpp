// The console interpreter: cells, kanji, wrapping, scrolling, escapes.
#include "machine/charset.h"
#include "machine_fixture.h"

using machine::ATTR_WHITE;

class ConsoleTest : public MachineTest {
protected:
    void put(const std::string& s) { m->console().writeString(s); }
};

TEST_F(ConsoleTest, OneByteCharactersTakeOneCellWithHighByteZero) {
    put("A-");
    EXPECT_EQ(code(0, 0), 0x0041);
    EXPECT_EQ(code(1, 0), 0x002D);
    EXPECT_EQ(attr(0, 0), ATTR_WHITE);
    EXPECT_EQ(m->console().column(), 2);
}

TEST_F(ConsoleTest, KanjiTakeTwoCellsInPc98Layout) {
    // 領 is JIS 4E4E (Shift-JIS 97 CC); あ is JIS 2422 (82 A0).
    put("\x97\xCC\x82\xA0");
    EXPECT_EQ(code(0, 0), 0x4E2E);
    EXPECT_EQ(code(1, 0), 0x4EAE);
    EXPECT_EQ(code(2, 0), 0x2204);
    EXPECT_EQ(code(3, 0), 0x2284);
    EXPECT_EQ(row(0), u8"領あ");
    for (int c = 0; c < 4; ++c) EXPECT_NE(code(c, 0) >> 8, 0) << c;
}

TEST_F(ConsoleTest, LeadByteSplitAcrossWritesStillMakesOneCharacter) {
    put("\x97");
    put("\xCC");
    EXPECT_EQ(code(0, 0), 0x4E2E);
}

TEST_F(ConsoleTest, NecOneColumnCharactersAndHalfWidthKanaTakeOneCell) {
    put("\x85\xB0\xB1");  // a one-column character (lead 85h), then half-width ｱ
    EXPECT_EQ(code(0, 0) & 0x7F, 0x0A);  // JIS row 2Ah
    EXPECT_EQ(code(1, 0), 0x00B1);
    EXPECT_EQ(m->console().column(), 2);
    EXPECT_EQ(row(0), u8"ｲｱ");
}

TEST_F(ConsoleTest, WrapAtColumn80IsDeferredUntilTheNextCharacter) {
    put(std::string(80, 'x'));
    EXPECT_EQ(cursorRowNow(), 0);
    put("y");
    EXPECT_EQ(cursorRowNow(), 1);
    EXPECT_EQ(code(0, 1), 'y');
    // CR after a full row stays on that row.
    put("\r\n" + std::string(80, 'z') + "\r");
    EXPECT_EQ(cursorRowNow(), 2);
    EXPECT_EQ(m->console().column(), 0);
}

TEST_F(ConsoleTest, KanjiDoesNotStraddleTheRightEdge) {
    put(std::string(79, '.') + "\x97\xCC");
    EXPECT_EQ(code(79, 0), 0x0020);
    EXPECT_EQ(code(0, 1), 0x4E2E);
}

TEST_F(ConsoleTest, LineFeedOnTheBottomRowScrollsBothPlanes) {
    m->console().setCursor(0, 24);
    put("\x1b[7mlast\x1b[m");
    EXPECT_EQ(attr(0, 24), 0xE5);
    put("\r\n");
    EXPECT_EQ(cursorRowNow(), 24);
    EXPECT_EQ(row(23), "last");
    EXPECT_EQ(attr(0, 23), 0xE5);
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(attr(0, 24), ATTR_WHITE);
}

TEST_F(ConsoleTest, BackspaceMovesLeftWithoutErasing) {
    put("ab\bc");
    EXPECT_EQ(row(0), "ac");
    put("\r\b");
    EXPECT_EQ(m->console().column(), 0);
}

TEST_F(ConsoleTest, EscapeSequencesSetAttributesAndClear) {
    struct Case {
        const char* seq;
        uint8_t attr;
    } cases[] = {
        {"\x1b[7m", 0xE5}, {"\x1b[31m", 0x41}, {"\x1b[32m", 0x81}, {"\x1b[33m", 0xC1},
        {"\x1b[34m", 0x21}, {"\x1b[35m", 0x61}, {"\x1b[36m", 0xA1}, {"\x1b[37m", 0xE1},
        {"\x1b[5m", 0xE3},  {"\x1b[m", 0xE1},   {"\x1b[0m", 0xE1},  {"\x1b[31;7m", 0x45},
    };
    for (const Case& c : cases) {
        put("\x1b[m");
        put(c.seq);
        put("Q");
        EXPECT_EQ(attr(m->console().column() - 1, 0), c.attr) << c.seq + 1;
    }
    put("\x1b[2J");
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(cursorRowNow(), 0);
    EXPECT_EQ(m->console().column(), 0);
}

TEST_F(ConsoleTest, CursorRowIsKeptInTheDosWorkArea) {
    put("\r\n\r\n\r\n");
    EXPECT_EQ(m->memory().byte(0x600 + 0x110), 3);
    EXPECT_EQ(m->memory().word(0x600 + 0x32), 0xA000);
}

TEST(Charset, ShiftJisAndJisConvertBothWays) {
    struct Case {
        uint8_t lead, trail;
        uint16_t jis;
    } cases[] = {
        {0x81, 0x40, 0x2121}, {0x82, 0xA0, 0x2422}, {0x97, 0xCC, 0x4E4E},
        {0x9F, 0xFC, 0x5E7E}, {0xE0, 0x40, 0x5F21}, {0x85, 0xF2, 0x2A74},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(machine::sjisToJis(c.lead, c.trail), c.jis);
        EXPECT_EQ(machine::jisToSjis(c.jis), (c.lead << 8) | c.trail);
    }
    EXPECT_EQ(machine::sjisToJis(0x81, 0x7F), 0);
}

TEST(Charset, FrameCharactersShowAsBoxDrawing) {
    EXPECT_EQ(machine::cellToUtf8(0x0095).utf8, u8"─");
    EXPECT_EQ(machine::cellToUtf8(0x0096).utf8, u8"│");
    EXPECT_EQ(machine::cellToUtf8(0x0098).utf8, u8"┌");
    const std::string roundCorner = u8"╯";  // outside the macro: no Shift-JIS form
    EXPECT_EQ(machine::cellToUtf8(0x009F).utf8, roundCorner);
}
