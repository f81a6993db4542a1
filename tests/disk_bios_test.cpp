// The program's sector transfers: the sense and its equipment bits, one
// BIOS call per request, the disk error line, the copies, the clock.
#include "kukaku/disk/disk_bios.h"

#include <cstring>

#include "disk_images.h"
#include "kukaku/base/options.h"
#include "kukaku/control/startup.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_discovery.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/scan/drive_scan.h"

using machine::ImageFormat;

class DiskBiosTest : public DiskTest {};

TEST_F(DiskBiosTest, SenseTestsTheEquipmentBitsBeforeAskingTheBios) {
    attach(0x80, ImageFormat::Hdi, chs(615, 8, 17, 512));
    attach(0xA3, ImageFormat::Thd, chs(300, 8, 33, 256));
    DriveGeometry g;
    ASSERT_EQ(senseDrive(0x80, &g), 0);
    EXPECT_EQ(g.sectorLength, 512);
    EXPECT_EQ(g.sectorsPerTrack, 17);
    EXPECT_EQ(g.heads, 8);
    EXPECT_EQ(g.cylinders, 615);
    ASSERT_EQ(senseDrive(0xA3, &g), 0);
    EXPECT_EQ(g.sectorLength, 256);
    EXPECT_EQ(g.cylinders, 300);
    // Absent units are never asked: 81h, and 84h even with bit 4 of 055Dh
    // set (only the low four bits count), and A4h.
    m->memory().setByte(0x055D, 0xF1);
    EXPECT_EQ(senseDrive(0x81, &g), -1);
    EXPECT_EQ(senseDrive(0x84, &g), -1);
    EXPECT_EQ(senseDrive(0xA4, &g), -1);
    // A unit marked present but not answering the sense.
    m->memory().setByte(0x055D, 0x03);
    EXPECT_EQ(senseDrive(0x81, &g), -1);
    EXPECT_EQ(traceLines(), (std::vector<std::string>{
                                "disk sense daua=80 status=00 geometry=615/8/17/512",
                                "disk sense daua=A3 status=00 geometry=300/8/33/256",
                                "disk sense daua=81 status=60"}));
}

TEST_F(DiskBiosTest, ADriveSensedWithAnUnusableSectorLengthIsNotEntered) {
    // A PC-98 disk beside it: its table writer would work with a sector
    // length of 0, so it must never reach the drive table.
    DiskStart ipl;
    putPc98Ipl(ipl);
    for (uint32_t bad : {0u, 128u, 300u, 8192u, 0xFFFFu}) {
        boot();
        attach(0x80, ImageFormat::Hdi, chs(100, 8, 17, 512));
        attach(0x81, ImageFormat::Hdi, chs(100, 8, 17, 512), ipl);
        m->disk(0x81)->sense.sectorSize = bad;
        startProgram(0x80);
        DriveGeometry g;
        EXPECT_EQ(senseDrive(0x81, &g), -1) << bad;
        ASSERT_EQ(scanDrives(), 1) << bad;
        EXPECT_EQ(driveTable[0].daua, 0x80) << bad;
    }
}

TEST_F(DiskBiosTest, TransfersAreOneBiosCallOfAtMost32768Bytes) {
    DiskStart start(40000, 0);
    for (size_t i = 0; i < start.size(); ++i) start[i] = uint8_t(i * 7);
    std::string path = attach(0x80, ImageFormat::Hdi, chs(100, 8, 17, 512), start);
    startProgram(0x80);
    static uint8_t buffer[MAX_TRANSFER + 2];
    EXPECT_EQ(readSectors(0x80, 1, 0, MAX_TRANSFER, buffer), 0);
    EXPECT_EQ(std::memcmp(buffer, &start[512], MAX_TRANSFER), 0);
    EXPECT_EQ(readSectors(0x80, 1, 0, MAX_TRANSFER + 1, buffer), -1);
    EXPECT_EQ(writeSectors(0x80, 1, 0, MAX_TRANSFER + 1, buffer), -1);
    EXPECT_EQ(writeSectorsAt(0x80, 0, 1, 0, 512, buffer), -1);
    EXPECT_EQ(writeSectorsAt(0x80, 9, 1, 0, 512, buffer), -1);
    // 0x80000000 x 2 + 0 would wrap round to sector 0.
    EXPECT_EQ(writeSectorsAt(0x80, 2, 0x80000000u, 0, 512, buffer), -1);
    EXPECT_EQ(writeSectorsAt(0x80, 1, 0xFFFFFFFFu, 1, 512, buffer), -1);
    std::memset(buffer, 0xA5, 1024);
    // 3 x 4 + 5 = sector 17.
    EXPECT_EQ(writeSectorsAt(0x80, 4, 3, 5, 1024, buffer), 0);
    EXPECT_EQ(readFileRange(path, 4096 + 17 * 512 - 1, 1026),
              [] {
                  std::vector<uint8_t> v(1026, 0xA5);
                  v[0] = uint8_t((17 * 512 - 1) * 7);
                  v[1025] = uint8_t((19 * 512) * 7);
                  return v;
              }());
    EXPECT_EQ(traceLines(), (std::vector<std::string>{
                                "disk read daua=80 sector=1 bytes=32768 status=00",
                                "disk write daua=80 sector=17 bytes=1024 status=00"}));
    EXPECT_EQ(row(0), "");  // refusals print nothing
}

TEST_F(DiskBiosTest, AFailedTransferPrintsOnePaintedErrorLine) {
    attach(0xA3, ImageFormat::Hdi, chs(2000, 8, 17, 512), DiskStart(), true);
    addFault(0xA3, machine::DiskFault::READ_OR_WRITE, 0x1ABCD, 0x60);
    startProgram(0xA3);
    m->console().setCursor(0, 3);
    uint8_t buffer[512];
    std::memset(buffer, 0x33, sizeof buffer);
    pc98::farFill(sectorBuffer, 0x44, 512);
    EXPECT_EQ(readSectors(0xA3, 0xABCD, 0x0001, 512, buffer), 6);
    // The destination gets the sector buffer whatever the result.
    EXPECT_EQ(buffer[0], 0x44);
    // The sector in lower-case hexadecimal without leading zeros.
    EXPECT_EQ(row(3), u8"   DISK I/O ERROR OCCURRED. DAUA=A3, SECTOR=1abcd～, ErCode=  06");
    for (int c = 0; c < 74; ++c) EXPECT_EQ(attr(c, 3), 0xC5) << c;
    EXPECT_EQ(attr(74, 3), 0xE1);
    EXPECT_EQ(cursorRowNow(), 4);
    // Write-protected: status 70h, code 7; the sector shown is the one the
    // BIOS was given.
    EXPECT_EQ(writeSectorsAt(0xA3, 2, 0x100, 0x1F, 512, buffer), 7);
    EXPECT_EQ(row(4), u8"   DISK I/O ERROR OCCURRED. DAUA=A3, SECTOR=21f～, ErCode=  07");
    reportDiskError(0, 0xA3, 0, 0);
    EXPECT_EQ(row(5), "");
    // A failure whose status has no upper bits is still a failure.
    addFault(0xA3, machine::DiskFault::READ, 7, 0x08);
    EXPECT_EQ(readSectors(0xA3, 7, 0, 512, buffer), 1);
    EXPECT_EQ(row(5), u8"   DISK I/O ERROR OCCURRED. DAUA=A3, SECTOR=7～, ErCode=  01");
    EXPECT_EQ(traceLines().size(), 3u);
}

TEST_F(DiskBiosTest, WordCopiesIgnoreAnOddLastByteAndUnmaskWithTheFixedMask) {
    startProgram(0x80);
    const uint8_t source[5] = {1, 2, 3, 4, 5};
    uint8_t out[5] = {9, 9, 9, 9, 9};
    pc98::farFill(sectorBuffer, 0, 8);
    copyToSectorBuffer(sectorBuffer, source, 5);
    copyFromSectorBuffer(out, sectorBuffer, 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{1, 2, 3, 4, 9}));
    copyFromSectorBuffer(out, sectorBuffer, 1);  // below 2: nothing
    EXPECT_EQ(out[0], 1);

    uint8_t masked[5], plain[5] = {0, 0, 0, 0, 0x77};
    for (int i = 0; i < 4; i += 2) {
        uint16_t w = uint16_t((source[i] | source[i + 1] << 8) ^ BOOT_CODE_MASK);
        masked[i] = uint8_t(w);
        masked[i + 1] = uint8_t(w >> 8);
    }
    masked[4] = 0xFF;
    copyUnmasked(plain, masked, 5);
    EXPECT_EQ(std::vector<uint8_t>(plain, plain + 5), (std::vector<uint8_t>{1, 2, 3, 4, 0x77}));
}

TEST_F(DiskBiosTest, BootDeviceAndClockSerialComeFromTheMachine) {
    machine::MachineConfig c;
    c.clock.set = true;
    c.clock.year = 1996;
    c.clock.month = 7;
    c.clock.day = 21;
    c.clock.hour = 13;
    c.clock.minute = 45;
    c.clock.second = 59;
    boot(c);
    m->setBootDevice(0xA3);
    EXPECT_EQ(bootDeviceDaua(), 0xA3);
    EXPECT_EQ(clockSerial(), 0x3B2D0D15u);  // second, minute, hour, day
}
