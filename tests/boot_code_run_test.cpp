// Boot code through the real program: the IPL command from the volume bar
// on PC-98 and PC/AT images, our PC/AT boot program assembled again from
// its source, and a PC/AT image booted in QEMU after KUKAKU gave it boot
// code (with the extended read, and through the CHS read that a BIOS
// without it leaves).
#include <gtest/gtest.h>

#include <fstream>

#include "bootarea/boot_code_area.h"
#include "disk_images.h"
#include "host_tools.h"
#include "key_paths.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/layout/byte_order.h"
#include "kukaku/ops/pcat_boot_program.h"
#include "qemu_boot.h"
#include "run_kukaku.h"

namespace {
using Bytes = std::vector<uint8_t>;
using key_path::WRITE_IPL;

// Runs the IPL command on the image at 80h (raw, geometry as given), then
// ESC at the pause.
KukakuRun runIplCommand(const std::string& image, const std::string& geometry) {
    return runKukaku({"--disk", "80=" + image, "--geometry", "80=" + geometry},
                     WRITE_IPL + "ESC");
}

// A boot sector that reports on COM1 whether it got DL = 80h and DS:SI at
// the active entry of the partition that starts at `start`.
const char* const TEST_BOOT_SECTOR = R"(bits 16
org 0x7C00
        cmp dl, 0x80
        jne bad
        cmp byte [si], 0x80
        jne bad
        cmp word [si + 8], START
        jne bad
        mov si, ok
        jmp print
bad:    mov si, not_ok
print:  lodsb
        test al, al
        jz halt
        mov dx, 0x3F8
        out dx, al
        jmp print
halt:   cli
        hlt
        jmp halt
ok:     db "TEST BOOT SECTOR: OK", 13, 10, 0
not_ok: db "TEST BOOT SECTOR: BAD HANDOVER", 13, 10, 0
        times 510 - ($ - $$) db 0
        dw 0xAA55
)";
}  // namespace

TEST(BootCodeRun, StoredPcatProgramIsTheAssembledSource) {
    ASSERT_NO_FATAL_FAILURE(requireTool("nasm"));
    Scratch s;
    Bytes assembled = assemble(s, std::string(KUKAKU_SOURCE_DIR) + "/kukaku/ops/pcat_boot_program.asm");
    EXPECT_EQ(assembled, storedProgram()) << "run tools/pcat-boot-bytes and update the array";
}

TEST(BootCodeRun, IplCommandOnPc98WritesSectorZeroAndTheBootMenu) {
    Scratch s;
    std::string image = s.file("pc98.img");
    DiskStart start;
    putPc98Ipl(start);
    putPc98Entry(start, 512, 0, 0xA0, 0xA1, 1, 20, "MS-DOS 6.20");
    start.resize(9216, 0x5A);  // an old boot menu and the signature sector
    writeImage(image, machine::ImageFormat::Raw, chs(40, 8, 17, 512), start);
    KukakuRun run = runIplCommand(image, "40/8/17/512");
    EXPECT_EQ(run.status, 0) << run.screenText();
    int mbr = run.findRow(u8"MBRを更新しました.");
    ASSERT_GE(mbr, 0) << run.screenText();
    EXPECT_EQ(run.rows[size_t(mbr + 1)], u8"固定ディスク起動メニュー（ﾌﾞｰﾄｾﾚｸﾀ）を書き込みました.");
    EXPECT_EQ(run.rows[size_t(mbr + 2)].rfind(u8"ディスクドライブに変更を書き込みました.", 0), 0u)
        << run.rows[size_t(mbr + 2)];

    Bytes disk = readFileRange(image, 0, 9216);
    EXPECT_TRUE(std::equal(iplTemplate(), iplTemplate() + IPL_IMAGE_BYTES, disk.begin()));
    for (size_t i = 256; i < 510; ++i) ASSERT_EQ(disk[i], 0) << i;
    EXPECT_EQ(disk[510], 0x55);
    EXPECT_EQ(disk[511], 0xAA);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&disk[512 + 16]), 11), "MS-DOS 6.20");  // the table
    EXPECT_TRUE(std::equal(bootMenuImage(), bootMenuImage() + BOOT_MENU_CODE_BYTES, disk.begin() + 1024));
    EXPECT_TRUE(std::equal(start.begin() + 8192, start.end(), disk.begin() + 8192));
}

// The PC/AT image for the boot tests: 64 cylinders of 16 heads and 63
// sectors; the partition from sector 2048 on has no CHS start address, so
// the boot program has to use the extended read.
class PcatBoot : public ::testing::Test {
protected:
    enum : uint32_t { PARTITION_START = 2048, PARTITION_SECTORS = 60000 };
    const std::string geometry = "64/16/63/512";

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(requireTool("nasm"));
        ASSERT_NO_FATAL_FAILURE(requireTool("qemu-system-i386"));
        ASSERT_NO_FATAL_FAILURE(requireTool("timeout"));
    }
    // KUKAKU's boot code on a disk whose first partition is `boot` (80h
    // active) and starts at `first`; `bootSector` stands at `placed`.
    std::string prepare(uint8_t boot, const Bytes& bootSector, uint32_t first = PARTITION_START,
                        uint32_t placed = PARTITION_START) {
        static int serial = 0;
        std::string image = s.file("pcat" + std::to_string(++serial) + ".img");
        DiskStart start;
        putMbrEntry(start, 0, boot, 0x06, first, PARTITION_SECTORS);
        start.resize(placed * 512);
        start.insert(start.end(), bootSector.begin(), bootSector.end());
        writeImage(image, machine::ImageFormat::Raw, chs(64, 16, 63, 512), start);
        KukakuRun run = runIplCommand(image, geometry);
        EXPECT_EQ(run.status, 0) << run.screenText();
        EXPECT_GE(run.findRow(u8"PC/ATのIPLコードを書き入れます."), 0) << run.screenText();
        EXPECT_GE(run.findRow(u8"ディスクドライブに変更を書き込みました."), 0) << run.screenText();
        Bytes mbr = readFileRange(image, 0, 512);
        Bytes program = storedProgram();
        EXPECT_TRUE(std::equal(program.begin(), program.end(), mbr.begin()));
        EXPECT_EQ(mbr[0x1BE], boot);
        EXPECT_EQ(load32(&mbr[0x1BE + 8]), first);
        return image;
    }
    Bytes testBootSector(uint32_t first = PARTITION_START) {
        std::string source = s.file("test_boot.asm");
        std::ofstream(source) << "START equ " << first << "\n" << TEST_BOOT_SECTOR;
        return assemble(s, source);
    }
    // Our boot program built as if the BIOS had no extended read, put over
    // the one KUKAKU wrote.
    void useChsBuild(const std::string& image) {
        Bytes program = assemble(s, std::string(KUKAKU_SOURCE_DIR) + "/kukaku/ops/pcat_boot_program.asm",
                                 "-DNO_EXTENSIONS_TEST");
        ASSERT_EQ(program.size(), size_t(PCAT_BOOT_PROGRAM_BYTES));
        EXPECT_NE(program, storedProgram());
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        f.write(reinterpret_cast<const char*>(program.data()), std::streamsize(program.size()));
        ASSERT_TRUE(f.good()) << image;
    }
    Scratch s;
};

TEST_F(PcatBoot, ActivePartitionBootsWithTheDriveAndItsEntry) {
    std::string image = prepare(0x80, testBootSector());
    std::string serial = bootInQemu(s, image, "TEST BOOT SECTOR: OK");
    EXPECT_NE(serial.find("TEST BOOT SECTOR: OK"), std::string::npos) << serial;
}

TEST_F(PcatBoot, FailuresStopWithTheirMessage) {
    // The last case's partition starts past the end of the disk.
    struct Case {
        uint8_t boot;
        bool bootMark;
        uint32_t first;
        const char* message;
    } cases[] = {{0x00, true, PARTITION_START, "No active partition"},
                 {0x80, false, PARTITION_START, "No boot sector"},
                 {0x80, true, 100000, "Read error"}};
    for (const Case& c : cases) {
        Bytes sector = testBootSector();
        if (!c.bootMark) sector[510] = sector[511] = 0;
        std::string image = prepare(c.boot, sector, c.first);
        std::string serial = bootInQemu(s, image, c.message);
        EXPECT_NE(serial.find(c.message), std::string::npos) << serial;
        EXPECT_EQ(serial.find("TEST BOOT SECTOR"), std::string::npos) << serial;
    }
}

// Without the extended read the start comes from the entry's sector number
// in the BIOS geometry (the entry's CHS fields say FE/FFFF).  3 heads of 2
// sectors put sector 2048 on cylinder 341, head 1, sector 1; sector 10000
// lies on cylinder 1666, out of reach of a CHS read, though the extended
// read boots it from the same disk.
TEST_F(PcatBoot, WithoutExtendedReadTheStartSectorNumberIsReadByChs) {
    const char* const untranslated = "cyls=10752,heads=3,secs=2";
    struct Case {
        uint32_t first;
        const char* biosGeometry;
        bool chsBuild;
        const char* expected;
    } cases[] = {{PARTITION_START, "", true, "TEST BOOT SECTOR: OK"},
                 {PARTITION_START, untranslated, true, "TEST BOOT SECTOR: OK"},
                 {10000, untranslated, true, "Read error"},
                 {10000, untranslated, false, "TEST BOOT SECTOR: OK"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " " + c.biosGeometry + (c.chsBuild ? " CHS" : " extended"));
        std::string image = prepare(0x80, testBootSector(c.first), c.first, c.first);
        if (c.chsBuild) {
            ASSERT_NO_FATAL_FAILURE(useChsBuild(image));
        }
        std::string serial = bootInQemu(s, image, c.expected, c.biosGeometry);
        EXPECT_NE(serial.find(c.expected), std::string::npos) << serial;
        if (c.expected[0] == 'R') {
            EXPECT_EQ(serial.find("TEST BOOT SECTOR"), std::string::npos) << serial;
        }
    }
}

// A disk whose partition's first sector cannot be read, on every try: the
// program gives up with "Read error" through either read.  (A failed
// extended read leaves 0 sectors read in the packet; a try that reused it
// would "succeed" with nothing read and find the program's own 55 AA.)
// The rule fails that one sector only: sector 0 loads, and a partition
// starting next to it boots.
TEST_F(PcatBoot, UnreadableFirstSectorIsAReadError) {
    const std::string unreadable = std::string("[inject-error]\nevent = \"read_aio\"\nerrno = \"5\"\nonce = \"off\"\n") +
                                   "sector = \"" + std::to_string(PARTITION_START) + "\"\n";
    struct Case {
        uint32_t first;
        bool chsBuild;
        const char* expected;
    } cases[] = {{PARTITION_START, false, "Read error"},
                 {PARTITION_START, true, "Read error"},
                 {PARTITION_START + 1, false, "TEST BOOT SECTOR: OK"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + (c.chsBuild ? " CHS" : " extended"));
        std::string image = prepare(0x80, testBootSector(c.first), c.first, c.first);
        if (c.chsBuild) {
            ASSERT_NO_FATAL_FAILURE(useChsBuild(image));
        }
        QemuOptions options;
        options.diskErrorRules = unreadable;
        QemuMachine machine(s, image, options);
        std::string serial = machine.waitFor(c.expected);
        EXPECT_NE(serial.find(c.expected), std::string::npos) << serial;
        if (c.expected[0] == 'R') {
            EXPECT_EQ(serial.find("TEST BOOT SECTOR"), std::string::npos) << serial;
        }
    }
}

// After a failure the program waits with interrupts on: Ctrl-Alt-Del
// reaches the BIOS and the machine starts again, to the same message.
TEST_F(PcatBoot, CtrlAltDelAfterAFailureRestarts) {
    std::string image = prepare(0x00, testBootSector());
    QemuOptions options;
    options.restartOnReset = true;
    QemuMachine machine(s, image, options);
    std::string serial = machine.waitFor("No active partition");
    ASSERT_NE(serial.find("No active partition"), std::string::npos) << serial;
    ASSERT_TRUE(machine.monitor("sendkey ctrl-alt-delete"));
    serial = machine.waitFor("No active partition", 2);
    EXPECT_EQ(serial, "No active partition\r\nNo active partition\r\n");
}
