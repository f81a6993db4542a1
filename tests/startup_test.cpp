// Start-up pieces in process: the sector buffer, options, the command tail.
#include "kukaku/base/options.h"
#include "kukaku/control/startup.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_discovery.h"
#include "kukaku/disk/drive_table.h"

#include <cstring>

#include "machine_fixture.h"

class StartupTest : public MachineTest {};

TEST_F(StartupTest, SectorBufferStartsOnTheNextBoundaryAndTheBlockIsCut) {
    m->memory().fill(0x30000, 0xAA, 0x20000);  // the buffer must come back zeroed
    pc98::FarPtr p = allocateSectorBuffer();
    ASSERT_FALSE(pc98::isNull(p));
    EXPECT_EQ(p.off, 0);
    // The free arena starts at 2011h, so the boundary above it is 3000h.
    EXPECT_EQ(p.seg, 0x3000);
    for (uint32_t a = 0x30000; a < 0x50000; a += 0x1FFF) ASSERT_EQ(m->memory().byte(a), 0) << a;
    EXPECT_EQ(m->memory().byte(0x4FFFF), 0);
    // The block (MCB at 2010h) now ends 128 KiB after the boundary.
    EXPECT_EQ(m->memory().word(0x20100 + 3), 0x5000 - 0x2011);
    EXPECT_EQ(m->memory().byte(0x50000), 'Z');
}

TEST_F(StartupTest, SectorBufferFailsWhenMemoryIsShort) {
    machine::MachineConfig c;
    c.memoryKib = 256;
    boot(c);
    EXPECT_TRUE(pc98::isNull(allocateSectorBuffer()));
}

TEST_F(StartupTest, OptionsSelectCylinderModeAndPlayOneAlertPerToken) {
    struct Case {
        const char* tail;
        bool mode;
        uint32_t alerts;
    } cases[] = {
        {"", false, 0},        {"   ", false, 0},     {"/C", true, 1},   {"-c", true, 1},
        {"?c", true, 1},       {"/cx", true, 1},      {"/xc", false, 0}, {"C", false, 0},
        {"/C /C", true, 2},    {"/c,/x", true, 1},    {"x,-C", true, 1}, {"/", false, 0},
    };
    for (const Case& c : cases) {
        boot();
        optionFlags = 0;
        char tail[COMMAND_TAIL_BYTES];
        std::strcpy(tail, c.tail);
        parseOptions(tail);
        EXPECT_EQ((optionFlags & OPTION_CYLINDER_MODE) != 0, c.mode) << c.tail;
        EXPECT_EQ(optionFlags & ~OPTION_CYLINDER_MODE, 0) << c.tail;
        EXPECT_EQ(m->beeperState().delayUnits, 24 * c.alerts) << c.tail;  // one jingle: 24 units
    }
}

TEST_F(StartupTest, CommandTailSkipsLeadingBlanksAndStopsAtTheCarriageReturn) {
    machine::MachineConfig c;
    c.commandTail = "    /c  x";
    boot(c);
    char tail[COMMAND_TAIL_BYTES];
    readCommandTail(tail);
    EXPECT_STREQ(tail, "/c  x");
}

TEST_F(StartupTest, DriveMapIsFetchedOrMarkedMissing) {
    m->dosDriveMap()[26 + 1] = 0x80;  // A: on the first internal disk
    dosDriveMapMissing = 0;
    dosDriveMap = 0;
    loadDosDriveMap();
    EXPECT_EQ(dosDriveMapMissing, 0);
    ASSERT_NE(dosDriveMap, nullptr);
    EXPECT_EQ(dosDriveMap[27], 0x80);

    machine::MachineConfig c;
    c.dosDriveMapPresent = false;
    boot(c);
    dosDriveMap = 0;
    loadDosDriveMap();
    EXPECT_EQ(dosDriveMapMissing, 0xFF);
}

TEST_F(StartupTest, DosArenaAllocatesResizesAndFreesBlocks) {
    auto call = [&](uint8_t ah, uint16_t bx, uint16_t es) {
        pc98::Regs r{};
        r.h.ah = ah;
        r.x.bx = bx;
        r.x.es = es;
        m->interrupt(0x21, r);
        return r;
    };
    pc98::Regs a = call(0x48, 0x100, 0);
    pc98::Regs b = call(0x48, 0x100, 0);
    ASSERT_FALSE(a.x.cflag || b.x.cflag);
    EXPECT_EQ(b.x.ax, a.x.ax + 0x101);
    EXPECT_FALSE(call(0x49, 0, a.x.ax).x.cflag);
    // Growing b into the free rest works; a freed block before it stays apart.
    EXPECT_FALSE(call(0x4A, 0x200, b.x.ax).x.cflag);
    pc98::Regs c = call(0x48, 0x100, 0);
    EXPECT_EQ(c.x.ax, a.x.ax);  // first fit: the freed block again
    pc98::Regs big = call(0x48, 0xF000, 0);
    EXPECT_TRUE(big.x.cflag);
    EXPECT_EQ(big.x.ax, 8);
    EXPECT_EQ(big.x.bx, 0xA000 - (b.x.ax + 0x200) - 1);  // the largest free block
    EXPECT_TRUE(call(0x49, 0, 0x1234).x.cflag);           // not a block
}
