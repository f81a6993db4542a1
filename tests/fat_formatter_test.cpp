// The FAT16 formatter: the boot sector and layout it writes, what it leaves
// alone, the cluster-size choice that keeps every volume a sound FAT16, the
// write batching, failures, and its volumes against fsck.fat and mtools.
#include "kukaku/ops/fat_formatter.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "disk_images.h"
#include "host_tools.h"
#include "kukaku/layout/byte_order.h"
#include "kukaku/disk/layout_kinds.h"
#include "kukaku/layout/filesystem_names.h"
#include "kukaku/ops/pcat_partition_boot.h"

using machine::ImageFormat;

namespace {
// What creation hands the formatter for a partition of this size.
FatFormatParams paramsFor(uint32_t start, uint32_t count, uint16_t sectorSize, uint16_t heads,
                          uint16_t sectorsPerTrack, int clusterBytes = -1, uint16_t kind = KIND_PC98) {
    FatFormatParams p;
    p.daua = 0x80;
    p.startSector = start;
    p.sectorCount = count;
    p.reservedSectors = uint16_t(2048 / sectorSize);
    p.clusterBytes = clusterBytes >= 0
                         ? uint16_t(clusterBytes)
                         : defaultClusterSize(uint32_t((uint64_t(count) * sectorSize) >> 20));
    p.logicalSectorSize = sectorSize;
    p.physicalSectorSize = sectorSize;
    p.rootEntries = 512;
    p.heads = heads;
    p.sectorsPerTrack = sectorsPerTrack;
    p.layoutKind = kind;
    return p;
}

// The boot sector fields a test looks at.
struct Bpb {
    uint16_t bytesPerSector, reserved, rootEntries, total16, fatSectors;
    uint8_t perCluster;
    uint32_t hidden, total32;
};

Bpb bpbOf(const std::vector<uint8_t>& s) {
    Bpb b;
    b.bytesPerSector = load16(&s[11]);
    b.perCluster = s[13];
    b.reserved = load16(&s[14]);
    b.rootEntries = load16(&s[17]);
    b.total16 = load16(&s[19]);
    b.fatSectors = load16(&s[22]);
    b.hidden = load32(&s[28]);
    b.total32 = load32(&s[32]);
    return b;
}

uint64_t metadataSectors(const Bpb& b) {
    return b.reserved + 2u * b.fatSectors + (b.rootEntries * 32u + b.bytesPerSector - 1) / b.bytesPerSector;
}

bool allZero(const std::vector<uint8_t>& v, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (v[i] != 0) return false;
    return true;
}

// A machine whose MS-DOS clock stands at this date and time.
machine::MachineConfig clockAt(uint16_t year, uint8_t month, uint8_t day, uint8_t hour,
                               uint8_t minute, uint8_t second) {
    machine::MachineConfig config;
    config.clock.set = true;
    config.clock.year = year;
    config.clock.month = month;
    config.clock.day = day;
    config.clock.hour = hour;
    config.clock.minute = minute;
    config.clock.second = second;
    return config;
}

uint8_t patternByte(uint64_t offset) { return uint8_t((offset * 131) >> 3 | 1); }
}  // namespace

class FatFormatterTest : public DiskTest {
protected:
    // A raw image holding a partition of count sectors one track in, the
    // program started on it.  Returns the image's path.
    std::string disk(uint32_t count, uint16_t sectorSize, uint16_t heads, uint16_t spt,
                     const DiskStart& start = DiskStart()) {
        uint32_t perCylinder = uint32_t(heads) * spt;
        uint32_t cylinders = (spt + count + perCylinder - 1) / perCylinder;
        std::string path = attach(0x80, ImageFormat::Raw, chs(cylinders, heads, spt, sectorSize), start);
        startProgram(0x80);
        return path;
    }
    std::vector<uint8_t> partitionBytes(const std::string& path, const FatFormatParams& p,
                                        uint64_t fromSector, size_t count) {
        return readFileRange(path, (p.startSector + fromSector) * p.physicalSectorSize,
                             count * p.physicalSectorSize);
    }
    std::vector<std::string> writes() { return traceLines("disk write"); }
};

TEST_F(FatFormatterTest, WorkedSizesGetTheirClustersFatsAndTotals) {
    struct Case {
        uint32_t sectors;
        uint8_t perCluster;
        uint16_t fatSectors, total16;
    } cases[] = {
        {22528, 4, 22, 22528},   // 11 MiB, the smallest formatted
        {63488, 8, 31, 63488},   // 31 MiB: 4096-byte clusters
        {65534, 8, 32, 65534},   // the largest total that still fits offset 19
        {65535, 8, 32, 0},
        {22604, 4, 23, 22604},   // 22 sectors of FAT would hold one cluster too few
        {65536, 2, 128, 0},      // 32 MiB: 1024-byte clusters
        {204800, 4, 200, 0},     // 100 MiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sectors);
        boot();
        std::string path = disk(c.sectors, 512, 8, 17);
        FatFormatParams p = paramsFor(17, c.sectors, 512, 8, 17);
        ASSERT_EQ(formatFat16(&p), FORMAT_OK);
        Bpb b = bpbOf(partitionBytes(path, p, 0, 1));
        EXPECT_EQ(b.perCluster, c.perCluster);
        EXPECT_EQ(b.fatSectors, c.fatSectors);
        EXPECT_EQ(b.total16, c.total16);
        EXPECT_EQ(b.total32, c.sectors);
        EXPECT_EQ(b.hidden, 17u);
    }
}

TEST_F(FatFormatterTest, BootSectorBytesAndTheLayoutAroundTheOldData) {
    // A disk full of old bytes; the 11 MiB partition one track in.
    const uint32_t count = 22528, start = 17;
    DiskStart old((start + count + 200) * 512);
    for (size_t i = 0; i < old.size(); ++i) old[i] = patternByte(i);
    boot(clockAt(1997, 3, 14, 15, 9, 26));
    std::string path = disk(count, 512, 8, 17, old);
    FatFormatParams p = paramsFor(start, count, 512, 8, 17);
    ASSERT_EQ(formatFat16(&p), FORMAT_OK);

    std::vector<uint8_t> expected(512, 0);
    const uint8_t head[] = {0xEB, 0x45, 0x90, 'M', 'S', 'D', 'O', 'S', '5', '.', '0',
                            0x00, 0x02, 4, 4, 0, 2, 0x00, 0x02, 0x00, 0x58, 0xF8, 22, 0,
                            17, 0, 8, 0, 17, 0, 0, 0, 0x00, 0x58, 0, 0, 0x80, 0, 0x29,
                            14, 15, 9, 26};
    std::memcpy(expected.data(), head, sizeof head);
    std::memcpy(&expected[43], "NO NAME    ", 11);
    std::memcpy(&expected[54], "FAT16   ", 8);
    expected[71] = 0xCB;
    expected[510] = 0x55;
    expected[511] = 0xAA;
    std::vector<uint8_t> v = partitionBytes(path, p, 0, 4 + 44 + 32 + 1);
    EXPECT_EQ(std::vector<uint8_t>(v.begin(), v.begin() + 512), expected);

    // Reserved, both FATs and the root read back as zero but for the heads.
    const size_t fat1 = 4 * 512, fat2 = (4 + 22) * 512, root = (4 + 44) * 512, data = (4 + 44 + 32) * 512;
    const std::vector<uint8_t> fatHead = {0xF8, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(allZero(v, 512, fat1));
    EXPECT_EQ(std::vector<uint8_t>(v.begin() + fat1, v.begin() + fat1 + 4), fatHead);
    EXPECT_TRUE(allZero(v, fat1 + 4, fat2));
    EXPECT_EQ(std::vector<uint8_t>(v.begin() + fat2, v.begin() + fat2 + 4), fatHead);
    EXPECT_TRUE(allZero(v, fat2 + 4, data));
    (void)root;

    // Everything else on the disk is as it was.
    std::vector<uint8_t> all = readFileBytes(path);
    size_t first = start * 512, end = first + data;
    size_t changed = 0;
    for (size_t i = 0; i < old.size(); ++i)
        if ((i < first || i >= end) && all[i] != old[i]) ++changed;
    EXPECT_EQ(changed, 0u);
    EXPECT_TRUE(traceLines("disk read").empty());
}

TEST_F(FatFormatterTest, TwoFormatsDifferOnlyInTheSerialNumber) {
    const uint32_t count = 45056;  // 11 MiB of 256-byte sectors
    std::vector<uint8_t> images[2];
    const uint8_t seconds[2] = {5, 59};
    for (int run = 0; run < 2; ++run) {
        boot(clockAt(1998, 12, 31, 23, 58, seconds[run]));
        std::string path = disk(count, 256, 8, 33);
        FatFormatParams p = paramsFor(33, count, 256, 8, 33);
        ASSERT_EQ(formatFat16(&p), FORMAT_OK);
        images[run] = readFileBytes(path);
    }
    ASSERT_EQ(images[0].size(), images[1].size());
    const size_t serial = 33 * 256 + 39;
    EXPECT_EQ(load32(&images[0][serial]), 0x053A171Fu);
    EXPECT_EQ(load32(&images[1][serial]), 0x3B3A171Fu);
    images[1][serial + 3] = images[0][serial + 3];
    EXPECT_TRUE(images[0] == images[1]);
    // 256-byte sectors: the boot sector ends at 255, with no 55 AA.
    Bpb b = bpbOf(std::vector<uint8_t>(images[0].begin() + 33 * 256, images[0].end()));
    EXPECT_EQ(b.bytesPerSector, 256);
    EXPECT_EQ(b.perCluster, 8);
    EXPECT_EQ(b.reserved, 8);
    EXPECT_TRUE(allZero(images[0], 34 * 256, 41 * 256));
}

TEST_F(FatFormatterTest, AFailedTransferIsReportedAndTheRestIsStillWritten) {
    const uint32_t count = 22528, start = 17;
    DiskStart old((start + count) * 512, 0x6D);
    std::string path = disk(count, 512, 8, 17, old);
    // A sector in the middle of FAT 1.
    addFault(0x80, machine::DiskFault::WRITE, start + 4 + 10, 0x60);
    m->console().setCursor(0, 2);
    FatFormatParams p = paramsFor(start, count, 512, 8, 17);
    EXPECT_EQ(formatFat16(&p), FORMAT_IO_ERROR);

    std::vector<std::string> w = writes();
    int failed = 0;
    for (const std::string& line : w) failed += line.find("status=60") != std::string::npos;
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(row(2), u8"   DISK I/O ERROR OCCURRED. DAUA=80, SECTOR=15～, ErCode=  06");
    EXPECT_EQ(row(3), "");
    // FAT 2, its head and the root directory were written after it.
    std::vector<uint8_t> v = partitionBytes(path, p, 0, 4 + 44 + 32 + 1);
    EXPECT_EQ(v[(4 + 22) * 512], 0xF8);
    EXPECT_TRUE(allZero(v, (4 + 22) * 512 + 4, (4 + 44 + 32) * 512));
    EXPECT_EQ(v[(4 + 44 + 32) * 512], 0x6D);
}

TEST_F(FatFormatterTest, OnlySoundFat16LayoutsAreFormatted) {
    struct Case {
        const char* what;
        uint32_t sectors;
        uint16_t sectorSize;
        int clusterBytes;  // -1: what creation gives for the size
        int16_t can;
        uint8_t perCluster;  // the cluster size chosen
    } cases[] = {
        {"no cluster size", 22528, 512, 0, 0, 0},
        {"cluster below one sector", 16384, 4096, 1024, 0, 0},
        {"11 MiB of 4096-byte sectors: too few clusters", 2816, 4096, 4096, 0, 0},
        {"2048 MiB: too many clusters even at 32 KiB", 4194304, 512, 32768, 0, 0},
        {"11 MiB", 22528, 512, -1, 1, 4},
        {"2047 MiB", 4192256, 512, -1, 1, 64},
        {"64 MiB rounded up to 9 cylinders of 16065", 144585, 512, 1024, 1, 4},
        {"11 MiB reduced to one cylinder of 16065", 16065, 512, 2048, 1, 2},
        {"2047 MiB of 256-byte sectors", 8384512, 256, -1, 1, 128},
        {"129 MiB of 4096-byte sectors", 33024, 4096, -1, 1, 1},
        // One sector per cluster, 9 sectors before the data area: 4085 and
        // 4086 clusters are taken for FAT12 by some drivers.
        {"4085 clusters", 4094, 4096, 4096, 0, 0},
        {"4086 clusters", 4095, 4096, 4096, 0, 0},
        {"4087 clusters", 4096, 4096, 4096, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boot();
        std::string path = disk(c.sectors, c.sectorSize, 16, 63);
        FatFormatParams p = paramsFor(63, c.sectors, c.sectorSize, 16, 63, c.clusterBytes);
        EXPECT_EQ(canFormatFat16(&p), c.can);
        int16_t result = formatFat16(&p);
        if (c.can == 0) {
            EXPECT_EQ(result, FORMAT_NOT_FAT16);
            EXPECT_TRUE(traceLines().empty());
        } else {
            EXPECT_EQ(result, FORMAT_OK);
            EXPECT_EQ(bpbOf(partitionBytes(path, p, 0, 1)).perCluster, c.perCluster);
        }
        std::remove(path.c_str());
    }
}

TEST_F(FatFormatterTest, TheLargestVolumeIsWrittenInFewTransfersAndNothingIsRead) {
    const uint32_t count = 4192256;  // 2047 MiB
    std::string path = disk(count, 512, 16, 63);
    FatFormatParams p = paramsFor(63, count, 512, 16, 63);
    auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(formatFat16(&p), FORMAT_OK);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("formatting 2047 MiB took %.1f ms\n", seconds * 1000);
    EXPECT_LT(seconds, 5.0);

    Bpb b = bpbOf(partitionBytes(path, p, 0, 1));
    EXPECT_EQ(b.fatSectors, 256);
    std::vector<std::string> w = writes();
    uint64_t bytes = 0;
    for (const std::string& line : w) {
        unsigned long n = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("bytes="), "bytes=%lu", &n), 1) << line;
        EXPECT_NE(line.find("status=00"), std::string::npos) << line;
        bytes += n;
    }
    // The boot sector and the rest reserved (4), both FATs (2 x 256), the
    // root (32), and the two heads again.
    EXPECT_EQ(bytes, 550u * 512);
    EXPECT_LE(w.size(), 48u);  // 548 sectors in runs of the work buffer, not one by one
    EXPECT_TRUE(traceLines("disk read").empty());
}

TEST_F(FatFormatterTest, ClearingAPartitionStartWritesItsFirst4096Bytes) {
    DiskStart old(64 * 256, 0x5A);
    std::string path = disk(1000, 256, 8, 33, old);
    m->console().setCursor(0, 0);
    FatFormatParams p = paramsFor(33, 1000, 256, 8, 33);
    EXPECT_EQ(clearPartitionStart(&p), FORMAT_OK);
    std::vector<uint8_t> v = readFileRange(path, 32 * 256, 18 * 256);
    EXPECT_EQ(v[255], 0x5A);
    EXPECT_TRUE(allZero(v, 256, 17 * 256));
    EXPECT_EQ(v[17 * 256], 0x5A);
    EXPECT_EQ(row(0), "");
    // A failed write shows its error line and is told to the caller.
    addFault(0x80, machine::DiskFault::WRITE, 33, 0x60);
    EXPECT_EQ(clearPartitionStart(&p), FORMAT_IO_ERROR);
    EXPECT_EQ(row(0), u8"   DISK I/O ERROR OCCURRED. DAUA=80, SECTOR=21～, ErCode=  06");
}

// On a PC/AT disk the jump at offset 0 leads to a program that says the
// partition holds no system; a PC-98 disk keeps the single far return.
// Every byte after the program up to the 55 AA mark stays zero.
TEST_F(FatFormatterTest, PcatBootSectorsCarryTheBootProgram) {
    struct Case {
        uint16_t kind, sectorSize;
        uint32_t sectors;
    } cases[] = {
        {KIND_MBR, 512, 22528}, {KIND_MBR, 4096, 8192}, {KIND_MBR, 256, 45056},
        {KIND_PC98, 512, 22528}, {KIND_PC98, 2048, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.sectorSize));
        boot();
        std::string path = disk(c.sectors, c.sectorSize, 8, 32);
        FatFormatParams p = paramsFor(32, c.sectors, c.sectorSize, 8, 32, -1, c.kind);
        p.clusterBytes = uint16_t(std::max<int>(p.clusterBytes, c.sectorSize));
        ASSERT_EQ(formatFat16(&p), FORMAT_OK);
        std::vector<uint8_t> s = partitionBytes(path, p, 0, 1);
        EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 3), (std::vector<uint8_t>{0xEB, 0x45, 0x90}));
        size_t after = 72;
        if (c.kind == KIND_MBR) {
            after = 71 + PCAT_PARTITION_BOOT_BYTES;
            EXPECT_TRUE(std::equal(pcatPartitionBoot, pcatPartitionBoot + PCAT_PARTITION_BOOT_BYTES, s.begin() + 71));
        } else {
            EXPECT_EQ(s[71], 0xCB);
        }
        size_t mark = c.sectorSize >= 512 ? 510 : s.size();
        EXPECT_TRUE(allZero(s, after, mark));
        if (c.sectorSize >= 512) {
            EXPECT_EQ(s[510], 0x55);
            EXPECT_EQ(s[511], 0xAA);
        }
        std::remove(path.c_str());
    }
}

// Every volume the formatter writes is checked by fsck.fat and used by
// mtools: a file copied in comes back out intact.
TEST_F(FatFormatterTest, VolumesPassFsckAndCarryFilesWithMtools) {
    ASSERT_NO_FATAL_FAILURE(requireTool("fsck.fat"));
    ASSERT_NO_FATAL_FAILURE(requireTool("mcopy"));
    struct Case {
        const char* what;
        uint32_t sectors;
        uint16_t sectorSize, heads, spt;
        int clusterBytes;  // -1: what creation gives for the size
    } cases[] = {
        {"11 MiB", 22528, 512, 8, 17, -1},
        {"11 MiB and 76 sectors: the FAT one sector longer", 22604, 512, 8, 17, 2048},
        {"16 MiB", 32768, 512, 8, 17, -1},
        {"31 MiB", 63488, 512, 8, 17, -1},
        {"32 MiB", 65536, 512, 8, 17, -1},
        {"64 MiB", 131072, 512, 16, 63, -1},
        {"65 MiB", 133120, 512, 16, 63, -1},
        {"129 MiB", 264192, 512, 16, 63, -1},
        {"257 MiB", 526336, 512, 16, 63, -1},
        {"513 MiB", 1050624, 512, 16, 63, -1},
        {"1025 MiB", 2099200, 512, 16, 63, -1},
        {"2047 MiB", 4192256, 512, 16, 63, -1},
        {"2047 MiB rounded up to 261 cylinders of 16065", 4192965, 512, 255, 63, 32768},
        {"64 MiB rounded up to 9 cylinders of 16065", 144585, 512, 255, 63, 1024},
        {"11 MiB reduced to one cylinder of 16065", 16065, 512, 255, 63, 2048},
        {"32 MiB a 2048-sector unit short", 63488, 512, 16, 63, 1024},
        {"11 MiB of 1024-byte sectors", 11264, 1024, 8, 17, -1},
        {"100 MiB of 2048-byte sectors", 51200, 2048, 8, 17, -1},
        {"129 MiB of 4096-byte sectors", 33024, 4096, 8, 17, -1},
        {"11 MiB of 256-byte sectors", 45056, 256, 8, 33, -1},
        {"2047 MiB of 256-byte sectors", 8384512, 256, 8, 33, -1},
    };
    std::string payload(70000, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(patternByte(i * 7));
    std::string in = file("in.bin"), out = file("out.bin"), part = file("part.img");
    std::ofstream(in, std::ios::binary) << payload;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boot();
        std::string path = disk(c.sectors, c.sectorSize, c.heads, c.spt);
        FatFormatParams p = paramsFor(c.spt, c.sectors, c.sectorSize, c.heads, c.spt, c.clusterBytes);
        ASSERT_EQ(formatFat16(&p), FORMAT_OK);
        Bpb b = bpbOf(partitionBytes(path, p, 0, 1));
        std::string volume = "-i '" + path + "@@" + std::to_string(uint64_t(c.spt) * c.sectorSize) + "'";

        int status;
        std::string info = tool("mcopy " + volume + " '" + in + "' ::DATA.BIN", status, true);
        EXPECT_EQ(status, 0) << info;
        std::string listing = tool("mdir " + volume + " ::", status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(listing.find("DATA     BIN     70000"), std::string::npos) << listing;
        std::remove(out.c_str());
        tool("mcopy " + volume + " ::DATA.BIN '" + out + "'", status);
        EXPECT_EQ(status, 0);
        std::vector<uint8_t> back = readFileBytes(out);
        EXPECT_TRUE(back == std::vector<uint8_t>(payload.begin(), payload.end())) << back.size();

        // fsck.fat wants the partition as a file of its own: its metadata
        // and the file's clusters, the rest left a hole.
        if (c.sectorSize != 256) {
            uint64_t keep = metadataSectors(b) + (payload.size() / c.sectorSize + 1) + 2u * b.perCluster;
            std::vector<uint8_t> bytes = partitionBytes(path, p, 0, size_t(keep));
            std::remove(part.c_str());
            std::ofstream(part, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            ASSERT_EQ(::truncate(part.c_str(), off_t(uint64_t(c.sectors) * c.sectorSize)), 0);
            std::string report = tool("fsck.fat -nv '" + part + "'", status, true);
            EXPECT_EQ(status, 0) << report;
            // It tells the FAT width from the cluster count.
            EXPECT_NE(report.find("2 FATs, 16 bit entries"), std::string::npos) << report;
            EXPECT_NE(report.find("1 files"), std::string::npos) << report;
            EXPECT_EQ(report.find("Label"), std::string::npos) << report;
        }
        std::remove(path.c_str());
    }
}
