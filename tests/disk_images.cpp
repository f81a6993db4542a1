/*
 * Builds the first bytes of test disks in memory, turns them into image files and attaches these
 * to the test's machine. The functions that lay down disk structures all end in putBytes, which
 * grows the start as needed, so pieces can go down in any order and a later one overwrites an
 * earlier one. attach() hands a finished start to writeImage, opens the file and gives the image
 * to the machine. The fixture catches the machine's trace in a memory stream that lives from SetUp
 * to TearDown, and traceLines picks lines out of it.
 */
#include "disk_images.h"

#include "kukaku/control/program_state.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "kukaku/base/options.h"
#include "kukaku/control/startup.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_discovery.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/disk/drive_table.h"

machine::Geometry chs(uint32_t cylinders, uint32_t heads, uint32_t sectors, uint32_t sectorSize) {
    machine::Geometry g;
    g.cylinders = cylinders;
    g.heads = heads;
    g.sectors = sectors;
    g.sectorSize = sectorSize;
    return g;
}

void writeImage(const std::string& path, machine::ImageFormat format, const machine::Geometry& g,
                const DiskStart& start) {
    std::string error;
    // ASSERT_TRUE returns from this function only, which is why it must be void. The caller runs
    // on after a failure, perhaps without a usable file.
    ASSERT_TRUE(machine::createImage(path, format, g, error)) << error;
    // The data starts where the header ends, for example at byte 4096 of an HDI and at 0 of a raw
    // image.
    size_t offset = machine::buildHeader(format, g).size();
    // Opening for reading and writing keeps the blank image; opening for output alone would empty
    // it.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(offset));
    f.write(reinterpret_cast<const char*>(start.data()), std::streamsize(start.size()));
    ASSERT_TRUE(f.good()) << path;
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
    // Opened at its end, so that tellg gives the size. A file that cannot be opened gives an empty
    // vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<uint8_t> out(size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
    return out;
}

std::vector<uint8_t> readFileRange(const std::string& path, uint64_t offset, size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::vector<uint8_t> out(count, 0);
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(count));
    // A range that runs past the end comes back shorter, not padded, so callers can check its
    // size.
    out.resize(size_t(in.gcount()));
    return out;
}

void putBytes(DiskStart& d, size_t offset, const std::vector<uint8_t>& bytes) {
    // Grows with zeros and never shrinks, so bytes put down earlier stay where they are.
    if (d.size() < offset + bytes.size()) d.resize(offset + bytes.size(), 0);
    std::memcpy(d.data() + offset, bytes.data(), bytes.size());
}

void putText(DiskStart& d, size_t offset, const std::string& text) {
    putBytes(d, offset, std::vector<uint8_t>(text.begin(), text.end()));
}

void putLe16(DiskStart& d, size_t offset, uint16_t v) {
    // Low byte first: 1234h is stored as 34 12.
    putBytes(d, offset, {uint8_t(v), uint8_t(v >> 8)});
}

void putLe32(DiskStart& d, size_t offset, uint32_t v) {
    putBytes(d, offset, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

void putBootMark(DiskStart& d) { putBytes(d, 0x1FE, {0x55, 0xAA}); }

void putPc98Ipl(DiskStart& d) {
    // EB 0A is a short jump to byte 12, past the text at bytes 4 to 7.
    putBytes(d, 0, {0xEB, 0x0A, 0x90, 0x90});
    putText(d, 4, "IPL1");
    putBootMark(d);
}

void putPc98Entry(DiskStart& d, uint32_t sectorSize, int i, uint8_t mid, uint8_t sid,
                  uint16_t firstCylinder, uint16_t lastCylinder, const char* name) {
    // The table fills sector 1, so its place depends on the sector size: entry 1 is at byte 544
    // with 512-byte sectors and at 288 with 256.
    size_t e = sectorSize + size_t(i) * 32;
    putBytes(d, e, {mid, sid});
    // The first cylinder is stored in two places, at 6 and 10. The bytes not set here stay as they
    // were, zero in a new start.
    putLe16(d, e + 6, firstCylinder);
    putLe16(d, e + 10, firstCylinder);
    putLe16(d, e + 14, lastCylinder);
    std::string n(name);
    // The name field is exactly 16 bytes: "DATA" gets 12 blanks, and a longer name is cut.
    n.resize(16, ' ');
    putText(d, e + 16, n);
}

void putMbrEntry(DiskStart& d, int i, uint8_t boot, uint8_t type, uint32_t start, uint32_t count) {
    // i must be 0 to 3. Entry 3 ends at byte 509, right before the mark at 510.
    size_t e = 0x1BE + size_t(i) * 16;
    // Both cylinder/head/sector fields hold the fixed FE FF FF, so the place of the partition is
    // given only by the sector numbers put in below.
    putBytes(d, e, {boot, 0xFE, 0xFF, 0xFF, type, 0xFE, 0xFF, 0xFF});
    putLe32(d, e + 8, start);
    putLe32(d, e + 12, count);
    putBootMark(d);
}

DiskStart pc98TwoPartitionStart() {
    DiskStart d;
    putPc98Ipl(d);
    putPc98Entry(d, 512, 0, 0xA0, 0xA1, 1, 20, "MS-DOS 6.20");
    putPc98Entry(d, 512, 1, 0x20, 0x21, 21, 39, "DATA");
    return d;
}

DiskStart pc98ThreePartitionStart() {
    DiskStart d;
    putPc98Ipl(d);
    putLe16(d, 506, 0x1234);
    putPc98Entry(d, 512, 0, 0xA0, 0xA1, 1, 10, "MS-DOS 6.20");
    putPc98Entry(d, 512, 1, 0x20, 0x21, 11, 20, "DATA");
    putPc98Entry(d, 512, 2, 0xA0, 0xA1, 21, 39, "LAST");
    return d;
}

DiskStart pcatThreePartitionStart() {
    DiskStart d;
    // Must come first, as push_back appends and the entries bring the start to 512 bytes. The
    // values run from 31h to 3Bh and repeat, so none is zero and a lost or moved byte shows.
    for (int i = 0; i < 440; ++i) d.push_back(uint8_t(0x31 + i % 11));
    putMbrEntry(d, 0, 0x80, 0x06, 63, 4033);
    putMbrEntry(d, 1, 0x00, 0x83, 4096, 4032);
    putMbrEntry(d, 2, 0x00, 0x05, 8192, 8000);
    return d;
}

DiskStart pc98Empty() {
    DiskStart d;
    putPc98Ipl(d);
    return d;
}

DiskStart mbrEmpty() {
    DiskStart d;
    putBootMark(d);
    return d;
}

void DiskTest::SetUp() {
    MachineTest::SetUp();
    // The C library updates traceText and traceSize when the stream is flushed or closed; until
    // then they may be out of date.
    traceFile = open_memstream(&traceText, &traceSize);
    m->openTrace(traceFile);
}

void DiskTest::TearDown() {
    // The machine lets go of the stream before it is closed. The buffer is freed after fclose,
    // which may still move it.
    m->openTrace(nullptr);
    if (traceFile) std::fclose(traceFile);
    std::free(traceText);
    MachineTest::TearDown();
}

std::string DiskTest::attach(uint8_t daua, machine::ImageFormat format, const machine::Geometry& g,
                             const DiskStart& start, bool readOnly) {
    // Each image its own file, also across machines of one test.
    static int serial = 0;
    char name[48];
    std::snprintf(name, sizeof name, "disk%02X-%d.%s", daua, ++serial, machine::formatName(format));
    std::string path = file(name);
    writeImage(path, format, g, start);
    std::string error;
    // Only a raw image needs the geometry passed in; the other formats carry it in their header,
    // and open refuses one given for an HDI.
    std::unique_ptr<machine::DiskImage> image =
        machine::DiskImage::open(path, format, readOnly, format == machine::ImageFormat::Raw ? &g : nullptr, error);
    EXPECT_TRUE(image) << error;
    EXPECT_TRUE(m->attachDisk(daua, std::move(image)));
    return path;
}

void DiskTest::addFault(uint8_t daua, machine::DiskFault::Kind kind, uint32_t sector,
                        uint8_t status, uint16_t bytes) {
    machine::DiskFault f;
    f.daua = daua;
    f.kind = kind;
    f.sector = sector;
    f.status = status;
    f.bytes = bytes;
    m->addDiskFault(f);
}

void DiskTest::startProgram(uint8_t bootDaua) {
    m->setBootDevice(bootDaua);
    // The letters are assigned before loadDosDriveMap, so that the program's copy of the map is
    // made from the finished one.
    m->assignDosDrives();
    resetProgramState();
    loadDosDriveMap();
    sectorBuffer = allocateSectorBuffer();
    ASSERT_FALSE(pc98::isNull(sectorBuffer));
    ASSERT_TRUE(allocateLineBuffers());
}

std::vector<std::string> DiskTest::traceLines(const std::string& prefix) {
    // Without the flush, the text and its size could lack the latest lines.
    std::fflush(traceFile);
    std::vector<std::string> out;
    std::string all(traceText ? traceText : "", traceSize);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        // A last line without a newline still counts.
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
        start = end + 1;
    }
    return out;
}
