// Key scripts and the one keyboard queue behind the BIOS and MS-DOS.
#include <fstream>
#include <iterator>

#include "machine_fixture.h"

using machine::Key;

namespace {
std::vector<Key> parse(const std::string& text) {
    std::vector<Key> keys;
    std::string error;
    EXPECT_TRUE(machine::parseKeyScript(text, keys, error)) << error;
    return keys;
}
}  // namespace

TEST(KeyScript, NamesCharactersStringsAndComments) {
    std::vector<Key> keys = parse("enter Esc UP down LEFT right SPACE tab BS  # comment y\n"
                                  u8"y N 3 \"ab\" \"領\"");
    struct Want {
        uint8_t scan, ch;
    } want[] = {{0x1C, 0x0D}, {0x00, 0x1B}, {0x3A, 0}, {0x3D, 0}, {0x3B, 0},
                {0x3C, 0},    {0x34, 0x20}, {0x0F, 0x09}, {0x0E, 0x08},
                {0x15, 'y'},  {0x2E, 'N'},  {0x03, '3'}, {0x1D, 'a'}, {0x2D, 'b'},
                {0x00, 0x97}, {0x00, 0xCC}};
    ASSERT_EQ(keys.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].scan, want[i].scan) << i;
        EXPECT_EQ(keys[i].ch, want[i].ch) << i;
    }
}

TEST(KeyScript, MalformedScriptsAreRefusedWithTheLine) {
    std::vector<Key> keys;
    std::string error;
    EXPECT_FALSE(machine::parseKeyScript("ENTER\nBOGUS", keys, error));
    EXPECT_NE(error.find("line 2"), std::string::npos);
    EXPECT_NE(error.find("BOGUS"), std::string::npos);
    EXPECT_FALSE(machine::parseKeyScript("\"open", keys, error));
}

class KeyboardTest : public MachineTest {
protected:
    pc98::Regs call(uint8_t n, uint16_t ax) {
        pc98::Regs r{};
        r.x.ax = ax;
        m->interrupt(n, r);
        return r;
    }
};

TEST_F(KeyboardTest, BiosAndDosReadTheSameQueueInOrder) {
    boot(machine::MachineConfig(), "a UP b");
    pc98::Regs r = call(0x18, 0x0000);
    EXPECT_EQ(r.h.ah, 0x1D);
    EXPECT_EQ(r.h.al, 'a');
    r = call(0x18, 0x0000);
    EXPECT_EQ(r.h.ah, 0x3A);  // cursor up: scan code, no character
    EXPECT_EQ(r.h.al, 0x00);
    r = call(0x21, 0x0800);
    EXPECT_EQ(r.h.al, 'b');
    EXPECT_EQ(exitStatusOf([&] { call(0x18, 0x0000); }), 125);
}

TEST_F(KeyboardTest, DosCharacterInputSkipsKeysWithoutACharacter) {
    boot(machine::MachineConfig(), "LEFT DOWN x");
    EXPECT_EQ(call(0x21, 0x0800).h.al, 'x');
}

TEST_F(KeyboardTest, FlushDropsTypedAheadKeysButNotTheScript) {
    boot(machine::MachineConfig(), "k");
    m->keyboard().push({0x10, 'q'});  // typed ahead before the call
    EXPECT_EQ(call(0x21, 0x0C07).h.al, 'k');
    EXPECT_EQ(row(0), "");  // no echo for 07h
}

TEST_F(KeyboardTest, FlushThenFunction01EchoesTheCharacter) {
    boot(machine::MachineConfig(), "e");
    EXPECT_EQ(call(0x21, 0x0C01).h.al, 'e');
    EXPECT_EQ(row(0), "e");
}

TEST_F(KeyboardTest, CookedLineInputEchoesEditsAndEndsWithCrLf) {
    boot(machine::MachineConfig(), u8"\"ab\" BS \"c領\" BS \"d\" ENTER \"z\" ENTER");
    char* buf = static_cast<char*>(m->nearAlloc(16));
    pc98::Regs r{};
    r.h.ah = 0x3F;
    r.x.bx = 0;
    r.x.cx = 3;  // less than the line: the rest stays for the next read
    r.x.ds = pc98::dataSegment();
    r.x.dx = m->nearOffset(buf, 16);
    m->interrupt(0x21, r);
    EXPECT_EQ(r.x.ax, 3);
    EXPECT_EQ(std::string(buf, 3), "acd");
    EXPECT_EQ(row(0), "acd");  // the echo, with BS having erased b and 領
    EXPECT_EQ(cursorRowNow(), 1);
    r.h.ah = 0x3F;
    r.x.cx = 16;
    m->interrupt(0x21, r);
    EXPECT_EQ(r.x.ax, 2);
    EXPECT_EQ(std::string(buf, 2), "\r\n");
    r.h.ah = 0x3F;
    r.x.cx = 16;
    m->interrupt(0x21, r);
    EXPECT_EQ(std::string(buf, r.x.ax), "z\r\n");
}

TEST_F(KeyboardTest, TraceRecordsEveryKeyTaken) {
    std::string path = ::testing::TempDir() + "/kbd_trace.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    boot(machine::MachineConfig(), "ESC");
    m->openTrace(f);
    call(0x18, 0x0000);
    std::fclose(f);
    m->openTrace(nullptr);
    FILE* in = std::fopen(path.c_str(), "r");
    char line[64] = {0};
    ASSERT_TRUE(std::fgets(line, sizeof line, in));
    std::fclose(in);
    EXPECT_STREQ(line, "key scan=00 char=1B\n");
}

// The CRT functions a boot menu uses: the cursor placed by its VRAM offset,
// the whole text VRAM cleared with one character and attribute; the shift
// state reads as nothing held; other functions leave all as it was and are
// traced.
TEST_F(KeyboardTest, CrtFunctionsPlaceTheCursorClearTheScreenAndIgnoreTheRest) {
    std::string path = ::testing::TempDir() + "/crt_trace.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    boot();
    m->openTrace(f);
    pc98::Regs r{};
    r.h.ah = 0x13;
    r.x.dx = (3 * 80 + 7) * 2;
    m->interrupt(0x18, r);
    EXPECT_EQ(m->console().column(), 7);
    EXPECT_EQ(m->console().row(), 3);
    r = pc98::Regs{};
    r.h.ah = 0x16;
    r.x.dx = 0x4541;  // 'A' in attribute 45h
    m->interrupt(0x18, r);
    for (int row : {0, 24})
        for (int column : {0, 79}) {
            EXPECT_EQ(m->console().code(column, row), 0x0041);
            EXPECT_EQ(m->console().attributeAt(column, row), 0x45);
        }
    // Also the cells past the 25th row, the last of the 4 KiB planes.
    EXPECT_EQ(m->memory().word(0xA1FFE), 0x0041);
    EXPECT_EQ(m->memory().word(0xA3FFE), 0x0045);
    EXPECT_EQ(call(0x18, 0x02FF).h.al, 0x00);
    for (uint16_t ax : {0x0A00, 0x0D00, 0x1100, 0x1200, 0x4000}) {
        r = call(0x18, ax);
        EXPECT_EQ(r.x.ax, ax);
        EXPECT_EQ(r.x.cflag, 0);
    }
    EXPECT_EQ(m->console().code(0, 0), 0x0041);
    std::fclose(f);
    m->openTrace(nullptr);
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "crt function=40\n");
}
