// The drive scan and the drive lines, on attached images: scan order,
// table capacity, every column and special case of the lines.
#include "kukaku/scan/drive_list.h"

#include <cstring>

#include "disk_images.h"
#include "kukaku/base/options.h"
#include "kukaku/control/startup.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_discovery.h"
#include "kukaku/scan/drive_scan.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/disk/drive_discovery.h"
#include "kukaku/layout/layout_probe.h"

using machine::ImageFormat;

namespace {
DiskStart pc98Disk(uint32_t sectorSize, int dosPartitions, uint32_t signature) {
    DiskStart d;
    putPc98Ipl(d);
    for (int i = 0; i < dosPartitions; ++i)
        putPc98Entry(d, sectorSize, i, 0xA0, 0xA1, uint16_t(1 + 10 * i), uint16_t(10 + 10 * i));
    if (signature) {
        putLe32(d, 0x2000, signature);
        putBytes(d, 0x21FE, {0x55, 0xAA});
    }
    return d;
}
}  // namespace

class DriveListTest : public DiskTest {
protected:
    std::string line(int i) { return driveLines[i]; }
};

TEST_F(DriveListTest, TheScanFillsTheTableInProbeOrderAndTheLinesShowEveryColumn) {
    // Attached out of order; the scan goes 80h-83h, then A0h-A7h.
    DiskStart gpt;
    putBytes(gpt, 0x1BE, {0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00,
                          0xFF, 0xFF, 0xFF, 0xFF});
    putBootMark(gpt);
    putLe32(gpt, 0x1B8, 0xDEADBEEF);
    putText(gpt, 512, "EFI PART");
    DiskStart pcat;
    putMbrEntry(pcat, 0, 0x80, 0x06, 63, 10000);
    putBytes(pcat, 0, {0xFA, 0x33, 0xC0, 0x8E});
    putLe32(pcat, 0x1B8, SIGNATURE_UNSIGNED);
    DiskStart rdsk;
    putText(rdsk, 8, "x");
    putText(rdsk, 1024, "RDSK");

    attach(0xA3, ImageFormat::Nhd, chs(1000, 16, 63, 512), gpt);
    attach(0x81, ImageFormat::Thd, chs(615, 8, 33, 256), pc98Disk(256, 1, 0x77777777));
    attach(0x80, ImageFormat::Hdi, chs(615, 8, 17, 512), pc98Disk(512, 5, 0x12345678));
    attach(0xA5, ImageFormat::Raw, chs(10, 8, 17, 512));
    attach(0xA0, ImageFormat::Hdi, chs(300, 8, 17, 512), pcat);
    attach(0xA6, ImageFormat::Hdi, chs(20, 8, 17, 512), rdsk);
    attach(0x82, ImageFormat::Hdi, chs(615, 8, 17, 512), pc98Disk(512, 1, 0));
    startProgram(0x80);
    // MS-DOS letters on the PC/AT disk as well: its line still shows none.
    std::vector<uint8_t> letters = {0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0xA0, 0x82};
    m->setDosDrives(letters);
    loadDosDriveMap();

    ASSERT_EQ(scanAndReport(), 0);
    ASSERT_EQ(driveCount, 7);
    const uint16_t order[] = {0x80, 0x81, 0x82, 0xA0, 0xA3, 0xA5, 0xA6};
    const uint16_t maxEntries[] = {16, 8, 16, 4, 0, 0, 0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(driveTable[i].daua, order[i]);
        EXPECT_EQ(driveTable[i].maxEntries, maxEntries[i]) << i;
    }
    EXPECT_EQ(driveTable[0].totalSectors, 83640u);
    EXPECT_EQ(driveTable[1].layoutKind, KIND_PC98);
    EXPECT_EQ(driveTable[4].layoutKind, KIND_GPT);

    const char* expected[] = {
        // boot disk; five DOS drives, four shown; 615 x 8 x 17 sectors is 40 MB
        "*内蔵固定1台目 [80]      40MB  A:B:C:D:  PC98 12345678   615/  8/ 17, 512",
        // 256-byte sectors: the signature is never valid
        " 内蔵固定2台目 [81]      39MB  F:        PC98 署名無効   615/  8/ 33, 256",
        " 内蔵固定3台目 [82]      40MB  H:        PC98    ---     615/  8/ 17, 512",
        " SCSI固定 ID=０[A0]      19MB    ---     MS95 (未署名)   300/  8/ 17, 512",
        " SCSI固定 ID=３[A3]     492MB    ---     GPT  DEADBEEF  1000/ 16/ 63, 512",
        " SCSI固定 ID=５[A5]       0MB  00000000  消去 Unformat    10/  8/ 17, 512",
        " SCSI固定 ID=６[A6]       1MB    ---     0048    ---      20/  8/ 17, 512",
    };
    for (int i = 0; i < 7; ++i) EXPECT_EQ(line(i), expected[i]) << i;
    EXPECT_NE(row(0).find(u8"DISK BIOS で認識されている接続ドライブ数は以下の 7 台です."), std::string::npos)
        << row(0);
    // One sense and two reads per drive, nothing else.
    std::vector<std::string> calls = traceLines();
    EXPECT_EQ(calls.size(), 21u);
    for (const std::string& c : calls) EXPECT_EQ(c.find("status=00"), c.find("status=")) << c;
}

TEST_F(DriveListTest, BothFamilyBitsCountAsPc98AndLargeSectorsShowTheTrueCapacity) {
    // The NEC boot menu behind another IPL: kind 8001h, a PC-98 disk in
    // every respect (16 entries, its letters, the signature sector).
    DiskStart nec = pc98Disk(512, 2, 0x0BADF00D);
    putText(nec, 1024 + 80, "NEC ");
    // A 640 MB magneto-optical disk of 2048-byte sectors with an MBR.
    DiskStart mo;
    putBytes(mo, 0, {0xFA, 0x33, 0xC0, 0x8E});
    putMbrEntry(mo, 0, 0x80, 0x06, 32, 300000);
    putLe32(mo, 0x1B8, 0x00640640);
    attach(0x80, ImageFormat::Hdi, chs(615, 8, 17, 512), nec);
    attach(0xA2, ImageFormat::Nhd, chs(1280, 8, 32, 2048), mo);
    startProgram(0x80);
    ASSERT_EQ(scanAndReport(), 0);
    ASSERT_EQ(driveCount, 2);
    EXPECT_EQ(driveTable[0].layoutKind, 0x8001);
    EXPECT_EQ(driveTable[0].maxEntries, 16);
    EXPECT_EQ(driveTable[1].maxEntries, 4);
    EXPECT_EQ(line(0), "*内蔵固定1台目 [80]      40MB  A:B:      NEC+ 0BADF00D   615/  8/ 17, 512");
    EXPECT_EQ(line(1), " SCSI固定 ID=２[A2]     640MB    ---     MS95 00640640  1280/  8/ 32,2048");
}

TEST_F(DriveListTest, WithoutTheDosMapNoLettersAreShown) {
    machine::MachineConfig c;
    c.dosDriveMapPresent = false;
    boot(c);
    attach(0x80, ImageFormat::Hdi, chs(615, 8, 17, 512), pc98Disk(512, 2, 0));
    startProgram(0xA0);  // booted elsewhere: no "*"
    ASSERT_EQ(dosDriveMapMissing, 0xFF);
    ASSERT_EQ(scanAndReport(), 0);
    EXPECT_EQ(line(0), " 内蔵固定1台目 [80]      40MB            PC98    ---     615/  8/ 17, 512");
    EXPECT_STREQ(driveLettersOf(0x80), "        ");
}

TEST_F(DriveListTest, TheProgressLineOfTheLastDauaStaysForTheNextOutput) {
    startProgram(0x80);
    EXPECT_EQ(scanDrives(), 0);
    EXPECT_EQ(row(0), "Scanning #[11]  device=A7 ...");
    EXPECT_EQ(m->console().column(), 0);  // carriage return, no line feed
    EXPECT_EQ(cursorRowNow(), 0);
    EXPECT_EQ(scanAndReport(), -6);
    EXPECT_EQ(row(0), u8"ディスクドライブは１台も接続されていません");
    EXPECT_TRUE(traceLines().empty());  // no unit answered, none was asked
}

TEST_F(DriveListTest, DeviceNames) {
    EXPECT_STREQ(deviceNameOf(0x83), " 内蔵固定4台目 ");
    EXPECT_STREQ(deviceNameOf(0xA7), " SCSI固定 ID=７");
    EXPECT_STREQ(deviceNameOf(0x84), " 不明なドライブ");
    for (uint16_t d : {0x80, 0x83, 0xA0, 0xA7, 0x00}) EXPECT_EQ(std::strlen(deviceNameOf(d)), 15u);
}
