// Writing boot code on attached disk images: the PC-98 IPL sector and boot
// menu (with and without IPLware), the PC/AT boot program in the MBR image
// and what the table write that follows puts on the disk.
#include <gtest/gtest.h>

#include "bootarea/boot_code_area.h"
#include "kukaku/base/result_codes.h"
#include "kukaku/layout/byte_order.h"
#include "kukaku/ops/boot_code_writer.h"
#include "kukaku/ops/pcat_boot_program.h"
#include "table_disk_test.h"

namespace {
using Bytes = std::vector<uint8_t>;

const std::string MBR_UPDATED = u8"MBRを更新しました.";
const std::string MENU_WRITTEN = u8"固定ディスク起動メニュー（ﾌﾞｰﾄｾﾚｸﾀ）を書き込みました.";
const std::string TABLE_WRITTEN = u8"ディスクドライブに変更を書き込みました.";
const std::string KEEP_IPLWARE =
    u8"IPLwareを検出しました. アプリケーションも存在するのでIPLwareを保持します.";
const std::string REPLACE_IPLWARE =
    u8"IPLwareを検出しましたが, アプリケーションがないので, 起動メニューは更新します.";

void place(Bytes& disk, size_t offset, const uint8_t* bytes, size_t count) {
    std::memcpy(disk.data() + offset, bytes, count);
}

// The PC/AT boot program as it must stand in sector 0.
Bytes unmaskedProgram() {
    Bytes b(pcatBootProgramMasked, pcatBootProgramMasked + PCAT_BOOT_PROGRAM_BYTES);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(b[i] ^ ((i & 1) ? BOOT_CODE_MASK >> 8 : BOOT_CODE_MASK & 0xFF));
    return b;
}
}  // namespace

// The boot-code area holds a pattern of the test's own while a test runs.
class BootCodeWriterTest : public TableDiskTest {
protected:
    void SetUp() override {
        TableDiskTest::SetUp();
        std::memcpy(shipped, bootCodeArea, BOOT_CODE_AREA_BYTES);
        for (size_t i = 0; i < BOOT_CODE_AREA_BYTES; ++i) bootCodeArea[i] = uint8_t(0xA7 ^ (i * 29 + (i >> 7)));
        iplwareCheckFlag = 1;
    }
    void TearDown() override {
        std::memcpy(bootCodeArea, shipped, BOOT_CODE_AREA_BYTES);
        iplwareCheckFlag = 1;
        TableDiskTest::TearDown();
    }
    // A PC-98 disk with a pattern over its first 12 KiB and an empty table.
    std::string pc98Disk(uint32_t len, uint16_t kind = KIND_PC98) {
        std::string img = addDisk(0, 0x80, 40, 8, 17, len, kind);
        putPattern(img, 0, 12288, 0x31);
        Bytes table(len, 0);
        putBytes(img, len, table.data(), len);
        return img;
    }
    // What the IPL writing leaves in sector 0 on a PC-98 disk.
    static void expectIplSector(Bytes& disk, uint32_t len) {
        place(disk, 0, iplTemplate(), IPL_IMAGE_BYTES);
        if (len != 256) std::memset(disk.data() + 256, 0, 256);
        disk[len - 2] = 0x55;
        disk[len - 1] = 0xAA;
    }
    static void expectSame(const Bytes& after, const Bytes& expected, const std::string& what) {
        ASSERT_EQ(after.size(), expected.size()) << what;
        for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], expected[i]) << what << " byte " << i;
    }
    std::string screenRows() {
        std::string all;
        for (int r = 0; r < 25; ++r) all += machine::rowText(m->console(), r) + "\n";
        return all;
    }
    uint8_t shipped[BOOT_CODE_AREA_BYTES];
};

TEST_F(BootCodeWriterTest, Pc98IplSectorAndBootMenuBySectorSize) {
    // The boot menu begins at byte 1024 (sector 2, or 4 with 256-byte
    // sectors); its last 512 bytes, the signature sector on 512-byte
    // sectors, and everything else stay as they were.  8001h is PC-98.
    struct Case {
        uint32_t len;
        uint16_t kind;
    } cases[] = {{512, KIND_PC98}, {256, KIND_PC98}, {512, KIND_PC98 | KIND_MBR}};
    for (const Case& c : cases) {
        std::string what = std::to_string(c.len) + "/" + std::to_string(c.kind);
        reboot("");
        std::string img = pc98Disk(c.len, c.kind);
        ASSERT_EQ(readPartitionTable(0), 0);
        Bytes expected = wholeFile(img);
        ASSERT_EQ(writeIplAndBootMenu(0), RESULT_OK) << what;
        EXPECT_EQ(writePartitionTable(0), RESULT_OK) << what;
        expectIplSector(expected, c.len);
        place(expected, 1024, bootMenuImage(), BOOT_MENU_CODE_BYTES);
        expectSame(wholeFile(img), expected, what);
        for (const std::string& line : {MBR_UPDATED, MENU_WRITTEN, TABLE_WRITTEN})
            EXPECT_TRUE(onScreen(line)) << what << ": " << line;
    }
}

TEST_F(BootCodeWriterTest, IplwareStaysOnlyWhenItHoldsAnApplication) {
    struct Case {
        size_t markOffset;
        bool application;
    } cases[] = {{6403, true}, {6402, true}, {6403, false}};
    for (const Case& c : cases) {
        std::string what = std::to_string(c.markOffset) + (c.application ? " with" : " without");
        reboot("");
        std::string img = pc98Disk(512);
        putBytes(img, 1024 + c.markOffset, "IPLWARE", 7);
        Bytes application(8, 0);
        if (c.application) application[7] = 1;
        putBytes(img, 1024 + 6912, application.data(), 8);
        readPartitionTable(0);
        Bytes expected = wholeFile(img);
        ASSERT_EQ(writeIplAndBootMenu(0), RESULT_OK) << what;
        expectIplSector(expected, 512);
        if (c.application) {
            // Its first 3 bytes and everything from offset 6400 on stay.
            place(expected, 1027, bootMenuImage() + 3, 6397);
        } else {
            place(expected, 1024, bootMenuImage(), BOOT_MENU_CODE_BYTES);
        }
        expectSame(wholeFile(img), expected, what);
        EXPECT_EQ(onScreen(KEEP_IPLWARE), c.application) << what;
        EXPECT_EQ(onScreen(REPLACE_IPLWARE), !c.application) << what;
        EXPECT_TRUE(onScreen(MENU_WRITTEN)) << what;
    }
}

TEST_F(BootCodeWriterTest, WithoutTheIplwareCheckTheStartAreaFillsTheRest) {
    std::string img = pc98Disk(512);
    putBytes(img, 1024 + 6403, "IPLWARE", 7);
    putBytes(img, 1024 + 6912, "APPL", 4);
    for (size_t i = START_BOOT_MENU; i < START_AREA_BYTES; ++i) startArea[i] = uint8_t(i * 3);
    Bytes expected = wholeFile(img);
    iplwareCheckFlag = 0;
    ASSERT_EQ(writeIplAndBootMenu(0), RESULT_OK);
    expectIplSector(expected, 512);
    place(expected, 1024, bootMenuImage(), BOOT_MENU_CODE_BYTES);
    place(expected, 1024 + 7168, startArea + 1024 + 7168, 512);
    expectSame(wholeFile(img), expected, "no check");
    EXPECT_TRUE(traceLines("disk read").empty());
    EXPECT_FALSE(onScreen(u8"IPLware"));
}

TEST_F(BootCodeWriterTest, UnreadableOldBootMenuIsLeftOnTheDisk) {
    // Its kept bytes are unknown, so the menu is not written at all; the
    // IPL sector is, and the command goes on to the table write.
    std::string img = pc98Disk(512);
    readPartitionTable(0);
    Bytes startBefore(startArea, startArea + START_AREA_BYTES);
    Bytes expected = wholeFile(img);
    failOn(machine::DiskFault::READ, 5, machine::DISK_STATUS_DATA_ERROR);
    ASSERT_EQ(writeIplAndBootMenu(0), RESULT_OK);
    expectIplSector(expected, 512);
    expectSame(wholeFile(img), expected, "read failure");
    EXPECT_TRUE(onScreen("DISK I/O ERROR OCCURRED"));
    EXPECT_TRUE(onScreen(u8"起動メニュー領域読込みでエラーが発生しました. 起動メニューは書き込みません."));
    EXPECT_FALSE(onScreen(MENU_WRITTEN));
    // The start area past sector 0 still holds the disk's bytes.
    EXPECT_TRUE(std::equal(startArea + 512, startArea + START_AREA_BYTES, startBefore.begin() + 512));
    EXPECT_EQ(writePartitionTable(0), RESULT_OK);
    expectSame(wholeFile(img), expected, "after the table write");
}

TEST_F(BootCodeWriterTest, WriteFailuresAreReportedAndTheOtherPartIsWritten) {
    struct Case {
        uint32_t sector;
        std::string message;
        bool iplWritten, menuWritten;
    } cases[] = {
        {0, u8"MBR書込みでエラーが発生しました.", false, true},
        {4, u8"起動メニュー書込みでエラーが発生しました.", true, false},
    };
    for (const Case& c : cases) {
        reboot("");
        std::string img = pc98Disk(512);
        readPartitionTable(0);
        Bytes before = wholeFile(img);
        failOn(machine::DiskFault::WRITE, c.sector, machine::DISK_STATUS_WRITE_PROTECT);
        ASSERT_EQ(writeIplAndBootMenu(0), RESULT_OK) << c.sector;
        Bytes after = wholeFile(img);
        EXPECT_TRUE(onScreen(c.message)) << c.sector;
        EXPECT_EQ(onScreen(MBR_UPDATED), c.iplWritten) << c.sector;
        EXPECT_EQ(onScreen(MENU_WRITTEN), c.menuWritten) << c.sector;
        EXPECT_EQ(std::memcmp(after.data(), iplTemplate(), 256) == 0, c.iplWritten) << c.sector;
        EXPECT_EQ(std::memcmp(after.data() + 1024, bootMenuImage(), 7168) == 0, c.menuWritten) << c.sector;
    }
}

TEST_F(BootCodeWriterTest, LayoutsOfNeitherFormAreRefusedSilently) {
    for (uint16_t kind : {uint16_t(KIND_GPT), uint16_t(KIND_SUPERFLOPPY)}) {
        reboot("");
        m->openTrace(traceFile);
        std::string img = pc98Disk(512, kind);
        Bytes before = wholeFile(img);
        std::string screen = screenRows();
        size_t transfers = traceLines("disk").size();
        EXPECT_EQ(writeIplAndBootMenu(0), RESULT_NOTHING_TO_DO) << kind;
        EXPECT_EQ(wholeFile(img), before) << kind;
        EXPECT_EQ(traceLines("disk").size(), transfers) << kind;
        EXPECT_EQ(screenRows(), screen) << kind;
    }
}

// The entries as another tool left them: addresses of its own or none, a
// boot byte our writer never makes, an identifier the writer would turn
// into its CHS form.  They stay byte for byte, except the marks our boot
// program would follow into something it cannot boot.
TEST_F(BootCodeWriterTest, PcatFormBuildsTheMbrThatTheTableWriteCompletes) {
    std::string img = addDisk(0, 0x80, 20, 16, 63, 512, KIND_MBR);
    putPattern(img, 0, 12288, 0x52);
    Bytes entries(64, 0);
    // Slot 0: an extended partition marked 80h, in front of the others.
    entries[0] = 0x80;
    entries[4] = 0x05;
    store32(&entries[8], 12096);
    store32(&entries[12], 4032);
    // Slot 1: no partition (no length), marked 80h, with stray bytes.
    entries[16] = 0x80;
    entries[16 + 4] = 0x06;
    store32(&entries[16 + 8], 63);
    // Slot 2: the active FAT16, without addresses.
    entries[32] = 0x80;
    entries[32 + 4] = 0x0E;
    store32(&entries[32 + 8], 63);
    store32(&entries[32 + 12], 1008);
    // Slot 3: boot byte 01h, addresses of another geometry, FAT32 (LBA).
    entries[48] = 0x01;
    entries[48 + 1] = 0x11;
    entries[48 + 2] = 0x22;
    entries[48 + 4] = 0x0C;
    store32(&entries[48 + 8], 2016);
    store32(&entries[48 + 12], 4032);
    putBytes(img, 0x1BE, entries.data(), entries.size());
    ASSERT_EQ(readPartitionTable(0), 3);
    driveTable[0].partitionCount = 3;
    driveTable[0].diskSignature = 0x12345678;
    Bytes before = wholeFile(img);
    Bytes kept = entries;
    kept[0] = kept[16] = 0;  // the marks that are dropped

    ASSERT_EQ(writeIplAndBootMenu(0), RESULT_OK);
    EXPECT_TRUE(onScreen(u8"PC/ATのIPLコードを書き入れます."));
    EXPECT_TRUE(traceLines("disk write").empty());  // nothing written yet
    Bytes image(startArea, startArea + 7680);
    Bytes program = unmaskedProgram();
    EXPECT_EQ(program[0], 0xFA);  // cli: the program itself, not its masked form
    EXPECT_TRUE(std::equal(program.begin(), program.end(), image.begin()));
    EXPECT_EQ(load32(&image[440]), 0x12345678u);
    EXPECT_EQ(image[444], 0);
    EXPECT_EQ(image[445], 0);
    EXPECT_TRUE(std::equal(kept.begin() + 16, kept.begin() + 32, image.begin() + 446 + 16));
    EXPECT_EQ(image[510], 0x55);
    EXPECT_EQ(image[511], 0xAA);
    for (size_t i = 512; i < 7680; ++i) ASSERT_EQ(image[i], 0) << i;

    ASSERT_EQ(writePartitionTable(0), RESULT_OK);
    Bytes expected = before;
    place(expected, 0, program.data(), program.size());
    store32(&expected[440], 0x12345678);
    expected[444] = expected[445] = 0;
    place(expected, 446, kept.data(), kept.size());
    expected[510] = 0x55;
    expected[511] = 0xAA;
    std::memset(expected.data() + 512, 0, 512);  // sector 1 zeroed
    expectSame(wholeFile(img), expected, "pc/at");
    EXPECT_EQ(partitionTable[0].systemId, 0x0E);  // the list shows what the disk holds
    EXPECT_TRUE(onScreen(TABLE_WRITTEN));
}

TEST_F(BootCodeWriterTest, LongSectorsKeepTheRestOfSectorZero) {
    // PC/AT: the table write puts only the 512-byte MBR over sector 0.
    // PC-98: the IPL sector is the 512-byte image, then zeros (1024-byte
    // sectors) or the rest of the sector as it was, with 55 AA at its end;
    // the menu is at sector 2.
    for (uint32_t len : {1024u, 2048u, 4096u}) {
        for (uint16_t kind : {uint16_t(KIND_MBR), uint16_t(KIND_PC98)}) {
            std::string what = std::to_string(len) + "/" + std::to_string(kind);
            reboot("");
            std::string img = addDisk(0, 0x80, 40, 4, 8, len, kind);
            putPattern(img, 0, 24 * len, uint8_t(len >> 8));
            Bytes table(512, 0);
            putBytes(img, (kind & KIND_PC98) ? len : 0x1BE, table.data(), (kind & KIND_PC98) ? 512 : 64);
            readPartitionTable(0);
            Bytes expected = wholeFile(img);
            ASSERT_EQ(writeIplAndBootMenu(0), RESULT_OK) << what;
            ASSERT_EQ(writePartitionTable(0), RESULT_OK) << what;
            if (kind & KIND_PC98) {
                expectIplSector(expected, len);
                if (len == 1024) std::memset(expected.data() + 512, 0, 510);
                place(expected, 2 * len, bootMenuImage(), BOOT_MENU_CODE_BYTES);
            } else {
                Bytes program = unmaskedProgram();
                place(expected, 0, program.data(), program.size());
                std::memset(expected.data() + 440, 0, 72);
                expected[510] = 0x55;
                expected[511] = 0xAA;
            }
            expectSame(wholeFile(img), expected, what);
        }
    }
}

TEST_F(BootCodeWriterTest, PcatFormAfterAnUnreadSectorZeroWritesNothing) {
    // The records came from a read that failed: writing the MBR would put
    // an empty table over the disk's.
    std::string img = addDisk(0, 0x80, 20, 16, 63, 512, KIND_MBR);
    putPattern(img, 0, 4096, 0x19);
    failOn(machine::DiskFault::READ, 0, machine::DISK_STATUS_DATA_ERROR);
    readPartitionTable(0);
    ASSERT_EQ(startAreaUnread, 1);
    Bytes before = wholeFile(img);
    EXPECT_EQ(writeIplAndBootMenu(0), RESULT_NOTHING_TO_DO);
    EXPECT_EQ(writePartitionTable(0), RESULT_WRITE_FAILED);
    EXPECT_EQ(wholeFile(img), before);
    EXPECT_FALSE(onScreen(u8"PC/ATのIPLコードを書き入れます."));
}
