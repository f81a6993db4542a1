// One machine for many runs: a machine that ran a program and is reset
// is in every part the program can see a new machine of the config.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <vector>

#include "machine/machine.h"
#include "machine/pc98_functions.h"
#include "scratch.h"

namespace {
using namespace pc98;

Regs dosCall(uint8_t ah, uint16_t bx = 0, uint16_t cx = 0, const char* name = nullptr) {
    Regs r{};
    r.h.ah = ah;
    r.x.bx = bx;
    r.x.cx = cx;
    r.x.ds = dataSegment();
    if (name) r.x.dx = nearOffset(name, uint16_t(std::strlen(name) + 1));
    interrupt(INT_DOS, r);
    return r;
}

// One byte of a cooked read from CON (handle 0).
int readConsoleByte() {
    uint8_t* buffer = static_cast<uint8_t*>(nearAlloc(1));
    Regs r{};
    r.h.ah = DOS_READ_HANDLE;
    r.x.bx = 0;
    r.x.cx = 1;
    r.x.ds = dataSegment();
    r.x.dx = nearOffset(buffer, 1);
    interrupt(INT_DOS, r);
    return r.x.cflag || r.x.ax != 1 ? -1 : buffer[0];
}

// The status of a 512-byte read of sector 0 of 80h.
uint8_t readFirstSector() {
    Regs r{};
    r.h.ah = DISK_READ;
    r.h.al = 0x00;
    r.x.bx = 512;
    r.x.es = 0x3000;
    interrupt(INT_DISK, r);
    return r.h.ah;
}

machine::Geometry smallDisk() {
    machine::Geometry g;
    g.cylinders = 4;
    g.heads = 2;
    g.sectors = 8;
    g.sectorSize = 512;
    return g;
}
}  // namespace

// Everything a run leaves behind goes: memory, screen and cursor, keys,
// beeper, arena and near heap, disks and their equipment bits, disk and file
// faults, the DOS drive map, a console line half read, open
// files; the new config's directory and command tail hold.
TEST(MachineReset, AMachineResetAfterARunIsANewMachineOfTheConfig) {
    Scratch first, second;
    machine::MachineConfig before;
    before.dosDirectory = first.dir;
    before.commandTail = " /OLD";
    machine::Machine m(before);
    machine::Machine::setCurrent(&m);

    // A line read in part: the rest waits for the next read.
    m.keyboard().push(machine::Key{0, 'L'});
    m.keyboard().push(machine::Key{0, 'E'});
    m.keyboard().push(machine::Key{0x1C, 0x0D});
    EXPECT_EQ(readConsoleByte(), 'L');

    m.memory().fill(0x30000, 0xAA, 0x8000);
    m.console().writeString("\x1b[5;9Htext\x1b[s");
    m.keyboard().push(machine::Key{0x1C, 0x0D});
    m.outByte(PORT_SYSTEM_C_CONTROL, BEEPER_ON);
    ASSERT_NE(nearAlloc(300), nullptr);
    EXPECT_FALSE(dosCall(DOS_ALLOCATE, 0x100).x.cflag);
    EXPECT_FALSE(dosCall(DOS_CREATE_FILE, 0, 0, "OPEN.TXT").x.cflag);  // left open
    machine::FileFault fault;
    fault.name = "NEW.TXT";
    fault.operation = machine::FileFault::CREATE;
    m.addFileFault(fault);
    ASSERT_TRUE(m.attachDisk(0x80, machine::DiskImage::inMemory(smallDisk())));
    ASSERT_TRUE(m.attachDisk(0xA2, machine::DiskImage::inMemory(smallDisk())));
    machine::DiskFault diskFault;
    diskFault.daua = 0x80;
    diskFault.status = machine::DISK_STATUS_DATA_ERROR;
    m.addDiskFault(diskFault);
    m.setDosDrives({0x80, 0xA2});
    ASSERT_NE(m.dosDriveMap(), std::vector<uint8_t>(96, 0));

    // Detaching clears the bits of the disks that were there, no others.
    m.memory().setByte(BIOS_DISK_EQUIPMENT, uint8_t(m.memory().byte(BIOS_DISK_EQUIPMENT) | 0x04));
    m.detachDisks();
    EXPECT_EQ(m.disk(0x80), nullptr);
    EXPECT_EQ(m.memory().byte(BIOS_DISK_EQUIPMENT), 0x04);
    EXPECT_EQ(m.memory().byte(BIOS_SCSI_EQUIPMENT), 0x00);
    ASSERT_TRUE(m.attachDisk(0x80, machine::DiskImage::inMemory(smallDisk())));
    EXPECT_EQ(readFirstSector(), machine::DISK_STATUS_DATA_ERROR);

    machine::MachineConfig after;
    after.dosDirectory = second.dir;
    after.commandTail = " /NEW";
    after.memoryKib = 512;
    m.reset(after);
    machine::Machine fresh(after);
    EXPECT_EQ(std::memcmp(m.memory().data(), fresh.memory().data(), machine::MEMORY_BYTES), 0);
    EXPECT_EQ(m.disk(0x80), nullptr);
    EXPECT_TRUE(m.keyboard().empty());
    EXPECT_FALSE(m.beeperState().on);
    EXPECT_EQ(m.config().commandTail, " /NEW");
    EXPECT_EQ(m.arenaTop(), fresh.arenaTop());
    EXPECT_EQ(m.dosDriveMap(), fresh.dosDriveMap());

    // The near heap starts over, a cursor saved before is gone.
    machine::Machine::setCurrent(&fresh);
    uint16_t freshHeap = nearOffset(nearAlloc(16), 16);
    fresh.console().writeString("\x1b[u");
    machine::Machine::setCurrent(&m);
    EXPECT_EQ(nearOffset(nearAlloc(16), 16), freshHeap);
    m.console().writeString("\x1b[u");
    EXPECT_EQ(m.console().column(), fresh.console().column());
    EXPECT_EQ(m.console().row(), fresh.console().row());

    // The fault is gone and the open file's handle free again; the files go
    // to the new directory.
    Regs created = dosCall(DOS_CREATE_FILE, 0, 0, "NEW.TXT");
    EXPECT_FALSE(created.x.cflag);
    EXPECT_EQ(created.x.ax, 5);
    EXPECT_FALSE(dosCall(DOS_CLOSE_FILE, created.x.ax).x.cflag);
    EXPECT_EQ(access(second.file("NEW.TXT").c_str(), F_OK), 0);
    EXPECT_NE(access(first.file("NEW.TXT").c_str(), F_OK), 0);

    // The disk fault went with the disks, the half-read line with the keys.
    ASSERT_TRUE(m.attachDisk(0x80, machine::DiskImage::inMemory(smallDisk())));
    EXPECT_EQ(readFirstSector(), machine::DISK_STATUS_OK);
    m.keyboard().push(machine::Key{0, 'N'});
    m.keyboard().push(machine::Key{0x1C, 0x0D});
    EXPECT_EQ(readConsoleByte(), 'N');
    machine::Machine::setCurrent(nullptr);
}
