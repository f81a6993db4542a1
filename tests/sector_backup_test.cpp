// The undo record in-process: the default geometry of a raw file or
// device, what a backup holds after short writes and after a run that
// died, what --restore accepts in each case, and damaged manifests.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "disk_images.h"
#include "machine/sector_backup.h"

using machine::DiskImage;
using machine::Geometry;
using machine::ImageFormat;
using machine::SectorBackup;
using Bytes = std::vector<uint8_t>;

TEST(SectorBackup, DefaultRawGeometry) {
    const uint64_t cylinder = 8 * 17 * 512;
    struct Case {
        uint64_t bytes;
        bool device;
        bool ok;
        uint32_t cylinders;
        uint64_t partial;
    } cases[] = {
        {40 * cylinder, false, true, 40, 0},
        {40 * cylinder + 512, false, false, 0, 0},  // a file must be whole cylinders
        {40 * cylinder + 512, true, true, 40, 512},  // a device is cut down
        {65535 * cylinder + cylinder - 1, true, true, 65535, cylinder - 1},
        {65536 * cylinder, true, false, 0, 0},
        {cylinder - 1, true, false, 0, 0},
        {0, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        Geometry g;
        uint64_t partial = 0;
        std::string error;
        bool ok = machine::defaultRawGeometry(c.bytes, c.device, g, partial, error);
        ASSERT_EQ(ok, c.ok) << c.bytes << (c.device ? " device " : " file ") << error;
        if (!ok) {
            EXPECT_NE(error.find("--geometry"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(g.cylinders, c.cylinders);
        EXPECT_EQ(g.heads, 8u);
        EXPECT_EQ(g.sectors, 17u);
        EXPECT_EQ(g.sectorSize, 512u);
        EXPECT_EQ(partial, c.partial);
    }
}

namespace {
// An 8-sector image of 512-byte sectors, every byte its offset's low bits.
class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch.emplace();  // a fresh directory each time: the tables of cases set up again
        image = scratch->file("disk.img");
        backupDir = scratch->file("backup");
        writeImage(image, ImageFormat::Raw, chs(2, 1, 4, 512));
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        for (int i = 0; i < 8 * 512; ++i) f.put(char(i * 7));
        f.close();
        original = readFileBytes(image);
    }
    void TearDown() override { scratch.reset(); }

    // The run: sector 1 written twice, 100 bytes of sector 2, sectors 4-5.
    // With dies, the image is dropped without being closed, as when the
    // process is killed.
    void session(bool dies) {
        Geometry g = chs(2, 1, 4, 512);
        std::string error;
        std::unique_ptr<DiskImage> disk = DiskImage::open(image, ImageFormat::Raw, false, &g, error);
        ASSERT_TRUE(disk) << error;
        std::shared_ptr<SectorBackup> backup = SectorBackup::create(backupDir, error);
        ASSERT_TRUE(backup) << error;
        ASSERT_TRUE(backup->addImage(0x80, *disk, backup, error)) << error;
        ASSERT_TRUE(disk->write(1, Bytes(512, 0xAA).data(), 512));
        ASSERT_TRUE(disk->write(2, Bytes(100, 0xBB).data(), 100));
        ASSERT_TRUE(disk->write(4, Bytes(1024, 0xDD).data(), 1024));
        ASSERT_TRUE(disk->write(1, Bytes(512, 0xCC).data(), 512));
        if (!dies) {
            ASSERT_TRUE(disk->close(error)) << error;
        }
    }
    void putSector(uint64_t sector, uint8_t value) {
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(sector * 512));
        f << std::string(512, char(value));
    }
    // --restore puts the original back, or refuses with the message and
    // leaves the image as it is.
    void expectRestore(bool restores, const std::string& message) {
        Bytes before = readFileBytes(image);
        std::string report, error;
        EXPECT_EQ(machine::restoreBackup(backupDir, report, error), restores) << error;
        if (restores) {
            EXPECT_TRUE(readFileBytes(image) == original);
        } else {
            EXPECT_NE(error.find(message), std::string::npos) << error;
            EXPECT_TRUE(readFileBytes(image) == before) << "a refused restore wrote";
        }
    }
    std::string manifest() {
        std::ifstream f(backupDir + "/" + machine::BACKUP_MANIFEST);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    std::optional<Scratch> scratch;
    std::string image, backupDir;
    Bytes original;
};
}  // namespace

TEST_F(BackupTest, RecordsOldNewAndFinalContents) {
    session(false);
    std::string m = manifest();
    // The second write of sector 1 saves nothing old again; the short write
    // is recorded as its whole sector.
    EXPECT_NE(m.find("\nold 0 1 1 0\nnew 0 1 1 512\nold 0 2 1 1024\nnew 0 2 1 1536\n"),
              std::string::npos) << m;
    EXPECT_NE(m.find("\nnew 0 1 1 "), m.rfind("\nnew 0 1 1 ")) << m;
    EXPECT_NE(m.find("\nfinal 0 1 2 "), std::string::npos) << m;
    EXPECT_NE(m.find("\nfinal 0 4 2 "), std::string::npos) << m;
    EXPECT_EQ(m.substr(m.size() - 6), "end 0\n") << m;
    Bytes now = readFileBytes(image);
    EXPECT_EQ(now[2 * 512 + 99], 0xBB);
    EXPECT_EQ(now[2 * 512 + 100], original[2 * 512 + 100]);

    std::string report, error;
    ASSERT_TRUE(machine::restoreBackup(backupDir, report, error)) << error;
    EXPECT_TRUE(readFileBytes(image) == original);
    EXPECT_NE(report.find("4 sectors restored"), std::string::npos) << report;
}

TEST_F(BackupTest, WhatRestoreAcceptsAfterAnEndedAndADeadRun) {
    struct Case {
        const char* name;
        bool dies;
        int changedSector;  // -1: none
        uint8_t value;
        bool restores;
    } cases[] = {
        {"ended, untouched", false, -1, 0, true},
        {"ended, a sector back at an earlier write of the run", false, 1, 0xAA, false},
        {"ended, a sector changed by someone else", false, 4, 0x11, false},
        {"died, untouched", true, -1, 0, true},
        // The last write may never have reached the disk.
        {"died, a sector at an earlier write of the run", true, 1, 0xAA, true},
        {"died, a sector changed by someone else", true, 5, 0x11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        session(c.dies);
        EXPECT_EQ(manifest().find("\nend 0\n") != std::string::npos, !c.dies);
        if (c.changedSector >= 0) putSector(uint64_t(c.changedSector), c.value);
        expectRestore(c.restores, "sector " + std::to_string(c.changedSector) + " of " + image);
    }
}

TEST_F(BackupTest, DamagedManifestsAreRefused) {
    struct Case {
        const char* name;
        std::string append;  // after the manifest of an ended run
        bool restores;
        std::string message;
    } cases[] = {
        // A line without its newline was never finished: its write had not begun.
        {"unfinished last line", "old 0 6 1 0", true, ""},
        {"data past the end", "old 0 6 1 999999\n", false, "past the end"},
        {"unknown image", "new 3 6 1 0\n", false, "an image not named"},
        {"outside the image", "old 0 8 1 0\n", false, "outside the image"},
        {"unknown record", "odd 0\n", false, "unknown record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        session(false);
        std::ofstream(backupDir + "/" + machine::BACKUP_MANIFEST, std::ios::app) << c.append;
        expectRestore(c.restores, c.message);
    }
}
