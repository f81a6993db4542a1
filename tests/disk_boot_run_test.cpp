// build/pc98 --boot: the machine started from a fixed disk as the PC-98
// BIOS does, checked by boot programs of the tests' own on images of every
// sector size: what they find at entry, the disk BIOS in both address
// forms, the keys, the text screen and the end of the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "boot_record.h"
#include "disk_images.h"
#include "host_tools.h"

using machine::Geometry;
using machine::ImageFormat;

namespace {

const char RETURNED[] = "pc98: the boot code returned to the BIOS";

struct Disk {
    ImageFormat format;
    Geometry g;
    const char* extension;
    std::vector<std::string> options(const std::string& daua, const std::string& path) const {
        std::vector<std::string> o = {"--disk", daua + "=" + path};
        if (format == ImageFormat::Raw) {
            o.push_back("--geometry");
            o.push_back(daua + "=" + std::to_string(g.cylinders) + "/" + std::to_string(g.heads) + "/" +
                        std::to_string(g.sectors) + "/" + std::to_string(g.sectorSize));
        }
        return o;
    }
};

const Disk DISKS[] = {
    {ImageFormat::Nhd, chs(20, 8, 33, 256), "nhd"},
    {ImageFormat::Hdi, chs(20, 8, 17, 512), "hdi"},
    {ImageFormat::Raw, chs(20, 4, 9, 1024), "img"},
    {ImageFormat::Hdi, chs(20, 2, 5, 2048), "hdi"},
};

class DiskBootTest : public ::testing::Test {
protected:
    // An image whose sector 0 starts with program and whose other sectors
    // start with "SECTOR nnnnnnnnn" (their linear number); its path.
    std::string image(const std::string& name, const Disk& d, const std::vector<uint8_t>& program) {
        DiskStart start(d.g.dataBytes(), 0);
        for (uint32_t sector = 1; sector < d.g.totalSectors(); ++sector) {
            char text[20];
            std::snprintf(text, sizeof text, "SECTOR %09u", unsigned(sector));
            putText(start, size_t(sector) * d.g.sectorSize, text);
        }
        putBytes(start, 0, program);
        std::string path = scratch.file(name + std::to_string(++images) + "." + d.extension);
        writeImage(path, d.format, d.g, start);
        return path;
    }

    uint64_t dataOffset(const Disk& d) const { return machine::buildHeader(d.format, d.g).size(); }

    KukakuRun boot(const std::vector<std::string>& args, const std::string& keys = "") {
        std::vector<std::string> all = {"--boot"};
        all.insert(all.end(), args.begin(), args.end());
        return runProgram(PC98_BINARY, "", all, keys);
    }

    std::vector<uint8_t> assemble(const std::string& name, const std::string& source) {
        std::string in = scratch.file(name + ".asm"), out = scratch.file(name + ".bin");
        std::ofstream(in) << source;
        int status = 0;
        std::string log = tool("nasm -f bin -o '" + out + "' '" + in + "'", status, true);
        EXPECT_EQ(status, 0) << log;
        return readFileBytes(out);
    }

    Scratch scratch;
    int images = 0;
};

bool hasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : textLines(text))
        if (l == line) return true;
    return false;
}

// The record program as the disk's first sector, on every sector size, at
// the BIOS's place and at the other one with a 1024-byte load.
TEST_F(DiskBootTest, TheBootSectorIsEnteredWithTheBiosState) {
    struct Case {
        const Disk& disk;
        std::vector<std::string> load;  // --boot-load
        uint16_t segment;
        uint32_t bytes;
    } cases[] = {
        {DISKS[0], {}, 0x1FE0, 256},
        {DISKS[1], {}, 0x1FE0, 512},
        {DISKS[2], {}, 0x1FE0, 1024},
        {DISKS[3], {}, 0x1FE0, 2048},
        {DISKS[0], {"--boot-load", "1fc0,1024"}, 0x1FC0, 1024},
        {DISKS[1], {"--boot-load", "1FC0"}, 0x1FC0, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.disk.g.sectorSize) + " " + std::to_string(c.segment));
        const uint32_t recordSector = 7;
        std::string path = image("boot", c.disk, recordEntryProgram(recordSector));
        std::vector<std::string> args = c.load;
        for (const std::string& o : c.disk.options("80", path)) args.push_back(o);
        KukakuRun r = boot(args);
        EXPECT_EQ(r.status, 0) << r.hostStderr;
        EXPECT_TRUE(hasLine(r.hostStderr, RETURNED)) << r.hostStderr;
        char load[64];
        std::snprintf(load, sizeof load, "boot load daua=80 bytes=%u at=%04X:0000", unsigned(c.bytes), c.segment);
        ASSERT_FALSE(r.trace.empty());
        EXPECT_EQ(r.trace.front(), load);

        EntryRecord e;
        std::string why;
        ASSERT_TRUE(readEntryRecord(path, dataOffset(c.disk), c.disk.g.sectorSize, recordSector, e, why)) << why;
        EXPECT_EQ(e.cs, c.segment);
        EXPECT_EQ(e.ip, 0);
        EXPECT_EQ(e.ax, 0x4100);
        for (uint16_t v : {e.bx, e.cx, e.dx, e.si, e.di, e.bp, e.ds, e.es, e.ss}) EXPECT_EQ(v, 0);
        EXPECT_EQ(e.sp, 0x7BFC);
        EXPECT_EQ(e.flags & 0x0200, 0x0200);  // interrupts on
        EXPECT_EQ(e.bootDaua, 0x80);
        EXPECT_EQ(e.diskEquipment, 0x01);
        EXPECT_EQ(e.scsiEquipment, 0x00);
        EXPECT_EQ(e.senseStatus, 0x00);
        EXPECT_EQ(e.sectorSize, c.disk.g.sectorSize);
        EXPECT_EQ(e.atSsSp, (std::vector<uint8_t>{0x00, 0x04, 0x00, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        // DS:SI is 0000:0000, the vector of INT 0, which leads into the BIOS.
        EXPECT_EQ(std::vector<uint8_t>(e.atDsSi.begin(), e.atDsSi.begin() + 8),
                  (std::vector<uint8_t>{0x00, 0x00, 0x00, 0xF0, 0x04, 0x00, 0x00, 0xF0}));
    }
}

// Another unit as the boot drive: the work area names it and every unit
// attached; a jump to the reset vector is a return to the BIOS too.
TEST_F(DiskBootTest, TheWorkAreaNamesTheBootUnitAndEveryAttachedOne) {
    std::string first = image("first", DISKS[1], {0xCB});
    std::string scsi = image("scsi", DISKS[0], recordEntryProgram(3, true));
    std::vector<std::string> args = {"A1"};
    for (const std::string& o : DISKS[1].options("80", first)) args.push_back(o);
    for (const std::string& o : DISKS[0].options("A1", scsi)) args.push_back(o);
    KukakuRun r = boot(args);
    EXPECT_EQ(r.status, 0) << r.hostStderr;
    EXPECT_TRUE(hasLine(r.hostStderr, "pc98: the boot code returned to the BIOS through the reset vector FFFF:0000"))
        << r.hostStderr;
    EntryRecord e;
    std::string why;
    ASSERT_TRUE(readEntryRecord(scsi, dataOffset(DISKS[0]), 256, 3, e, why)) << why;
    EXPECT_EQ(e.bootDaua, 0xA1);
    EXPECT_EQ(e.diskEquipment, 0x01);
    EXPECT_EQ(e.scsiEquipment, 0x02);
    EXPECT_EQ(e.sectorSize, 256);
    // The first disk's own boot sector (a far return) was never run.
    EXPECT_EQ(r.trace.front(), "boot load daua=A1 bytes=256 at=1FE0:0000");
}

// A boot program that clears the screen with the BIOS, reads one sector
// by cylinder/head/sector and by linear number and shows both, shows the
// byte at CS:0300h (only a load of more than 768 bytes brings one), then
// echoes the keys it senses (ZF clear) and reads until ESC, and returns to
// the BIOS.
std::string screenProgram(uint32_t linear) {
    return "bits 16\n"
           "org 0\n"
           "  mov ax, 0A000h\n"
           "  mov es, ax\n"
           "  mov ah, 16h\n"
           "  mov dx, 0E12Eh\n"
           "  int 18h\n"
           "  mov al, [cs:0300h]\n"
           "  test al, al\n"
           "  jz reads\n"
           "  mov [es:2*79], al\n"
           "reads:\n"
           "  push es\n"
           "  mov ax, 3000h\n"
           "  mov es, ax\n"
           "  mov ax, 0680h\n"
           "  mov bx, 16\n"
           "  mov cx, 1\n"
           "  mov dx, 0102h\n"
           "  xor bp, bp\n"
           "  int 1Bh\n"
           "  mov ax, 0600h\n"
           "  mov bx, 16\n"
           "  mov cx, " + std::to_string(linear) + "\n"
           "  xor dx, dx\n"
           "  mov bp, 16\n"
           "  int 1Bh\n"
           "  pop es\n"
           "  push ds\n"
           "  mov ax, 3000h\n"
           "  mov ds, ax\n"
           "  xor si, si\n"
           "  mov di, 160\n"
           "  mov cx, 32\n"
           "  xor ah, ah\n"
           "copy:\n"
           "  lodsb\n"
           "  stosw\n"
           "  loop copy\n"
           "  pop ds\n"
           "  mov di, 320\n"
           "  xor ax, ax\n"  // ZF set: the sense must clear it for a key
           "sense:\n"
           "  mov ah, 01h\n"
           "  int 18h\n"
           "  jz sense\n"
           "  mov ah, 00h\n"
           "  int 18h\n"
           "  cmp al, 1Bh\n"
           "  je done\n"
           "  mov ah, 0\n"
           "  stosw\n"
           "  cmp ax, ax\n"
           "  jmp sense\n"
           "done:\n"
           "  retf\n";
}

TEST_F(DiskBootTest, ReadsInBothFormsKeysAndTheScreenOnEverySectorSize) {
    ASSERT_NO_FATAL_FAILURE(requireTool("nasm"));
    for (const Disk& d : DISKS) {
        SCOPED_TRACE(d.g.sectorSize);
        uint32_t linear = (1 * d.g.heads + 1) * d.g.sectors + 2;  // cylinder 1, head 1, sector 2
        std::string path = image("screen", d, assemble("screen", screenProgram(linear)));
        char expected[40];
        std::snprintf(expected, sizeof expected, "SECTOR %09uSECTOR %09u", unsigned(linear), unsigned(linear));
        KukakuRun r = boot(d.options("80", path), "a b \"c\" ESC");
        EXPECT_EQ(r.status, 0) << r.hostStderr;
        EXPECT_TRUE(hasLine(r.hostStderr, RETURNED)) << r.hostStderr;
        ASSERT_EQ(r.rows.size(), 25u) << r.hostStderr;
        EXPECT_EQ(r.rows[0], std::string(80, '.'));
        EXPECT_EQ(r.rows[1], expected + std::string(48, '.'));
        EXPECT_EQ(r.rows[2], "abc" + std::string(77, '.'));
        EXPECT_EQ(r.attr(0, 0), 0xE1u);
    }
}

// A load of 1024 bytes from a disk of 256-byte sectors brings four of them
// (the fourth starts with "S"); a script that runs out while the program
// keeps sensing for a key ends the run as any script does.
TEST_F(DiskBootTest, ALongerLoadBringsTheFollowingSectorsAndAnEndlessWaitEndsTheScript) {
    ASSERT_NO_FATAL_FAILURE(requireTool("nasm"));
    const Disk& d = DISKS[0];
    std::string path = image("screen", d, assemble("screen", screenProgram(0)));
    std::vector<std::string> args = {"--boot-load", "1fc0,1024"};
    for (const std::string& o : d.options("80", path)) args.push_back(o);
    KukakuRun r = boot(args, "x");
    EXPECT_EQ(r.status, 125) << r.hostStderr;
    ASSERT_EQ(r.rows.size(), 25u) << r.hostStderr;
    EXPECT_EQ(r.rows[0], std::string(79, '.') + "S");
    EXPECT_EQ(r.rows[2], "x" + std::string(79, '.'));
    EXPECT_FALSE(hasLine(r.hostStderr, RETURNED));
}

// What the BIOS cannot serve ends the run with 120 and says what; a
// --boot-load or --boot that cannot be met is refused before the run.
TEST_F(DiskBootTest, UnservedCallsAndBadBootOptionsEndWith120) {
    struct Case {
        const char* what;
        std::vector<uint8_t> program;
        std::string message;
    } cases[] = {
        {"MS-DOS", {0xB4, 0x4C, 0xCD, 0x21}, "pc98: the machine has nothing behind INT 21h at CS:IP 1FE0:0002"},
        {"halt", {0xFA, 0xF4}, "pc98: the program halted the processor at CS:IP 1FE0:0001"},
        {"ROM", {0xEA, 0x00, 0x00, 0x00, 0xE8}, "pc98: the boot code jumped out of the conventional memory at CS:IP E800:0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = image("unserved", DISKS[1], c.program);
        KukakuRun r = boot({"--disk", "80=" + path});
        EXPECT_EQ(r.status, machine::FRONT_END_FAILURE);
        EXPECT_TRUE(hasLine(r.hostStderr, c.message)) << r.hostStderr;
    }
    std::string path = image("refused", DISKS[1], {0xCB});
    const std::vector<std::string> refused[] = {
        {"--boot"},                                        // no disk
        {"--boot", "81", "--disk", "80=" + path},          // not attached
        {"--boot-load", "1fe0", "--disk", "80=" + path},   // without --boot
        {"--boot", "--boot-load", "9f80,4096", "--disk", "80=" + path},  // into the VRAM
        {"--boot", "--boot-load", "1fe0,100", "--disk", "80=" + path},
        {"--boot", "--boot-load", "1fe0x", "--disk", "80=" + path},
    };
    for (const std::vector<std::string>& args : refused) {
        KukakuRun r = runProgram(PC98_BINARY, "", args, "");
        EXPECT_EQ(r.status, machine::FRONT_END_FAILURE) << args.size() << " " << r.hostStderr;
        EXPECT_TRUE(r.trace.empty());
    }
}

}  // namespace
