// The open boot code (bootarea/open_ipl.asm, bootarea/open_menu.asm) booted
// in build/pc98 --boot: disks with the IPL as sector 0 and the boot menu
// where KUKAKU writes it, the tests' entry-recording program as the
// partitions' boot sectors; the screen, the exit status, the record and the
// disk's bytes afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "boot_record.h"
#include "disk_images.h"
#include "host_tools.h"
#include "run_kukaku.h"

namespace {

constexpr uint32_t HEADS = 4, SECTORS = 17, CYLINDERS = 24;

// A partition of a test disk: its table entry and what its first sector
// holds.
struct Part {
    uint8_t mid, sid;
    uint16_t first, last;  // cylinders
    std::string name;      // Shift-JIS, as on the disk
    enum Boot { RECORD, RETURN, ZERO, PROGRAM } boot = RECORD;
    uint8_t iplSector = 0, iplHead = 0;  // where in the first cylinder its boot sector is
};

uint32_t sectorsPerCylinder() { return HEADS * SECTORS; }
uint32_t bootSectorOf(const Part& p) { return p.first * sectorsPerCylinder() + p.iplHead * SECTORS + p.iplSector; }
// The record of a partition's boot program goes two sectors past the two it
// is loaded from.
uint32_t recordSectorOf(const Part& p) { return bootSectorOf(p) + 2; }

size_t menuOffset(uint32_t sectorSize) { return sectorSize <= 512 ? 1024 : 2 * sectorSize; }

// The whole disk: IPL, table, menu, boot sectors.
// program: the boot sector of the parts that say PROGRAM.
DiskStart openBootDisk(uint32_t sectorSize, const std::vector<Part>& parts, bool withMenu = true,
                       const std::vector<uint8_t>& program = {}) {
    DiskStart d(size_t(CYLINDERS) * sectorsPerCylinder() * sectorSize, 0);
    putBytes(d, 0, readFileBytes(OPEN_IPL_BIN));
    putBytes(d, sectorSize - 2, {0x55, 0xAA});
    if (withMenu) {
        std::vector<uint8_t> menu = readFileBytes(OPEN_MENU_BIN);
        menu.resize(7168);  // what KUKAKU writes of it
        putBytes(d, menuOffset(sectorSize), menu);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        putPc98Entry(d, sectorSize, int(i), p.mid, p.sid, p.first, p.last, p.name.c_str());
        size_t entry = sectorSize + i * 32;
        putBytes(d, entry + 4, {p.iplSector, p.iplHead});
        size_t boot = size_t(bootSectorOf(p)) * sectorSize;
        if (p.boot == Part::RECORD) putBytes(d, boot, recordEntryProgram(recordSectorOf(p)));
        if (p.boot == Part::RETURN) putBytes(d, boot, {0xCB});
        if (p.boot == Part::PROGRAM) putBytes(d, boot, program);
    }
    return d;
}

// The HDI header in front of a test disk's data.
size_t headerBytes(uint32_t sectorSize) {
    return machine::buildHeader(machine::ImageFormat::Hdi, chs(CYLINDERS, HEADS, SECTORS, sectorSize)).size();
}

struct BootDisk {
    std::string path;
    uint32_t sectorSize;
};

class OpenBootTest : public ::testing::Test {
protected:
    BootDisk disk(const std::string& name, uint32_t sectorSize, const DiskStart& start) {
        std::string path = scratch.file(name + ".hdi");
        std::remove(path.c_str());  // a case's disk starts afresh
        writeImage(path, machine::ImageFormat::Hdi, chs(CYLINDERS, HEADS, SECTORS, sectorSize), start);
        return {path, sectorSize};
    }
    KukakuRun boot(const std::vector<std::string>& machineArgs, const std::string& keys) {
        std::vector<std::string> args = {"--boot"};
        args.insert(args.end(), machineArgs.begin(), machineArgs.end());
        return runProgram(PC98_BINARY, "", args, keys);
    }
    // The record a partition's boot program left; fails the test when none.
    EntryRecord record(const BootDisk& d, const Part& p) {
        EntryRecord r;
        std::string why;
        size_t header = headerBytes(d.sectorSize);
        EXPECT_TRUE(readEntryRecord(d.path, header, d.sectorSize, recordSectorOf(p), r, why)) << why;
        return r;
    }
    bool hasRecord(const BootDisk& d, const Part& p) {
        EntryRecord r;
        std::string why;
        size_t header = headerBytes(d.sectorSize);
        return readEntryRecord(d.path, header, d.sectorSize, recordSectorOf(p), r, why);
    }
    // A boot program assembled from source.
    std::vector<uint8_t> assemble(const std::string& source) {
        std::string in = scratch.file("program.asm"), out = scratch.file("program.bin");
        std::ofstream(in) << source;
        int status = 0;
        std::string log = tool("nasm -f bin -o '" + out + "' '" + in + "'", status, true);
        EXPECT_EQ(status, 0) << log;
        return readFileBytes(out);
    }
    std::vector<uint8_t> sectors(const BootDisk& d, uint32_t first, uint32_t count) {
        size_t header = headerBytes(d.sectorSize);
        return readFileRange(d.path, header + uint64_t(first) * d.sectorSize, size_t(count) * d.sectorSize);
    }
    Scratch scratch;
};

const char RETURNED[] = "pc98: the boot code returned to the BIOS";
const char NO_SYSTEM[] = "no operating system on this partition";

std::string row(const KukakuRun& run, int r) { return r >= 0 && r < int(run.rows.size()) ? run.rows[size_t(r)] : ""; }

// Booted by the menu on every sector size, the partition's boot sector gets
// the whole handover, and when it comes back the list is shown again;
// nothing but its own record is written on the disk.
TEST_F(OpenBootTest, HandoverOnEverySectorSize) {
    for (uint32_t size : {256u, 512u, 1024u, 2048u, 4096u}) {
        SCOPED_TRACE("sector size " + std::to_string(size));
        Part first{0xA0, 0x21, 1, 9, "MS-DOS 6.20"};
        Part second{0xA0, 0xA1, 10, 23, "SECOND"};
        second.iplSector = 3;
        second.iplHead = 1;
        BootDisk d = disk("disk" + std::to_string(size), size, openBootDisk(size, {first, second}));
        std::vector<uint8_t> before = readFileBytes(d.path);

        // The cursor starts on the active partition, the second; the run
        // ends with the list waiting for a key after the boot sector came
        // back.
        KukakuRun run = boot({"--disk", "80=" + d.path}, "ENTER");
        ASSERT_EQ(run.status, 125) << run.screenText() << run.hostStderr;
        EXPECT_GE(run.findRow(NO_SYSTEM), 0) << run.screenText();
        EXPECT_GE(run.findRow("SECOND"), 0) << run.screenText();
        EXPECT_FALSE(hasRecord(d, first));
        EntryRecord r = record(d, second);
        uint16_t load = uint16_t(0x1D00 - size / 4 - 0x100);
        EXPECT_EQ(r.ax, 0x0080);
        EXPECT_EQ(r.bx, 2 * size);
        EXPECT_EQ(r.cx, 10);
        EXPECT_EQ(r.dx, 0x0103);  // head 1, sector 3
        EXPECT_EQ(r.es, load);
        EXPECT_EQ(r.cs, load);
        EXPECT_EQ(r.ip, 0);
        EXPECT_EQ(r.si, size + 32);
        EXPECT_EQ(r.ds, 0);
        EXPECT_EQ(r.di, 0);
        EXPECT_EQ(r.bp, 0);
        EXPECT_EQ(r.bootDaua, 0x80);
        EXPECT_EQ(r.sectorSize, size);
        // A far return address on the menu's stack, into the menu.
        ASSERT_EQ(r.atSsSp.size(), 16u);
        EXPECT_EQ(r.atSsSp[2] | r.atSsSp[3] << 8, 0x2200);
        EXPECT_NE(r.ss, load);

        std::vector<uint8_t> after = readFileBytes(d.path);
        ASSERT_EQ(after.size(), before.size());
        size_t recordAt = headerBytes(size) + size_t(recordSectorOf(second)) * size;
        for (size_t i = 0; i < after.size(); ++i) {
            if (i >= recordAt && i < recordAt + size) continue;
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
}

// The list: every bootable partition of every disk the BIOS names, with
// disk and partition numbers, names as written (kanji double-width, kana
// half-width), sizes and file systems; a disk without a table and one that
// cannot be read are skipped with a line each.
TEST_F(OpenBootTest, ListsWhatTheTablesHold) {
    Part dos{0xA0, 0xA1, 1, 9, "MS-DOS 6.20"};
    Part hidden{0x20, 0x21, 10, 12, "NOT OFFERED"};
    Part kanji{0xA0, 0x21, 13, 23, "日本語ﾃﾞｰﾀ"};
    BootDisk first = disk("first", 512, openBootDisk(512, {dos, hidden, kanji}));
    Part bsd{0x94, 0xC4, 1, 23, "FreeBSD"};
    DiskStart secondStart = openBootDisk(1024, {bsd});
    BootDisk second = disk("second", 1024, secondStart);
    BootDisk blank = disk("blank", 512, DiskStart());
    BootDisk broken = disk("broken", 512, openBootDisk(512, {dos}));

    KukakuRun run = boot({"--disk", "80=" + first.path, "--disk", "81=" + second.path, "--disk",
                          "a0=" + blank.path, "--disk", "a1=" + broken.path, "--fail", "a1:0"},
                         "");
    ASSERT_EQ(run.status, 125) << run.screenText() << run.hostStderr;
    std::string screen = run.screenText();
    EXPECT_NE(row(run, 0).find("KUKAKU PC-98 fixed-disk boot menu"), std::string::npos) << screen;
    EXPECT_NE(row(run, 0).find("version 1.00"), std::string::npos) << screen;
    // Disk 1: 9 cylinders of 68 sectors of 512 bytes are 306 KB.
    EXPECT_EQ(row(run, 3), u8" 1    1     1    MS-DOS 6.20           306 KB   FAT16") << screen;
    // The kanji take two cells each, the kana one: the columns after the
    // name stay in place.
    EXPECT_EQ(row(run, 4), u8" 2    1     3    日本語ﾃﾞｰﾀ            374 KB   FAT16") << screen;
    EXPECT_EQ(row(run, 5), u8" 3    2     1    FreeBSD              1564 KB   BSD98") << screen;
    EXPECT_EQ(row(run, 6), u8"     Disk 3 (A0h): skipped, no PC-98 partition table") << screen;
    EXPECT_EQ(row(run, 7), u8"     Disk 4 (A1h): skipped, read error B0h") << screen;
    EXPECT_EQ(run.findRow("NOT OFFERED"), -1) << screen;
    // The cursor row (the active partition on the boot drive: none here,
    // so the first) in reverse.
    EXPECT_EQ(run.attr(1, 3), 0xE5u);
    EXPECT_EQ(run.attr(1, 4), 0xE1u);
}

// Sector 0 and the table sector of the disk lie one after the other where
// the BIOS loaded the IPL (its 1FE0h, or 1FC0h with a 1024-byte load), so
// that the entry is at SI in that segment.  The boot program copies what
// is there (BX = the two sectors' bytes) into a sector of the disk.
TEST_F(OpenBootTest, SectorZeroAndTableWhereTheIplWas) {
    ASSERT_NO_FATAL_FAILURE(requireTool("nasm"));
    struct Case {
        uint32_t sectorSize;
        const char* segment;
        std::vector<std::string> load;
    };
    for (const Case& c : {Case{512, "1FE0h", {}}, Case{2048, "1FE0h", {}},
                          Case{512, "1FC0h", {"--boot-load", "1fc0,1024"}}}) {
        SCOPED_TRACE(std::to_string(c.sectorSize) + " " + c.segment);
        const uint32_t copyTo = 20 * sectorsPerCylinder();
        std::vector<uint8_t> program = assemble(
            "cpu 8086\n org 0\n"
            " push si\n mov dx, " + std::string(c.segment) + "\n mov ds, dx\n xor si, si\n"
            " push cs\n pop es\n mov di, bx\n mov cx, bx\n shr cx, 1\n rep movsw\n pop si\n"
            " mov [es:bx], si\n"  // the entry's offset over the first word of the copy
            " mov bp, bx\n and al, 7Fh\n mov ah, 05h\n mov cx, " + std::to_string(copyTo) +
            "\n xor dx, dx\n int 1Bh\n retf\n");
        Part first{0xA0, 0x21, 1, 9, "ONE"};
        Part second{0xA0, 0xA1, 10, 19, "TWO", Part::PROGRAM};
        BootDisk d = disk("copy" + std::to_string(c.sectorSize), c.sectorSize,
                          openBootDisk(c.sectorSize, {first, second}, true, program));
        std::vector<std::string> args = c.load;
        args.insert(args.end(), {"--disk", "80=" + d.path});
        KukakuRun run = boot(args, "ENTER");
        ASSERT_EQ(run.status, 125) << run.screenText() << run.hostStderr;
        EXPECT_GE(run.findRow(NO_SYSTEM), 0) << run.screenText();
        std::vector<uint8_t> expected = sectors(d, 0, 2), copied = sectors(d, copyTo, 2);
        uint16_t si = uint16_t(c.sectorSize + 32);
        ASSERT_EQ(copied[0] | copied[1] << 8, si);
        copied[0] = expected[0];
        copied[1] = expected[1];
        EXPECT_EQ(copied, expected);
        // The entry at SI is the partition's.
        EXPECT_EQ(std::string(copied.begin() + si + 16, copied.begin() + si + 19), "TWO");
    }
}

// Each key path of the list, on three bootable partitions with the second
// marked active: which one's boot program ran.
TEST_F(OpenBootTest, KeysPickThePartition) {
    struct Case {
        const char* keys;
        int booted;  // 0-2, or -1 for none
    };
    const Case cases[] = {
        {"ENTER", 1},       {"UP ENTER", 0},  {"DOWN ENTER", 2}, {"DOWN DOWN ENTER", 2},
        {"UP UP ENTER", 0}, {"3 ENTER", 2},   {"1 ENTER", 0},    {"9 ENTER", 1},
        {"3 UP ENTER", 1},  {"ESC", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::vector<Part> parts = {{0xA0, 0x21, 1, 7, "ONE"}, {0xA0, 0xA1, 8, 15, "TWO"},
                                   {0xA0, 0x21, 16, 23, "THREE"}};
        BootDisk d = disk("keys", 512, openBootDisk(512, parts));
        KukakuRun run = boot({"--disk", "80=" + d.path}, c.keys);
        if (c.booted < 0) {
            EXPECT_EQ(run.status, 0);
            EXPECT_NE(run.hostStderr.find(RETURNED), std::string::npos) << run.hostStderr;
            // The screen is left cleared.
            EXPECT_EQ(run.findRow("ONE"), -1) << run.screenText();
        } else {
            EXPECT_EQ(run.status, 125) << run.screenText() << run.hostStderr;
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(hasRecord(d, parts[size_t(i)]), i == c.booted) << i;
    }
}

// A list longer than the screen's 18 rows scrolls with the cursor: two
// disks of 16 bootable partitions each, the 21st booted after 20 DOWNs.
TEST_F(OpenBootTest, ALongListScrolls) {
    std::vector<Part> parts;
    for (uint16_t i = 1; i <= 16; ++i) parts.push_back({0xA0, 0x21, i, i, "P" + std::to_string(i)});
    BootDisk first = disk("first", 512, openBootDisk(512, parts));
    BootDisk second = disk("second", 512, openBootDisk(512, parts));
    std::string keys;
    for (int i = 0; i < 20; ++i) keys += "DOWN ";
    KukakuRun run = boot({"--disk", "80=" + first.path, "--disk", "81=" + second.path}, keys + "ENTER");
    ASSERT_EQ(run.status, 125) << run.screenText() << run.hostStderr;
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_FALSE(hasRecord(first, parts[i])) << i;
        EXPECT_EQ(hasRecord(second, parts[i]), i == 4) << i;
    }
    // The cursor's row is the list's last, in reverse; the first rows have
    // scrolled away.
    EXPECT_EQ(row(run, 20).substr(0, 21), "      2     5    P5  ") << run.screenText();
    EXPECT_EQ(run.attr(1, 20), 0xE5u);
    EXPECT_EQ(run.findRow(" 1    1     1    P1 "), -1) << run.screenText();
}

// A partition of the second disk is booted with that disk's DA/UA.
TEST_F(OpenBootTest, BootsFromTheSecondDisk) {
    Part one{0xA0, 0xA1, 1, 23, "FIRST DISK"};
    Part other{0xA0, 0x21, 1, 23, "SECOND DISK"};
    BootDisk first = disk("first", 512, openBootDisk(512, {one}));
    BootDisk second = disk("second", 256, openBootDisk(256, {other}));
    KukakuRun run = boot({"--disk", "80=" + first.path, "--disk", "81=" + second.path}, "DOWN ENTER");
    ASSERT_EQ(run.status, 125) << run.screenText() << run.hostStderr;
    EXPECT_FALSE(hasRecord(first, one));
    EntryRecord r = record(second, other);
    EXPECT_EQ(r.ax, 0x0081);
    EXPECT_EQ(r.bootDaua, 0x81);
    EXPECT_EQ(r.bx, 512);
    EXPECT_EQ(r.si, 256);
    EXPECT_EQ(r.cs, 0x1D00 - 64 - 0x100);
}

// Failures: the IPL's line when the menu cannot be read or is not there, a
// read that succeeds after a recalibrate, and the list's lines for a boot
// sector that cannot be read, holds nothing or returns.
TEST_F(OpenBootTest, ReadErrorsAndEmptyBootSectors) {
    std::vector<Part> parts = {{0xA0, 0xA1, 1, 7, "ONE"},
                               {0xA0, 0x21, 8, 15, "EMPTY", Part::ZERO},
                               {0xA0, 0x21, 16, 23, "RETURNS", Part::RETURN}};
    const std::string bootSector = "80:" + std::to_string(bootSectorOf(parts[0]));
    struct Case {
        const char* what;
        std::vector<std::string> fail;
        bool withMenu;
        const char* keys;
        int status;
        const char* line;  // on the screen at the end, where it starts
        int row;
        size_t column;
        bool booted;
    };
    const Case cases[] = {
        {"menu unreadable", {"--fail", "80:2:60"}, true, "ESC", 0, "Boot menu read error 60h, press a key", 0, 0, false},
        {"no menu", {}, false, "ESC", 0, "No boot menu, press a key", 0, 0, false},
        {"menu read on the second try", {"--fail", "80:3:#1"}, true, "", 125, "KUKAKU PC-98", 0, 1, false},
        {"boot sector unreadable", {"--fail", bootSector + ":40"}, true, "ENTER", 125,
         "read error 40h", 22, 1, false},
        {"boot sector read on the third try", {"--fail", bootSector + ":#1", "--fail",
         bootSector + ":#2"}, true, "ENTER", 125, NO_SYSTEM, 22, 1, true},
        {"zero boot sector", {}, true, "DOWN ENTER", 125, NO_SYSTEM, 22, 1, false},
        {"returning boot sector", {}, true, "DOWN DOWN ENTER", 125, NO_SYSTEM, 22, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BootDisk d = disk("fail", 512, openBootDisk(512, parts, c.withMenu));
        std::vector<std::string> args = c.fail;
        args.insert(args.end(), {"--disk", "80=" + d.path});
        KukakuRun run = boot(args, c.keys);
        EXPECT_EQ(run.status, c.status) << run.screenText() << run.hostStderr;
        EXPECT_EQ(row(run, c.row).find(c.line), c.column) << run.screenText();
        if (c.status == 0) {
            EXPECT_NE(run.hostStderr.find(RETURNED), std::string::npos) << run.hostStderr;
        }
        EXPECT_EQ(hasRecord(d, parts[0]), c.booted);
    }
}

// The same disks booted in DOSBox-X's PC-98 mode, when DOSBOXX names its
// binary: the menu reached by the other machine's BIOS boots the active
// partition on ENTER with the same handover (DOSBox-X takes no HDI with
// 2048-byte sectors).
// The handover as an emulator of others gave it to the second partition
// (cylinder 10, IPL address sector 0 head 0) of a disk of the size.
void expectHandover(const EntryRecord& r, uint32_t size, uint8_t daua) {
    EXPECT_EQ(r.ax, daua);
    EXPECT_EQ(r.bootDaua, daua);
    EXPECT_EQ(r.bx, 2 * size);
    EXPECT_EQ(r.cx, 10);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(r.cs, 0x1D00 - size / 4 - 0x100);
    EXPECT_EQ(r.es, r.cs);
    EXPECT_EQ(r.si, size + 32);
    EXPECT_EQ(r.ds | r.di | r.bp, 0);
}

TEST_F(OpenBootTest, BootsInDosboxX) {
    const char* dosbox = std::getenv("DOSBOXX");
    if (!dosbox || !*dosbox) GTEST_SKIP() << "DOSBOXX is not set";
    for (uint32_t size : {256u, 512u, 1024u}) {
        SCOPED_TRACE("sector size " + std::to_string(size));
        Part first{0xA0, 0x21, 1, 9, "ONE"};
        Part second{0xA0, 0xA1, 10, 23, "TWO"};
        BootDisk d = disk("dosbox" + std::to_string(size), size, openBootDisk(size, {first, second}));
        std::string conf = scratch.file("dosbox.conf");
        std::ofstream(conf) << "[sdl]\noutput=surface\n[dosbox]\nmachine=pc98\nmemsize=4\n"
                               "[cpu]\ncycles=fixed 10000\n[log]\nlogfile=" + scratch.file("dosbox.log") + "\n";
        int status = 0;
        std::string log = tool("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 '" + std::string(dosbox) +
                                   "' -conf '" + conf + "' -fastlaunch -nogui -nomenu -time-limit 8 -c 'IMGMOUNT 2 " +
                                   d.path + " -fs none' -c 'AUTOTYPE -w 3 -p 0.4 enter' -c 'BOOT -l C'",
                               status, true);
        EntryRecord r = record(d, second);
        SCOPED_TRACE(log);
        expectHandover(r, size, r.bootDaua);  // the image is a SCSI disk there
        EXPECT_FALSE(hasRecord(d, first));
    }
}

// The same disks in Neko Project II kai (NP2KAI names its SDL2 binary; it
// needs Xvfb and xdotool): its own BIOS loads 1024 bytes to 1FC0h and
// boots the disk as IDE unit 80h.  It takes the image's path only
// absolute: a relative one it looks for beside its own files.
TEST_F(OpenBootTest, BootsInNekoProjectIIKai) {
    const char* np2 = std::getenv("NP2KAI");
    if (!np2 || !*np2) GTEST_SKIP() << "NP2KAI is not set";
    int status = 0;
    tool("command -v Xvfb && command -v xdotool", status);
    if (status != 0) GTEST_SKIP() << "NP2KAI needs Xvfb and xdotool";
    for (uint32_t size : {256u, 512u, 1024u, 2048u}) {
        SCOPED_TRACE("sector size " + std::to_string(size));
        Part first{0xA0, 0x21, 1, 9, "ONE"};
        Part second{0xA0, 0xA1, 10, 23, "TWO"};
        BootDisk d = disk("np2kai" + std::to_string(size), size, openBootDisk(size, {first, second}));
        char* absolute = realpath(d.path.c_str(), nullptr);
        ASSERT_NE(absolute, nullptr) << d.path;
        std::string image = absolute;
        free(absolute);
        std::string config = scratch.file("np2kai");
        std::string script = scratch.file("np2kai.sh");
        // The key once its window is there; ended by SIGTERM, which writes
        // the image back.
        std::ofstream(script) << "mkdir -p '" << config << "/sdlnp21kai'\n"
                              << "printf '[NekoProject21kai]\\ns_NOWAIT=true\\n' >'" << config
                              << "/sdlnp21kai/np21kai.cfg'\n"
                              << "display=:$((500 + $$ % 400))\n"
                              << "Xvfb $display -screen 0 800x600x24 >/dev/null 2>&1 & x=$!\n"
                              << "sleep 0.5\n"
                              << "XDG_CONFIG_HOME='" << config << "' DISPLAY=$display SDL_VIDEODRIVER=x11 "
                              << "SDL_AUDIODRIVER=dummy '" << np2 << "' '" << image << "' & e=$!\n"
                              << "sleep 1.5\n"
                              << "w=$(DISPLAY=$display xdotool search --pid $e | head -n1)\n"
                              << "[ -n \"$w\" ] && DISPLAY=$display xdotool key --window $w Return\n"
                              << "sleep 5\n"
                              << "kill -TERM $e; wait $e; kill $x; wait $x\n";
        std::string log = tool("timeout 60 bash '" + script + "'", status, true);
        SCOPED_TRACE(log);
        expectHandover(record(d, second), size, 0x80);
        EXPECT_FALSE(hasRecord(d, first));
    }
}

// A disk made from a blank image by kukaku --boot-code open --apply (two
// FAT16 partitions, ipl) boots to the menu on every sector size: KUKAKU's
// own FAT16 boot sectors come back, and with the tests' boot program in
// their place each partition is reached with the handover.
TEST_F(OpenBootTest, DiskMadeByKukakuBootsEachPartition) {
    for (uint32_t size : {256u, 512u, 1024u, 2048u}) {
        SCOPED_TRACE("sector size " + std::to_string(size));
        const uint32_t cylinders = 40u * 1024 * 1024 / (8 * 17 * size), heads = 8, sectors = 17;
        machine::Geometry g = chs(cylinders, heads, sectors, size);
        std::string path = scratch.file("made" + std::to_string(size) + ".hdi");
        writeImage(path, machine::ImageFormat::Hdi, g);
        std::string layout = scratch.file("layout" + std::to_string(size) + ".txt");
        std::ofstream(layout) << u8"init pc98\ncreate 20MiB name=MS-DOS\ncreate rest name=日本語ﾃﾞｰﾀ\nipl\n";
        KukakuRun made = runHostTask({"--boot-code", "open", "--apply", layout, "--disk", "80=" + path});
        ASSERT_EQ(made.status, 0) << made.hostStdout << made.hostStderr;
        EXPECT_EQ(made.hostStdout.find("FAT12"), std::string::npos) << made.hostStdout;

        KukakuRun list = boot({"--disk", "80=" + path}, "ENTER");
        ASSERT_EQ(list.status, 125) << list.screenText() << list.hostStderr;
        EXPECT_NE(row(list, 3).find(u8"MS-DOS"), std::string::npos) << list.screenText();
        EXPECT_NE(row(list, 3).find(u8"FAT16"), std::string::npos) << list.screenText();
        EXPECT_NE(row(list, 4).find(u8"日本語ﾃﾞｰﾀ"), std::string::npos) << list.screenText();
        EXPECT_NE(row(list, 4).find(u8"FAT16"), std::string::npos) << list.screenText();
        EXPECT_GE(list.findRow(NO_SYSTEM), 0) << list.screenText();

        // The tests' boot program over each partition's boot sector.
        size_t header = machine::buildHeader(machine::ImageFormat::Hdi, g).size();
        std::vector<uint8_t> table = readFileRange(path, header + size, 64);
        uint32_t boots[2], records[2];
        for (int i = 0; i < 2; ++i) {
            const uint8_t* e = table.data() + 32 * i;
            boots[i] = (uint32_t(e[6] | e[7] << 8) * heads + e[5]) * sectors + e[4];
            records[i] = boots[i] + 2;
            std::vector<uint8_t> program = recordEntryProgram(records[i]);
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(std::streamoff(header + uint64_t(boots[i]) * size));
            f.write(reinterpret_cast<const char*>(program.data()), std::streamsize(program.size()));
        }
        for (int i = 0; i < 2; ++i) {
            KukakuRun run = boot({"--disk", "80=" + path}, i == 0 ? "ENTER" : "DOWN ENTER");
            ASSERT_EQ(run.status, 125) << run.screenText() << run.hostStderr;
            EntryRecord r;
            std::string why;
            ASSERT_TRUE(readEntryRecord(path, header, size, records[i], r, why)) << why;
            const uint8_t* e = table.data() + 32 * i;
            uint16_t load = uint16_t(0x1D00 - size / 4 - 0x100);
            EXPECT_EQ(r.ax, 0x0080);
            EXPECT_EQ(r.bx, 2 * size);
            EXPECT_EQ(r.cx, e[6] | e[7] << 8);
            EXPECT_EQ(r.dx, e[5] << 8 | e[4]);
            EXPECT_EQ(r.cs, load);
            EXPECT_EQ(r.es, load);
            EXPECT_EQ(r.si, size + 32 * i);
            EXPECT_EQ(r.ds | r.di | r.bp, 0);
            EXPECT_EQ(r.bootDaua, 0x80);
        }
    }
}

// Without --boot-code the disk gets the shipped template, which hands
// control straight back to the BIOS: no menu, no key asked for.
TEST_F(OpenBootTest, TheTemplateAloneReturnsAtOnce) {
    machine::Geometry g = chs(300, 8, 17, 512);
    std::string path = scratch.file("template.hdi"), layout = scratch.file("layout.txt");
    writeImage(path, machine::ImageFormat::Hdi, g);
    std::ofstream(layout) << "init pc98\ncreate rest name=MS-DOS\nipl\n";
    KukakuRun made = runHostTask({"--apply", layout, "--disk", "80=" + path});
    ASSERT_EQ(made.status, 0) << made.hostStdout << made.hostStderr;
    KukakuRun run = boot({"--disk", "80=" + path}, "");
    EXPECT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
    EXPECT_NE(run.hostStderr.find(RETURNED), std::string::npos) << run.hostStderr;
    EXPECT_EQ(run.findRow("KUKAKU PC-98"), -1) << run.screenText();
}

}  // namespace
