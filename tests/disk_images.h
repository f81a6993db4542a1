// Disk images for tests: the first bytes of a disk built in memory, written
// as an image file of any format, attached to the test's machine; and the
// on-disk pieces the layouts are made of.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/disk_image.h"
#include "machine_fixture.h"
#include "run_kukaku.h"

// The first bytes of a disk (the rest of the image is zero).
using DiskStart = std::vector<uint8_t>;

machine::Geometry chs(uint32_t cylinders, uint32_t heads, uint32_t sectors, uint32_t sectorSize);

// Makes a blank image at path and writes start at the beginning of its data.
void writeImage(const std::string& path, machine::ImageFormat format, const machine::Geometry& g,
                const DiskStart& start = DiskStart());
std::vector<uint8_t> readFileBytes(const std::string& path);
std::vector<uint8_t> readFileRange(const std::string& path, uint64_t offset, size_t count);

// Pieces of disk starts.  Offsets are bytes from the start of the disk.
void putBytes(DiskStart& d, size_t offset, const std::vector<uint8_t>& bytes);
void putText(DiskStart& d, size_t offset, const std::string& text);
void putLe16(DiskStart& d, size_t offset, uint16_t v);
void putLe32(DiskStart& d, size_t offset, uint32_t v);
// A PC-98 IPL sector: jump, "IPL1" at byte 4, 55 AA at 1FEh.
void putPc98Ipl(DiskStart& d);
// PC-98 table entry i of the table in sector 1.
void putPc98Entry(DiskStart& d, uint32_t sectorSize, int i, uint8_t mid, uint8_t sid,
                  uint16_t firstCylinder, uint16_t lastCylinder, const char* name = "MS-DOS 6.20");
// An MBR with 55 AA and entry i.
void putMbrEntry(DiskStart& d, int i, uint8_t boot, uint8_t type, uint32_t start, uint32_t count);
// 55 AA at 1FEh.
void putBootMark(DiskStart& d);
// A PC-98 disk of 40 cylinders, 8 heads, 17 sectors with two partitions:
// "MS-DOS 6.20" on cylinders 1-20 and "DATA" on 21-39.
DiskStart pc98TwoPartitionStart();
// A PC-98 disk of 40 cylinders, 8 heads, 17 sectors with three partitions:
// "MS-DOS 6.20" on cylinders 1-10 and "LAST" on 21-39 active and bootable,
// "DATA" on 11-20 neither; the IPL word at 506 holds 1234h.
DiskStart pc98ThreePartitionStart();
// A PC/AT disk of 20 cylinders, 16 heads, 63 sectors: boot code of its own
// in the first 440 bytes, an active FAT16 at 63, Linux at 4096 and an
// extended partition at 8192.
DiskStart pcatThreePartitionStart();
// Disks without partitions: a PC-98 IPL sector, or an MBR with only its mark.
DiskStart pc98Empty();
DiskStart mbrEmpty();

// An in-process machine with disks in a scratch directory, the trace kept
// in memory, and the program's start-up state the disk code needs (sector
// buffer, line buffers, DOS drive map).
class DiskTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the image and attaches it; returns its path.
    std::string attach(uint8_t daua, machine::ImageFormat format, const machine::Geometry& g,
                       const DiskStart& start = DiskStart(), bool readOnly = false);
    // A fault on purpose (machine::DiskFault); bytes 0 = any transfer.
    void addFault(uint8_t daua, machine::DiskFault::Kind kind, uint32_t sector, uint8_t status,
                  uint16_t bytes = 0);
    // The program's start-up pieces, after the disks are attached.
    void startProgram(uint8_t bootDaua);
    std::vector<std::string> traceLines(const std::string& prefix = "disk");
    std::string file(const std::string& name) const { return scratch.file(name); }

    Scratch scratch;
    const std::string& dir = scratch.dir;
    FILE* traceFile = nullptr;
    char* traceText = nullptr;
    size_t traceSize = 0;
};
