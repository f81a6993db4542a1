// The machine's MS-DOS under abuse: a broken memory arena, a host clock that
// cannot be read, buffers the program passes from outside its data segment.
#include <climits>
#include <cstring>
#include <vector>

#include "machine_fixture.h"

namespace {
pc98::Regs dosCall(uint8_t ah, uint16_t bx, uint16_t es) {
    pc98::Regs r{};
    r.h.ah = ah;
    r.x.bx = bx;
    r.x.es = es;
    pc98::interrupt(0x21, r);
    return r;
}

std::vector<uint8_t> snapshot(machine::Machine& m) {
    return std::vector<uint8_t>(m.memory().data(), m.memory().data() + machine::MEMORY_BYTES);
}
}  // namespace

class MachineDosTest : public MachineTest {};

TEST_F(MachineDosTest, ABrokenArenaChainIsReportedAsTrashedAndLeftAlone) {
    // The chain: the program's block, block a (100h paragraphs, its MCB at
    // 2010h), the free rest up to A000h ('Z', its MCB at 2111h).
    const uint32_t A_MCB = 0x2010 * 16, REST_MCB = 0x2111 * 16;
    struct Case {
        const char* what;
        uint32_t at;
        bool word;  // the size word, else the signature byte
        uint16_t value;
    } cases[] = {
        {"bad signature of the last block", REST_MCB, false, 'X'},
        {"bad signature of a middle block", A_MCB, false, 0x00},
        {"middle block past the top", A_MCB + 3, true, 0x9000},
        {"middle block up to the top, no room for the next", A_MCB + 3, true, 0xA000 - 0x2011},
        {"last block past the top", REST_MCB + 3, true, 0xA000 - 0x2111},
        {"size that wraps round to the block itself", A_MCB + 3, true, 0xFFFF},
    };
    for (const Case& c : cases) {
        boot();
        pc98::Regs a = dosCall(0x48, 0x100, 0);
        ASSERT_FALSE(a.x.cflag);
        ASSERT_EQ(a.x.ax, 0x2011);
        if (c.word)
            m->memory().setWord(c.at, c.value);
        else
            m->memory().setByte(c.at, uint8_t(c.value));
        std::vector<uint8_t> before = snapshot(*m);
        for (uint8_t ah : {0x48, 0x49, 0x4A}) {
            pc98::Regs r = dosCall(ah, 0x10, a.x.ax);
            EXPECT_TRUE(r.x.cflag) << c.what << ", " << std::hex << int(ah);
            EXPECT_EQ(r.x.ax, 7) << c.what << ", " << std::hex << int(ah);
        }
        EXPECT_TRUE(snapshot(*m) == before) << c.what;
    }
}

TEST_F(MachineDosTest, ArenaCallsTakeOnlyBlocksOfTheChainAndAFailedGrowKeepsTheRestFree) {
    pc98::Regs a = dosCall(0x48, 0x100, 0);
    ASSERT_FALSE(a.x.cflag);
    // An MCB-looking header inside block a is not a block of the chain.
    m->memory().setByte(uint32_t(a.x.ax + 0x10) * 16, 'M');
    m->memory().setWord(uint32_t(a.x.ax + 0x10) * 16 + 1, 0x1000);
    m->memory().setWord(uint32_t(a.x.ax + 0x10) * 16 + 3, 0x0010);
    for (uint8_t ah : {0x49, 0x4A}) {
        pc98::Regs r = dosCall(ah, 0x08, uint16_t(a.x.ax + 0x11));
        EXPECT_TRUE(r.x.cflag) << std::hex << int(ah);
        EXPECT_EQ(r.x.ax, 9) << std::hex << int(ah);
    }
    // Growing a past the top fails, and the free rest after it is still
    // there for the next allocation.
    pc98::Regs grow = dosCall(0x4A, 0xF000, a.x.ax);
    EXPECT_TRUE(grow.x.cflag);
    EXPECT_EQ(grow.x.ax, 8);
    EXPECT_EQ(grow.x.bx, 0xA000 - a.x.ax);  // a and the rest together
    pc98::Regs b = dosCall(0x48, 0x100, 0);
    EXPECT_FALSE(b.x.cflag);
    EXPECT_EQ(b.x.ax, a.x.ax + 0x101);
}

TEST(MachineClock, TheHostClockOrAFixedDateWhenTheHostCannotSayIt) {
    machine::MachineConfig::FixedClock host;  // not set: the host's time
    std::tm epoch = machine::dosClock(host, 0);
    std::tm want{};
    std::time_t zero = 0;
    ASSERT_TRUE(localtime_r(&zero, &want) != nullptr);
    EXPECT_EQ(epoch.tm_year, want.tm_year);
    EXPECT_EQ(epoch.tm_hour, want.tm_hour);
    // Past what the host's calendar holds: 1980-01-01 00:00:00, a Tuesday.
    std::tm far = machine::dosClock(host, std::time_t(LLONG_MAX));
    EXPECT_EQ(far.tm_year + 1900, 1980);
    EXPECT_EQ(far.tm_mon, 0);
    EXPECT_EQ(far.tm_mday, 1);
    EXPECT_EQ(far.tm_hour + far.tm_min + far.tm_sec, 0);
    EXPECT_EQ(far.tm_wday, 2);
}

TEST_F(MachineDosTest, BuffersOutsideTheDataSegmentAreStagedInside) {
    char* inside = static_cast<char*>(m->nearAlloc(16));
    ASSERT_NE(inside, nullptr);
    uint16_t at = m->nearOffset(inside, 16);
    EXPECT_EQ(m->memory().data() + machine::linear(machine::DATA_SEGMENT, at),
              reinterpret_cast<uint8_t*>(inside));
    const char outside[] = "host object";
    uint16_t staged = m->nearOffset(outside, sizeof outside);
    EXPECT_NE(staged, at);
    EXPECT_EQ(std::memcmp(m->memory().data() + machine::linear(machine::DATA_SEGMENT, staged),
                          outside, sizeof outside),
              0);
}

// Each call of the console's output services leaves one trace line naming
// the service and what it printed: the text in UTF-8, control characters
// and the backslash escaped, so that a line break of the text stays inside
// its line.
TEST_F(MachineDosTest, ConsoleOutputCallsNameTheirServiceInTheTrace) {
    char* text = nullptr;
    size_t size = 0;
    FILE* trace = open_memstream(&text, &size);
    ASSERT_NE(trace, nullptr);
    m->openTrace(trace);
    char* near = static_cast<char*>(m->nearAlloc(64));
    ASSERT_NE(near, nullptr);
    auto call = [&](uint8_t vector, uint8_t ah, uint8_t cl, uint8_t dl, const char* string) {
        pc98::Regs r{};
        r.h.ah = ah;
        r.h.cl = cl;
        r.h.dl = dl;
        if (string) {
            std::strcpy(near, string);
            r.x.ds = pc98::dataSegment();
            r.x.dx = m->nearOffset(near, 64);
        }
        pc98::interrupt(vector, r);
    };
    call(0x21, 0x09, 0, 0, "A\\B \x8A\xBF\x1B[36m\x01\r\n$not this");
    call(0x21, 0x02, 0, '$', nullptr);
    call(0xDC, 0x00, 0x10, 0x8A, nullptr);
    call(0xDC, 0x00, 0x10, 0xBF, nullptr);
    call(0xDC, 0x01, 0x10, 0, "C\x7F$");
    call(0xDC, 0x03, 0x10, 0, nullptr);  // the cursor: no output, no line
    m->openTrace(nullptr);
    std::fclose(trace);
    EXPECT_EQ(std::string(text, size), u8"console int21 function=09 text=A\\\\B 漢\\e[36m\\x01\\r\\n\n"
                                       "console int21 function=02 char=24\n"
                                       "console intdc function=00 char=8A\n"
                                       "console intdc function=00 char=BF\n"
                                       "console intdc function=01 text=C\\x7F\n");
    std::free(text);
    EXPECT_EQ(row(1), u8"$漢C");
}

// Copies into, out of and across memory go on at address 0 past the last
// byte of the first mebibyte, as real-mode addresses wrap (FFFF:0010 is 0).
TEST(MachineMemory, CopiesAndFillsWrapAtOneMebibyte) {
    machine::Memory memory;
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    memory.write(machine::MEMORY_BYTES - 3, bytes, sizeof bytes);
    EXPECT_EQ(memory.byte(machine::MEMORY_BYTES - 1), 3);
    EXPECT_EQ(memory.byte(0), 4);
    EXPECT_EQ(memory.byte(2), 6);
    EXPECT_EQ(memory.byte(0x400), 0);
    uint8_t back[6] = {};
    memory.read(machine::MEMORY_BYTES - 3, back, sizeof back);
    EXPECT_EQ(std::memcmp(back, bytes, sizeof bytes), 0);
    memory.fill(machine::MEMORY_BYTES - 2, 0xEE, 4);
    EXPECT_EQ(memory.byte(machine::MEMORY_BYTES - 2), 0xEE);
    EXPECT_EQ(memory.byte(1), 0xEE);
    EXPECT_EQ(memory.byte(2), 6);
    EXPECT_EQ(memory.byte(0x401), 0);
}
