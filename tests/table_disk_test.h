// An in-process machine with raw disk images and drive records set up by
// hand, as the scan would leave them, for the partition-table reader and
// writers; with helpers to look at and change the image files.
#pragma once
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "disk_images.h"
#include "kukaku/base/options.h"
#include "kukaku/control/startup.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_discovery.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/partition_writer.h"
#include "host/front_ends/screen_dump.h"

class TableDiskTest : public DiskTest {
protected:
    void SetUp() override {
        DiskTest::SetUp();
        resetProgram();
    }
    // A new machine (keys as given) without disks.
    void reboot(const std::string& keys) {
        boot(machine::MachineConfig(), keys);
        std::string rm = "rm -f '" + dir + "'/*";
        ASSERT_EQ(std::system(rm.c_str()), 0);
        resetProgram();
    }
    // A blank raw image at daua and drive record `drive` describing it, as
    // the scan would leave it.
    std::string addDisk(uint16_t drive, uint8_t daua, uint32_t c, uint32_t h, uint32_t s,
                        uint32_t len, uint16_t kind) {
        std::string path = attach(daua, machine::ImageFormat::Raw, chs(c, h, s, len));
        DriveRecord& d = driveTable[drive];
        std::memset(&d, 0, sizeof d);
        d.daua = daua;
        d.heads = uint16_t(h);
        d.sectorsPerTrack = uint16_t(s);
        d.cylinders = uint16_t(c);
        d.totalSectors = uint64_t(c) * h * s;
        d.sectorSize = uint16_t(len);
        d.layoutKind = kind;
        d.maxEntries = (kind & KIND_PC98) ? (len == 256 ? 8 : 16) : (kind & KIND_MBR) ? 4 : 0;
        d.allocationUnit = h * s;
        if (drive >= driveCount) driveCount = uint16_t(drive + 1);
        return path;
    }
    static std::vector<uint8_t> wholeFile(const std::string& path) { return readFileBytes(path); }
    static std::vector<uint8_t> bytesOf(const std::string& path, size_t offset, size_t count) {
        std::vector<uint8_t> all = readFileBytes(path);
        return std::vector<uint8_t>(all.begin() + long(offset), all.begin() + long(offset + count));
    }
    static void putBytes(const std::string& path, size_t offset, const void* data, size_t count) {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(std::streamoff(offset));
        f.write(static_cast<const char*>(data), std::streamsize(count));
    }
    // A pattern that no writer produces.
    static void putPattern(const std::string& path, size_t offset, size_t count, uint8_t seed) {
        std::vector<uint8_t> p(count);
        for (size_t i = 0; i < count; ++i) p[i] = uint8_t(seed + i * 13 + (i >> 8));
        putBytes(path, offset, p.data(), count);
    }
    bool onScreen(const std::string& utf8) {
        for (int r = 0; r < 25; ++r)
            if (machine::rowText(m->console(), r).find(utf8) != std::string::npos) return true;
        return false;
    }
    void failOn(machine::DiskFault::Kind kind, uint32_t sector, uint8_t status) {
        machine::DiskFault f;
        f.daua = 0x80;
        f.kind = kind;
        f.sector = sector;
        f.status = status;
        m->addDiskFault(f);
    }


private:
    void resetProgram() {
        startProgram(0x80);
        clearPartitionTable();
        std::memset(startArea, 0, START_AREA_BYTES);
        sectorRewriteFlag = 0;
        signatureWriteFlag = 0;
        startAreaUnread = 0;
        mbrFollowingSectorsLoaded = 1;
        optionFlags = 0;
    }
};
