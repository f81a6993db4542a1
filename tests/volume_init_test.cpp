// Initialising a whole volume, in process on image files: the three forms
// byte by byte and as independent tools see them, the refusal on 256-byte
// sectors, cancelling, an unreadable start, and the rescan afterwards.
#include <gtest/gtest.h>

#include <cstring>

#include "bootarea/boot_code_area.h"
#include "disk_images.h"
#include "host_tools.h"
#include "key_paths.h"
#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/partition_writer.h"
#include "kukaku/ops/boot_code_writer.h"
#include "kukaku/ops/volume_init.h"
#include "kukaku/scan/drive_list.h"
#include "kukaku/scan/drive_scan.h"

namespace {
// The form in the form bar, and yes.
const std::string PC98_KEYS = key_path::FORM_PC98 + "\"y\"";
const std::string PCAT_KEYS = key_path::FORM_PCAT + "\"y\"";
const std::string UNUSED_KEYS = key_path::FORM_UNUSED + "\"y\"";

// Byte i is seed + 13·i + i/256, cut to 8 bits. As 13 is odd, 256 bytes in a row run through all
// 256 values, and the i >> 8 term shifts the next block by one: with seed 0x31, byte 0 is 0x31,
// byte 1 is 0x3E and byte 256 is 0x32. Without that term all sectors would be alike, and data put
// in the wrong sector could pass a comparison.
std::vector<uint8_t> pattern(size_t count, uint8_t seed) {
    std::vector<uint8_t> p(count);
    for (size_t i = 0; i < count; ++i) p[i] = uint8_t(seed + i * 13 + (i >> 8));
    return p;
}

// Copies the bytes from offset up to, but not including, offset + count. The bounds are not
// checked, so the range has to lie inside v.
std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t offset, size_t count) {
    return std::vector<uint8_t>(v.begin() + long(offset), v.begin() + long(offset + count));
}

// A PC-98 disk with two partitions, a signature, and foreign bytes in every
// sector of its start area (so that nothing left unwritten goes unnoticed).
DiskStart pc98Start(uint32_t sectorSize = 512) {
    DiskStart d;
    // The pattern goes in first because it covers the whole 16384 bytes; the calls after it lay
    // the real structures over it.
    putBytes(d, 0, pattern(16384, 0x31));
    // Sector 1 holds the partition table: bytes 512 to 1023, or 256 to 511 with 256-byte sectors.
    // It is emptied before the two entries go in, since leftover pattern bytes would stand in the
    // other entries.
    std::fill(d.begin() + sectorSize, d.begin() + 2 * sectorSize, 0);
    putPc98Ipl(d);
    putPc98Entry(d, sectorSize, 0, 0xA0, 0xA1, 1, 20, "MS-DOS 6.20");
    putPc98Entry(d, sectorSize, 1, 0x20, 0x21, 21, 39, "DATA");
    // The signature sits in sector 16, which is byte 8192 with 512-byte sectors: four bytes of
    // value at its start and the 55 AA mark in its last two bytes, 8702 and 8703. Images with
    // 256-byte sectors get neither, and the tests expect no write to sector 16 there.
    if (sectorSize == 512) {
        putLe32(d, 8192, 0x12345678);
        putBytes(d, 8192 + 508, {0x00, 0x00, 0x55, 0xAA});
    }
    return d;
}

// An MBR with boot code, a signature and two partitions.
DiskStart pcatStart() {
    DiskStart d;
    putBytes(d, 0, pattern(16384, 0x57));
    putBytes(d, 0, {0x33, 0xC0, 0x8E, 0xD0});
    // Clears the four 16-byte table entries, 0x1BE to 0x1FD, so that the pattern does not show up
    // as partitions three and four. The second partition then starts where the first ends: 63 +
    // 20097 = 20160.
    std::fill(d.begin() + 0x1BE, d.begin() + 0x1FE, 0);
    putMbrEntry(d, 0, 0x80, 0x06, 63, 20097);
    putMbrEntry(d, 1, 0x00, 0x83, 20160, 10080);
    putLe32(d, 0x1B8, 0xCAFEF00D);
    return d;
}
}  // namespace

// Fixture that brings the program to the point where a drive has been chosen, so that a test can
// call initialiseVolume(0) directly. The tests then compare the image, the global drive and
// partition tables, the screen and the disk trace with what they were before. The keys must be
// supplied before the command runs, because it reads its answers from them.
class VolumeInitTest : public DiskTest {
protected:
    // Attaches the image as 80h, scans as the start-up does, and chooses
    // drive 0 as the drive list does; the keys are those of the command.
    std::string prepare(const machine::Geometry& g, const DiskStart& start, const std::string& keys) {
        boot(machine::MachineConfig(), keys);
        // The trace is opened before the disk is attached and scanned, so writes() covers whatever
        // the run does to it.
        m->openTrace(traceFile);
        std::string path = attach(0x80, machine::ImageFormat::Raw, g, start);
        startProgram(0x80);
        driveCount = scanDrives();
        refreshDriveLines();
        choose();
        return path;
    }
    // Empties the partition table, the start area and both write flags before reading, so nothing
    // from an earlier choice can pass for something just read from the disk. Tests call it a
    // second time to see what the disk itself now says.
    void choose() {
        clearPartitionTable();
        std::memset(startArea, 0, START_AREA_BYTES);
        sectorRewriteFlag = 0;
        signatureWriteFlag = 0;
        driveTable[0].partitionCount = uint16_t(readPartitionTable(0));
    }
    // Looks at the 25 rows one by one, so a text that wraps onto the next row is not found.
    bool onScreen(const std::string& utf8) {
        for (int r = 0; r < 25; ++r)
            if (row(r).find(utf8) != std::string::npos) return true;
        return false;
    }
    // The traced disk writes, in the order of the trace. An empty result is how the refusal and
    // cancel tests show that no write was even tried, which an unchanged image alone would not
    // prove.
    std::vector<std::string> writes() {
        std::vector<std::string> out;
        for (const std::string& l : traceLines("disk write")) out.push_back(l);
        return out;
    }
    // Checks from up to, but not including, to. The ASSERT stops at the first byte that is not
    // zero, but it leaves only this helper: the calling test records the failure and carries on.
    static void expectZero(const std::vector<uint8_t>& disk, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) ASSERT_EQ(disk[i], 0) << "byte " << i;
    }
};

TEST_F(VolumeInitTest, UnusedFormClearsTheFirst9216BytesOnly) {
    for (uint32_t len : {512u, 256u}) {
        SCOPED_TRACE(len);
        std::string img = prepare(chs(40, 8, 17, len), pc98Start(len), UNUSED_KEYS);
        // Read after prepare() and before the command, so a difference found later comes from the
        // command.
        std::vector<uint8_t> before = readFileBytes(img);
        EXPECT_EQ(initialiseVolume(0), RESULT_OK);
        std::vector<uint8_t> disk = readFileBytes(img);
        expectZero(disk, 0, START_AREA_BYTES);
        // The 4096 bytes after the cleared area still lie within the 16384 bytes of pattern, so a
        // clear that ran too far would show.
        EXPECT_EQ(slice(disk, START_AREA_BYTES, 4096), slice(before, START_AREA_BYTES, 4096));
        EXPECT_EQ(driveCount, 1);
        EXPECT_EQ(driveTable[0].layoutKind, KIND_UNFORMATTED);
        EXPECT_TRUE(onScreen(u8"を未使用状態相当に初期化します.")) << row(cursorRowNow() - 1);
        // The test does not refresh the lines itself after the command, so the new text shows that
        // initialiseVolume() did.
        EXPECT_NE(std::string(driveLines[0]).find("消去"), std::string::npos) << driveLines[0];
    }
}

TEST_F(VolumeInitTest, Pc98FormOn512ByteSectorsOverwritesIplware) {
    ASSERT_NO_FATAL_FAILURE(requireTool("parted"));
    // IPLware with an application in the boot-menu area: it is not kept.
    DiskStart start = pc98Start();
    // The boot-menu area starts at byte 1024, so the text lands at byte 7427 and the application
    // bytes at 7936 to 7943, all short of sector 16 at 8192.
    putText(start, 1024 + 6403, "IPLWARE");
    putBytes(start, 1024 + 6912, {1, 2, 3, 4, 5, 6, 7, 8});
    std::string img = prepare(chs(100, 4, 32, 512), start, PC98_KEYS);
    std::vector<uint8_t> before = readFileBytes(img);
    EXPECT_EQ(initialiseVolume(0), RESULT_OK);
    std::vector<uint8_t> disk = readFileBytes(img);

    EXPECT_EQ(slice(disk, 0, IPL_IMAGE_BYTES), std::vector<uint8_t>(iplTemplate(), iplTemplate() + IPL_IMAGE_BYTES));
    expectZero(disk, 256, 510);
    EXPECT_EQ(disk[510], 0x55);
    EXPECT_EQ(disk[511], 0xAA);
    expectZero(disk, 512, 1024);  // the empty table
    EXPECT_EQ(slice(disk, 1024, BOOT_MENU_CODE_BYTES),
              std::vector<uint8_t>(bootMenuImage(), bootMenuImage() + BOOT_MENU_CODE_BYTES));
    // Sector 16: signature 0, no mark; the rest as it was read.
    expectZero(disk, 8192, 8196);
    // The 504 bytes between the 4-byte signature and the last 4 bytes of the sector: 4 + 504 + 4 =
    // 512.
    EXPECT_EQ(slice(disk, 8196, 504), slice(before, 8196, 504));
    expectZero(disk, 8192 + 508, 8192 + 512);
    EXPECT_FALSE(onScreen(u8"IPLware"));
    EXPECT_TRUE(onScreen(u8"を98形式で初期化します."));
    EXPECT_EQ(iplwareCheckFlag, 1);
    EXPECT_EQ(driveTable[0].layoutKind & KIND_PC98, KIND_PC98);

    int status;
    std::string out = tool("parted -s '" + img + "' print", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Partition Table: pc98"), std::string::npos) << out;
    // parted prints a row starting with the number for each partition, so no row for 1 means it
    // found the table empty.
    EXPECT_EQ(out.find("\n 1 "), std::string::npos) << out;
}

TEST_F(VolumeInitTest, Pc98FormOn256ByteSectors) {
    std::string img = prepare(chs(40, 8, 17, 256), pc98Start(256), PC98_KEYS);
    std::vector<uint8_t> before = readFileBytes(img);
    EXPECT_EQ(initialiseVolume(0), RESULT_OK);
    std::vector<uint8_t> disk = readFileBytes(img);
    // The boot sector is only 256 bytes long here, so the mark takes bytes 254 and 255 and the
    // template is compared up to byte 253.
    EXPECT_EQ(slice(disk, 0, 254), std::vector<uint8_t>(iplTemplate(), iplTemplate() + 254));
    EXPECT_EQ(disk[254], 0x55);
    EXPECT_EQ(disk[255], 0xAA);
    expectZero(disk, 256, 512);  // one table sector of 8 empty entries
    // The old second table sector is not the program's to write.
    EXPECT_EQ(slice(disk, 512, 512), slice(before, 512, 512));
    // The boot menu stays at byte 1024 whatever the sector length: that is sector 4 here and
    // sector 2 with 512-byte sectors.
    EXPECT_EQ(slice(disk, 1024, BOOT_MENU_CODE_BYTES),
              std::vector<uint8_t>(bootMenuImage(), bootMenuImage() + BOOT_MENU_CODE_BYTES));
    // The blank after 16 keeps sectors such as 160 from matching.
    for (const std::string& w : writes()) EXPECT_EQ(w.find("sector=16 "), std::string::npos) << w;
}

TEST_F(VolumeInitTest, PcatFormKeepsTheBootProgramAndEmptiesTheTable) {
    ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
    ASSERT_NO_FATAL_FAILURE(requireTool("parted"));
    std::string img = prepare(chs(40, 16, 63, 512), pcatStart(), PCAT_KEYS);
    std::vector<uint8_t> before = readFileBytes(img);
    EXPECT_EQ(initialiseVolume(0), RESULT_OK);
    std::vector<uint8_t> disk = readFileBytes(img);
    // The MBR is checked piece by piece: boot program 0 to 439 kept, signature 440 to 443 zeroed,
    // 444 and 445 kept, table 446 to 509 emptied, then the mark.
    EXPECT_EQ(slice(disk, 0, 440), slice(before, 0, 440));
    expectZero(disk, 440, 444);
    EXPECT_EQ(slice(disk, 444, 2), slice(before, 444, 2));
    expectZero(disk, 0x1BE, 0x1FE);
    EXPECT_EQ(disk[510], 0x55);
    EXPECT_EQ(disk[511], 0xAA);
    EXPECT_EQ(slice(disk, 512, 8192), slice(before, 512, 8192));
    EXPECT_TRUE(onScreen(u8"をPC/AT FDISK形式で初期化します."));
    // Masking with both bits and comparing with KIND_MBR alone also proves that the PC-98 bit is
    // not set.
    EXPECT_EQ(driveTable[0].layoutKind & (KIND_MBR | KIND_PC98), KIND_MBR);

    int status;
    std::string dump = tool("sfdisk -d '" + img + "'", status);
    EXPECT_EQ(status, 0) << dump;
    EXPECT_NE(dump.find("label: dos"), std::string::npos) << dump;
    // sfdisk writes a start= field for each partition in its dump, so its absence means an empty
    // table.
    EXPECT_EQ(dump.find("start="), std::string::npos) << dump;
    std::string out = tool("parted -s '" + img + "' print", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Partition Table: msdos"), std::string::npos) << out;
    EXPECT_EQ(out.find("\n 1 "), std::string::npos) << out;
}

// What made the disk another layout in sectors 0 and 1 (a PC-98 IPL and
// table, a GPT header) would make it that layout again, with its old
// partitions.
TEST_F(VolumeInitTest, PcatFormLeavesNoFormerLayoutBehind) {
    ASSERT_NO_FATAL_FAILURE(requireTool("parted"));
    DiskStart gpt = pcatStart();
    std::fill(gpt.begin() + 0x1BE, gpt.begin() + 0x1FE, 0);
    // The protective entry of a GPT disk. It covers everything after the MBR: 100 × 4 × 32 = 12800
    // sectors, less one, is 12799.
    putMbrEntry(gpt, 0, 0x00, 0xEE, 1, 12799);
    putText(gpt, 512, "EFI PART");
    struct Case {
        const char* name;
        DiskStart start;
        bool bootProgramKept;
    } cases[] = {{"PC-98", pc98Start(), false}, {"GPT", gpt, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string img = prepare(chs(100, 4, 32, 512), c.start, PCAT_KEYS);
        std::vector<uint8_t> before = readFileBytes(img);
        EXPECT_EQ(initialiseVolume(0), RESULT_OK);
        std::vector<uint8_t> disk = readFileBytes(img);
        // The boot program of an MBR survives the change of form, but a PC-98 IPL in the same
        // place has to go, or the disk would still look like PC-98.
        if (c.bootProgramKept) {
            EXPECT_EQ(slice(disk, 0, 440), slice(before, 0, 440));
        } else {
            expectZero(disk, 0, 440);
        }
        expectZero(disk, 0x1BE, 0x1FE);
        EXPECT_EQ(disk[510], 0x55);
        EXPECT_EQ(disk[511], 0xAA);
        expectZero(disk, 512, 1024);
        EXPECT_EQ(slice(disk, 1024, 3072), slice(before, 1024, 3072));
        EXPECT_EQ(driveTable[0].layoutKind & (KIND_MBR | KIND_PC98), KIND_MBR);
        EXPECT_NE(driveTable[0].layoutKind & 0xF000, 0x1000);  // not a GPT kind
        // Chooses the drive again, so the count of 0 comes from reading the new table back from
        // the disk.
        choose();
        EXPECT_EQ(driveTable[0].partitionCount, 0);

        int status;
        std::string out = tool("parted -s '" + img + "' print", status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("Partition Table: msdos"), std::string::npos) << out;
    }
}

// The user asked to throw everything away: a start that could not be read
// when the drive was chosen gets the empty form written over zeros.
TEST_F(VolumeInitTest, UnreadStartDoesNotBlockTheEmptyForm) {
    // What sector 0 should hold before its partition table: zeros where it could not be read, the
    // program's own IPL for the PC-98 form, or the old boot program where the MBR itself was read.
    enum Sector0 { ZEROS, IPL_TEMPLATE, KEPT };
    struct Case {
        const char* name;
        DiskStart start;
        std::string keys;
        uint32_t failedSector;
        uint16_t failedBytes;
        Sector0 sector0;
    } cases[] = {
        // The table reader's 512-byte read of sector 0 fails.
        {"PC/AT", pcatStart(), PCAT_KEYS, 0, 512, ZEROS},
        {"PC-98", pc98Start(), PC98_KEYS, 0, 512, IPL_TEMPLATE},
        // Only the read of the sectors after the MBR fails: sector 1 is
        // written as zeros, not left out.
        {"PC/AT, sectors after the MBR", pcatStart(), PCAT_KEYS, 3, 4096, KEPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These are the steps of prepare() written out, because the fault has to be added between
        // the scan, which must still find the drive, and choose(), which must run into it.
        boot(machine::MachineConfig(), c.keys);
        m->openTrace(traceFile);
        std::string img = attach(0x80, machine::ImageFormat::Raw, chs(40, 16, 63, 512), c.start);
        std::vector<uint8_t> before = readFileBytes(img);
        startProgram(0x80);
        driveCount = scanDrives();
        refreshDriveLines();
        addFault(0x80, machine::DiskFault::READ, c.failedSector, 0xB0, c.failedBytes);
        choose();
        // Makes sure the command starts from a start area that was not fully read; otherwise the
        // checks below would say nothing about that state.
        ASSERT_TRUE(startAreaUnread == 1 || mbrFollowingSectorsLoaded == 0);
        EXPECT_EQ(initialiseVolume(0), RESULT_OK);
        std::vector<uint8_t> disk = readFileBytes(img);
        switch (c.sector0) {
        case ZEROS: expectZero(disk, 0, 0x1BE); break;
        case IPL_TEMPLATE: EXPECT_EQ(std::memcmp(disk.data(), iplTemplate(), IPL_IMAGE_BYTES), 0); break;
        // Only the first 440 bytes are compared, as the disk signature after them is rewritten by
        // the command.
        case KEPT: EXPECT_EQ(slice(disk, 0, 440), slice(before, 0, 440)); break;
        }
        expectZero(disk, 0x1BE, 0x1FE);
        EXPECT_EQ(disk[510], 0x55);
        EXPECT_EQ(disk[511], 0xAA);
        expectZero(disk, 512, 1024);
        EXPECT_FALSE(onScreen(u8"書き込みを中止しました"));
    }
}

TEST_F(VolumeInitTest, PcatFormIsRefusedOn256ByteSectorsBeforeTheQuestion) {
    // The keys pick the PC/AT form and hold no answer to a question, since the refusal has to come
    // before one is asked.
    std::string img = prepare(chs(40, 8, 17, 256), pc98Start(256), "LEFT ENTER");
    std::vector<uint8_t> before = readFileBytes(img);
    DriveRecord drive = driveTable[0];
    EXPECT_EQ(initialiseVolume(0), RESULT_NOTHING_TO_DO);
    EXPECT_EQ(readFileBytes(img), before);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(std::memcmp(&drive, &driveTable[0], sizeof drive), 0);
    EXPECT_TRUE(onScreen(u8"セクタ長256バイトのディスクドライブは PC/AT FDISK形式でフォーマットできません."));
    EXPECT_FALSE(onScreen(u8"(y/n)"));
    // Row 24 is the bottom one of the 25, and all 80 columns of it must have the attribute, not
    // just those with text.
    for (int c = 0; c < 80; ++c) EXPECT_EQ(attr(c, 24), 0xC5) << c;
    EXPECT_FALSE(traceLines("beeper on").empty());
}

TEST_F(VolumeInitTest, AnythingButYesChangesNothing) {
    struct Case {
        const char* keys;
        // Whether the keys get as far as the question. The first three cases do and answer it with
        // n, ESC or a space; the last two leave at the form bar.
        bool asked;
    } cases[] = {{"ENTER \"n\"", true}, {"LEFT ENTER ESC", true}, {"RIGHT ENTER \" \"", true},
                 {"ESC", false}, {"RIGHT RIGHT ENTER", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string img = prepare(chs(40, 8, 17, 512), pc98Start(), c.keys);
        std::vector<uint8_t> before = readFileBytes(img);
        DriveRecord drive = driveTable[0];
        // Copies of the partition table and start area, taken before the command, since cancelling
        // must leave the program's memory as it was, not just the disk.
        PartitionRecord records[MAX_PARTITIONS];
        std::memcpy(records, partitionTable, sizeof records);
        std::vector<uint8_t> area(startArea, startArea + START_AREA_BYTES);
        EXPECT_EQ(initialiseVolume(0), RESULT_CANCELLED);
        EXPECT_EQ(readFileBytes(img), before);
        EXPECT_TRUE(writes().empty());
        EXPECT_EQ(std::memcmp(&drive, &driveTable[0], sizeof drive), 0);
        EXPECT_EQ(std::memcmp(records, partitionTable, sizeof records), 0);
        EXPECT_EQ(std::vector<uint8_t>(startArea, startArea + START_AREA_BYTES), area);
        EXPECT_EQ(sectorRewriteFlag, 0);
        EXPECT_EQ(signatureWriteFlag, 0);
        EXPECT_EQ(onScreen(u8"本当によろしいですか？(y/n)"), c.asked);
    }
}

TEST_F(VolumeInitTest, RescanRebuildsTheDriveTableAndLines) {
    boot(machine::MachineConfig(), UNUSED_KEYS);
    m->openTrace(traceFile);
    attach(0x80, machine::ImageFormat::Raw, chs(40, 8, 17, 512), pc98Start());
    attach(0x81, machine::ImageFormat::Raw, chs(50, 8, 17, 512), pcatStart());
    startProgram(0x80);
    driveCount = scanDrives();
    refreshDriveLines();
    // Has to stop the test on failure, because driveLines[1] is used next.
    ASSERT_EQ(driveCount, 2);
    std::string second = driveLines[1];
    choose();
    // The first disk is gone by the time the drives are scanned again.
    addFault(0x80, machine::DiskFault::SENSE, 0, 0x60);
    EXPECT_EQ(initialiseVolume(0), RESULT_OK);
    EXPECT_EQ(driveCount, 1);
    // With the first drive gone, 81h moves from slot 1 to slot 0. Its line must match the old one
    // exactly, so the text may not depend on the slot.
    EXPECT_EQ(driveTable[0].daua, 0x81);
    EXPECT_EQ(std::string(driveLines[0]), second);
}

TEST_F(VolumeInitTest, RescanFindingNoDriveEndsWithStatus255) {
    std::string img = prepare(chs(40, 8, 17, 512), pc98Start(), UNUSED_KEYS);
    addFault(0x80, machine::DiskFault::SENSE, 0, 0x60);
    EXPECT_EQ(exitStatusOf([] { initialiseVolume(0); }), 255);
    // The image is already cleared although the program ended, so the write comes before the
    // rescan.
    expectZero(readFileBytes(img), 0, START_AREA_BYTES);
}

TEST_F(VolumeInitTest, DiscardLayoutForgetsTheDriveInMemoryOnly) {
    std::string img = prepare(chs(40, 8, 17, 512), pc98Start(), "\"y\"");
    std::vector<uint8_t> before = readFileBytes(img);
    ASSERT_EQ(driveTable[0].partitionCount, 2);
    // A marker in the first record beyond the two in use: it shows that clearing stops at
    // partitionCount rather than running through the whole table.
    partitionTable[2].startSector = 99;  // past partitionCount: not touched
    EXPECT_EQ(discardLayout(0), RESULT_OK);
    for (int i = 0; i < 2; ++i) {
        const PartitionRecord& r = partitionTable[i];
        // The three values ORed together are 0 only if each of them is 0.
        EXPECT_EQ(r.startSector | r.sectorCount | r.endSector, 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.name), 16), std::string(16, '\0'));
        // pc98Start() gave both partitions nonzero ids, so a record wiped as a whole would fail
        // here.
        EXPECT_NE(r.systemId, 0);  // the rest of the record stays
    }
    EXPECT_EQ(partitionTable[2].startSector, 99u);
    const DriveRecord& d = driveTable[0];
    EXPECT_EQ(d.partitionCount | d.layoutKind | d.maxEntries, 0);
    EXPECT_EQ(d.diskSignature, 0u);
    EXPECT_EQ(readFileBytes(img), before);
    EXPECT_TRUE(onScreen(u8"ディスクドライブの先頭をクリアします."));
}
