// Disk images and the fixed-disk BIOS of the machine: headers, INT 1Bh
// transfers and their failures, faults on purpose, the DOS drive letters.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "disk_images.h"
#include "host/options/host_options.h"

using machine::Geometry;
using machine::ImageFormat;

namespace {
// One INT 1Bh request as the registers that carry it. A field left alone is zero, except that
// ES:BP points at 3000:0000, the place BUFFER names, so a test can fill or inspect memory there
// without setting ES and BP.
struct Call {
    uint8_t ah = 0, al = 0;
    uint16_t bx = 0, cx = 0, dx = 0, es = 0x3000, bp = 0;
};

// Loads the request into the machine's registers, raises INT 1Bh and returns the registers as the
// BIOS left them. Callers find the status in AH and the carry flag set on failure; a sense also
// returns the geometry in BX, CX and DX.
pc98::Regs callDisk(const Call& c) {
    pc98::Regs r;
    // Clears the registers that Call has no field for, the carry flag among them, so that a carry
    // seen afterwards comes from the BIOS and not from stack contents.
    std::memset(&r, 0, sizeof r);
    r.h.ah = c.ah;
    r.h.al = c.al;
    r.x.bx = c.bx;
    r.x.cx = c.cx;
    r.x.dx = c.dx;
    r.x.es = c.es;
    r.x.bp = c.bp;
    pc98::interrupt(0x1B, r);
    return r;
}

// Linear read or write of bytes at sector, buffer at 3000:0000.
pc98::Regs transfer(bool write, uint8_t daua, uint32_t sector, uint16_t bytes) {
    Call c;
    c.ah = write ? 0x05 : 0x06;
    // Bit 7 of AL selects cylinder/head/sector addressing, so it is dropped here to ask for the
    // linear form: 80h goes out as 00h and A3h as 23h.
    c.al = uint8_t(daua & 0x7F);
    c.bx = bytes;
    // The linear number is split over two registers, low word in CX and high word in DX. Sector
    // 70000 is 11170h and goes out as CX=1170h, DX=0001h.
    c.cx = uint16_t(sector);
    c.dx = uint16_t(sector >> 16);
    return callDisk(c);
}

// The linear address of 3000:0000 (3000h x 16), for looking at the transfer buffer through the
// machine's memory. It has to stay in step with the ES and BP defaults of Call.
const uint32_t BUFFER = 0x30000;
}  // namespace

class DiskImageTest : public DiskTest {
protected:
    // Opens an image file directly, without attaching it to the machine, and writable, as the
    // third argument is the read-only flag. A null raw means that no geometry is given; on refusal
    // the result is empty and error holds the reason.
    std::unique_ptr<machine::DiskImage> open(const std::string& path, ImageFormat f,
                                             const Geometry* raw, std::string& error) {
        return machine::DiskImage::open(path, f, false, raw, error);
    }
};

TEST_F(DiskImageTest, EveryFormatIsSensedWithItsOwnGeometry) {
    // The geometries differ in several fields from format to format, so values taken from the
    // wrong header would show up in the sense. dataOffset is the length of the header in front of
    // sector 0, which a raw image does not have.
    struct Case {
        ImageFormat format;
        Geometry g;
        uint64_t dataOffset;
    } cases[] = {
        {ImageFormat::Hdi, chs(615, 8, 17, 512), 4096},
        {ImageFormat::Nhd, chs(100, 8, 32, 512), 512},
        {ImageFormat::Thd, chs(40, 8, 33, 256), 256},
        {ImageFormat::Raw, chs(20, 4, 32, 1024), 0},
    };
    // Counts up once per case, so the four images become units 80h to 83h. The equipment check at
    // the end of the test depends on that.
    uint8_t daua = 0x80;
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        std::string path = attach(daua, c.format, c.g);
        paths.push_back(path);
        // The file is exactly its header and its sectors: for the THD case 256 + 40 x 8 x 33 x 256
        // bytes.
        EXPECT_EQ(std::filesystem::file_size(path), c.dataOffset + c.g.dataBytes());
        EXPECT_EQ(m->disk(daua)->image->dataOffset(), c.dataOffset);
        Call sense;
        // Function 84h is the sense that returns the geometry: sector length in BX, sectors per
        // track in DL, heads in DH and cylinders in CX.
        sense.ah = 0x84;
        sense.al = daua;
        pc98::Regs r = callDisk(sense);
        EXPECT_EQ(r.x.cflag, 0) << formatName(c.format);
        EXPECT_EQ(r.h.ah, 0);
        EXPECT_EQ(r.x.bx, c.g.sectorSize);
        EXPECT_EQ(r.h.dl, c.g.sectors);
        EXPECT_EQ(r.h.dh, c.g.heads);
        EXPECT_EQ(r.x.cx, c.g.cylinders);
        ++daua;
    }
    // The headers as other emulators read them.
    std::vector<uint8_t> hdi = readFileRange(paths[0], 0, 0x20);
    EXPECT_EQ(machine::loadLe32(&hdi[0x08]), 4096u);
    // The length of the data area without the header: 615 x 8 x 17 x 512 = 42823680 bytes.
    EXPECT_EQ(machine::loadLe32(&hdi[0x0C]), 615u * 8 * 17 * 512);
    EXPECT_EQ(machine::loadLe32(&hdi[0x10]), 512u);
    EXPECT_EQ(machine::loadLe32(&hdi[0x1C]), 615u);
    std::vector<uint8_t> nhd = readFileRange(paths[1], 0, 0x120);
    // Fifteen bytes are compared, the fourteen characters of the signature and the zero that ends
    // it.
    EXPECT_EQ(std::memcmp(nhd.data(), "T98HDDIMAGE.R0\0", 15), 0);
    EXPECT_EQ(machine::loadLe32(&nhd[0x110]), 512u);
    EXPECT_EQ(machine::loadLe32(&nhd[0x114]), 100u);
    EXPECT_EQ(machine::loadLe16(&nhd[0x11C]), 512u);
    // The cylinder count is the first word of a THD header. The vector is a temporary, but it
    // lives until the end of the whole expression, so the pointer from data() is still good when
    // loadLe16 reads through it.
    EXPECT_EQ(machine::loadLe16(readFileRange(paths[2], 0, 2).data()), 40u);
    // Equipment bits of 80h-83h in 0000:055D; no SCSI unit.
    EXPECT_EQ(m->memory().byte(0x055D), 0x0F);
    EXPECT_EQ(m->memory().byte(0x0482), 0x00);
}

TEST_F(DiskImageTest, RawImagesDefaultToWholeCylindersOf8By17Sectors) {
    std::string path = file("plain.img");
    // A raw file has no header to hold a geometry, so the cylinder count has to come from the
    // size: 208896 bytes divided by 8 x 17 x 512 = 69632 gives 3.
    writeImage(path, ImageFormat::Raw, chs(3, 8, 17, 512));
    std::string error;
    auto image = open(path, ImageFormat::Raw, nullptr, error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->geometry().cylinders, 3u);
    EXPECT_EQ(image->geometry().heads, 8u);
    EXPECT_EQ(image->geometry().sectors, 17u);
    EXPECT_EQ(image->geometry().sectorSize, 512u);
}

TEST_F(DiskImageTest, UnusableImagesAreRefusedWithTheReason) {
    // A case takes a good image and makes it bad in one way: it overwrites a header field, cuts
    // the file short, or hands over a geometry that does not fit. The bytes are little-endian as
    // in the file, so 2C 01 00 00 is a sector size of 300, and 00 01 in the NHD case is 256
    // sectors per track.
    struct Case {
        const char* what;
        ImageFormat format;
        size_t offset;  // a header field to spoil, or SIZE_MAX for none
        std::vector<uint8_t> bytes;
        // The raw case keeps 69632 + 512 bytes, which is one cylinder of 8 x 17 sectors and one
        // sector more, so no whole number of cylinders fits.
        uint64_t truncateTo;  // 0: keep
        bool withGeometry;
        const char* says;
    } cases[] = {
        {"HDI sector size", ImageFormat::Hdi, 0x10, {0x2C, 0x01, 0, 0}, 0, false, "sector size must be"},
        {"HDI heads", ImageFormat::Hdi, 0x18, {0, 0, 0, 0}, 0, false, "head count must be"},
        {"HDI header size", ImageFormat::Hdi, 0x08, {8, 0, 0, 0}, 0, false, "smaller than its own fields"},
        {"HDI more cylinders than data", ImageFormat::Hdi, 0x1C, {0x00, 0x01, 0, 0}, 0, false, "but the file holds"},
        {"HDI cut short", ImageFormat::Hdi, SIZE_MAX, {}, 20, false, "too short for an HDI header"},
        {"NHD signature", ImageFormat::Nhd, 0, {'X'}, 0, false, "no NHD signature"},
        {"NHD sectors", ImageFormat::Nhd, 0x11A, {0, 1}, 0, false, "sectors per track must be"},
        {"THD cylinders", ImageFormat::Thd, 0, {0, 0}, 0, false, "cylinder count must be"},
        {"raw of odd size", ImageFormat::Raw, SIZE_MAX, {}, 69632 + 512, false, "not a whole number"},
        {"raw geometry too large", ImageFormat::Raw, SIZE_MAX, {}, 0, true, "the geometry needs"},
        {"geometry for HDI", ImageFormat::Hdi, SIZE_MAX, {}, 0, true, "only for raw images"},
    };
    for (const Case& c : cases) {
        std::string path = file(std::string("bad.") + machine::formatName(c.format));
        // Cases of one format share a file name, so the spoiled file of the case before is removed
        // and each case starts from a newly written image.
        std::remove(path.c_str());
        writeImage(path, c.format,
                   c.format == ImageFormat::Thd ? chs(10, 8, 33, 256) : chs(10, 8, 17, 512));
        std::vector<uint8_t> bytes = readFileBytes(path);
        // The bytes go over the written header in place, so the other fields stay valid and the
        // refusal can be put down to the spoiled one.
        if (c.offset != SIZE_MAX) std::memcpy(&bytes[c.offset], c.bytes.data(), c.bytes.size());
        if (c.truncateTo) bytes.resize(c.truncateTo);
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // One cylinder more than the raw image was written with, so the file is 69632 bytes short
        // of what this geometry needs. For the HDI case its size does not matter, since giving a
        // geometry at all is the error there.
        Geometry big = chs(11, 8, 17, 512);
        std::string error;
        EXPECT_FALSE(open(path, c.format, c.withGeometry ? &big : nullptr, error)) << c.what;
        // Checking the reason as well as the refusal keeps a case from passing because the image
        // was turned down for something else.
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

// A file whose name says raw but that opens with an emulator's header is
// opened as that format; a header that the file's size does not bear out
// is not one, and a raw geometry given for such a file refuses it.
TEST_F(DiskImageTest, AHeaderDecidesTheFormatOfAFileWhoseNameSaysRaw) {
    // written is the format the file really has and found the one its header should be taken for.
    // The two differ where the size contradicts the header: an HDI that lost 512 bytes counts as
    // raw, and so does a THD with 256 bytes too many, while an HDI with 1234 bytes after its data
    // is still an HDI.
    struct Case {
        const char* what;
        ImageFormat written;
        Geometry g;
        DiskStart start;
        int extraBytes;  // appended (or, negative, cut off) after writing
        ImageFormat found;
    } cases[] = {
        {"HDI", ImageFormat::Hdi, chs(615, 8, 17, 512), pc98TwoPartitionStart(), 0, ImageFormat::Hdi},
        {"HDI with bytes after its data", ImageFormat::Hdi, chs(20, 8, 17, 512), DiskStart(), 1234,
         ImageFormat::Hdi},
        {"HDI cut short", ImageFormat::Hdi, chs(20, 8, 17, 512), DiskStart(), -512, ImageFormat::Raw},
        {"NHD", ImageFormat::Nhd, chs(100, 8, 32, 512), DiskStart(), 0, ImageFormat::Nhd},
        {"THD", ImageFormat::Thd, chs(40, 8, 33, 256), DiskStart(), 0, ImageFormat::Thd},
        {"THD with bytes after its data", ImageFormat::Thd, chs(40, 8, 33, 256), DiskStart(), 256, ImageFormat::Raw},
        {"a raw PC-98 disk", ImageFormat::Raw, chs(40, 8, 17, 512), pc98ThreePartitionStart(), 0, ImageFormat::Raw},
        {"a raw PC/AT disk", ImageFormat::Raw, chs(20, 16, 63, 512), pcatThreePartitionStart(), 0, ImageFormat::Raw},
        {"a raw blank disk", ImageFormat::Raw, chs(3, 8, 17, 512), DiskStart(), 0, ImageFormat::Raw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = file("renamed.img");
        std::remove(path.c_str());
        writeImage(path, c.written, c.g, c.start);
        // The sum is unsigned, so a negative extraBytes wraps round and still gives the smaller
        // size: adding -512 takes 512 bytes off the end.
        uint64_t size = std::filesystem::file_size(path) + c.extraBytes;
        std::filesystem::resize_file(path, size);
        // headerFormat gets just the beginning of the file and its full size. It needs the size to
        // check what the header claims.
        std::vector<uint8_t> start = readFileRange(path, 0, machine::HEADER_PROBE_BYTES);
        EXPECT_EQ(machine::headerFormat(start.data(), start.size(), size), c.found);
        // With no header recognised there is nothing that could override the name, so the rest of
        // the loop does not apply to the raw cases.
        if (c.found == ImageFormat::Raw) continue;

        std::string error;
        // FormatOrigin::FileName says that raw was only concluded from the file's name. That is
        // what lets the header decide; the next open leaves the argument out and gets raw.
        auto image = machine::DiskImage::open(path, ImageFormat::Raw, true, nullptr, error,
                                              machine::FormatOrigin::FileName);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->format(), c.found);
        EXPECT_EQ(image->geometry().totalSectors(), c.g.totalSectors());
        EXPECT_EQ(image->geometry().sectorSize, c.g.sectorSize);
        image.reset();
        // Asked for raw, it is raw.
        image = machine::DiskImage::open(path, ImageFormat::Raw, true, &c.g, error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->format(), ImageFormat::Raw);
        image.reset();
        // A geometry for it as a raw disk, without the format asked for.
        EXPECT_FALSE(machine::DiskImage::open(path, ImageFormat::Raw, true, &c.g, error,
                                              machine::FormatOrigin::FileName));
        EXPECT_NE(error.find("image by its header, which holds its geometry: leave out --geometry, or give "
                             ",format=raw"),
                  std::string::npos)
            << error;
    }
}

TEST_F(DiskImageTest, TransfersMoveExactlyTheRequestedSectorsOfTheDataArea) {
    // 1000 cylinders of 136 sectors: sector numbers past 65535 need DX.
    std::string path = attach(0x80, ImageFormat::Hdi, chs(1000, 8, 17, 512));
    // Sector 70000 does not fit in 16 bits. If DX were ignored the write would land on sector 4464
    // (1170h).
    const uint32_t sector = 70000;
    m->memory().fill(BUFFER, 0x5A, 1024);
    pc98::Regs r = transfer(true, 0x80, sector, 1024);
    EXPECT_EQ(r.x.cflag, 0);
    EXPECT_EQ(r.h.ah, 0);
    // The range starts one byte before the two written sectors and ends one byte after them: index
    // 0 is the last byte of sector 69999, 1 to 1024 are the data, and 1025 is the first byte of
    // sector 70002. Both neighbours must still be zero.
    std::vector<uint8_t> bytes = readFileRange(path, 4096 + uint64_t(sector) * 512 - 1, 1026);
    ASSERT_EQ(bytes.size(), 1026u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0x5A);
    EXPECT_EQ(bytes[1024], 0x5A);
    EXPECT_EQ(bytes[1025], 0);

    // Wipes the pattern left from the write, so that 5Ah in the buffer can only have come from the
    // disk.
    m->memory().fill(BUFFER, 0, 2048);
    // Reading starts one sector later than the write did, so the first 512 bytes are the second
    // written sector and the next 512 come from sector 70002, which was never written.
    r = transfer(false, 0x80, sector + 1, 1024);
    EXPECT_EQ(r.x.cflag, 0);
    EXPECT_EQ(m->memory().byte(BUFFER + 511), 0x5A);
    EXPECT_EQ(m->memory().byte(BUFFER + 512), 0);
    EXPECT_EQ(traceLines(), (std::vector<std::string>{
                                "disk write daua=80 sector=70000 bytes=1024 status=00",
                                "disk read daua=80 sector=70001 bytes=1024 status=00"}));
}

TEST_F(DiskImageTest, FailedTransfersReturnABiosStatusAndChangeNothing) {
    std::string path = attach(0x80, ImageFormat::Hdi, chs(10, 8, 17, 512));
    std::string roPath = attach(0xA3, ImageFormat::Nhd, chs(10, 8, 17, 512), DiskStart(), true);
    // Sectors are numbered from 0, so 10 x 8 x 17 = 1360 sectors end at 1359.
    const uint32_t last = 10 * 8 * 17 - 1;
    // Both files are kept whole, header included, to compare with at the end. That comparison only
    // works because the writes in the table are meant to fail; the successful cases are reads.
    std::vector<uint8_t> before = readFileBytes(path);
    std::vector<uint8_t> roBefore = readFileBytes(roPath);
    m->memory().fill(BUFFER, 0x77, 4096);
    struct Case {
        bool write;
        uint8_t daua;
        uint32_t sector;
        uint16_t bytes;
        // In the 20h case the buffer 2FFF:FF00 is linear 3FEF0h. Its 512 bytes end at 400EFh, past
        // the 64 KB boundary at 40000h, and they run beyond offset FFFFh of the segment as well.
        uint16_t es, bp;
        // The expected AH. Zero is success, and the loop also expects the carry flag to be set for
        // exactly the other values.
        uint8_t status;
    } cases[] = {
        {false, 0x80, last, 512, 0x3000, 0, 0x00},      // the last sector is there
        {false, 0x80, last, 513, 0x3000, 0, 0x40},      // ... but no part of the next
        {true, 0x80, last, 1024, 0x3000, 0, 0x40},      // nothing past the data area
        {true, 0x80, 0xFFFFFFFF, 512, 0x3000, 0, 0x40},
        {true, 0xA3, 0, 512, 0x3000, 0, 0x70},          // write-protected
        {false, 0xA3, 0, 512, 0x3000, 0, 0x00},
        {true, 0x80, 0, 512, 0x2FFF, 0xFF00, 0x20},     // the buffer crosses 3000:0000
        {false, 0x81, 0, 512, 0x3000, 0, 0x60},         // no such unit
    };
    for (const Case& c : cases) {
        Call call;
        call.ah = c.write ? 0x05 : 0x06;
        call.al = uint8_t(c.daua & 0x7F);
        call.bx = c.bytes;
        call.cx = uint16_t(c.sector);
        call.dx = uint16_t(c.sector >> 16);
        call.es = c.es;
        call.bp = c.bp;
        pc98::Regs r = callDisk(call);
        EXPECT_EQ(r.h.ah, c.status) << c.sector << " " << c.bytes;
        EXPECT_EQ(r.x.cflag != 0, c.status != 0);
    }
    // A cylinder/head/sector address (bit 7 of AL set) past the geometry.
    Call chsRead;
    // In this form CX is the cylinder, DH the head and DL the sector, so DX=7F00h asks for head
    // 127, sector 0 on a disk with 8 heads.
    chsRead.ah = 0x06;
    chsRead.al = 0x80;
    chsRead.bx = 512;
    chsRead.dx = 0x7F00;
    chsRead.es = 0x3000;
    EXPECT_EQ(callDisk(chsRead).h.ah, 0x40);
    EXPECT_EQ(readFileBytes(path), before);  // header and data untouched
    EXPECT_EQ(readFileBytes(roPath), roBefore);
    std::vector<std::string> lines = traceLines();
    // Eight calls from the table and the one above. Refused calls leave a trace line too, so the
    // indexes below follow the order of the table, and a case added in front of them shifts them.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[4], "disk write daua=A3 sector=0 bytes=512 status=70");
    EXPECT_EQ(lines[7], "disk read daua=81 sector=0 bytes=512 status=60");
    EXPECT_EQ(lines[8], "disk read daua=80 chs=0/127/0 bytes=512 status=40");
}

TEST_F(DiskImageTest, WritesNeverReachTheHeaderOrPastTheEndOfTheImage) {
    std::string path = attach(0x80, ImageFormat::Hdi, chs(2, 2, 4, 512));
    std::vector<uint8_t> before = readFileBytes(path);
    m->memory().fill(BUFFER, 0xEE, 8192);
    // The disk has 2 x 2 x 4 = 16 sectors, so this single write of 8192 bytes fills it from the
    // first byte of data to the last.
    EXPECT_EQ(transfer(true, 0x80, 0, 16 * 512).h.ah, 0);  // the whole disk
    std::vector<uint8_t> after = readFileBytes(path);
    // An unchanged size shows that nothing was appended. The header must match byte for byte, and
    // from offset 4096 on there may be nothing but the pattern.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 4096, after.begin()));
    for (size_t i = 4096; i < after.size(); ++i) ASSERT_EQ(after[i], 0xEE) << i;
}

TEST_F(DiskImageTest, APartialLastSectorMovesOnlyTheBytesAskedFor) {
    // Covers sectors 0 to 2, so sector 1, the one transferred, has known bytes on both sides of
    // it.
    DiskStart start(3 * 2048, 0x11);
    std::string path = attach(0xA0, ImageFormat::Raw, chs(4, 1, 4, 2048), start);
    m->memory().fill(BUFFER, 0xCC, 4096);
    EXPECT_EQ(transfer(false, 0xA0, 1, 512).h.ah, 0);
    EXPECT_EQ(m->memory().byte(BUFFER + 511), 0x11);
    EXPECT_EQ(m->memory().byte(BUFFER + 512), 0xCC);  // the rest of the sector is not delivered
    m->memory().fill(BUFFER, 0x22, 512);
    EXPECT_EQ(transfer(true, 0xA0, 1, 512).h.ah, 0);
    // A raw image has no header, so sector 1 starts at file offset 2048. The write covers 2048 to
    // 2559, and the bytes at 2047 and 2560 are its untouched neighbours.
    std::vector<uint8_t> bytes = readFileBytes(path);
    EXPECT_EQ(bytes[2047], 0x11);
    EXPECT_EQ(bytes[2048], 0x22);
    EXPECT_EQ(bytes[2559], 0x22);
    EXPECT_EQ(bytes[2560], 0x11);  // the rest of the sector is kept
}

TEST_F(DiskImageTest, FaultsFailOnlyTheTransfersTheyName) {
    attach(0x80, ImageFormat::Hdi, chs(10, 8, 17, 512));
    attach(0x81, ImageFormat::Hdi, chs(10, 8, 17, 512));
    // The read fault names sector 5 of 80h alone. A transfer meets it when its range includes that
    // sector, wherever the range starts and however few bytes of the sector it asks for.
    addFault(0x80, machine::DiskFault::READ, 5, 0xE0);
    addFault(0x81, machine::DiskFault::SENSE, 0, 0x60);

    EXPECT_EQ(transfer(false, 0x80, 0, 5 * 512).h.ah, 0x00);  // sectors 0-4
    EXPECT_EQ(transfer(false, 0x80, 4, 1024).h.ah, 0xE0);     // 4-5 touches 5
    EXPECT_EQ(transfer(false, 0x80, 5, 1).h.ah, 0xE0);
    EXPECT_EQ(transfer(true, 0x80, 5, 512).h.ah, 0x00);       // writes are not named
    EXPECT_EQ(transfer(false, 0x81, 5, 512).h.ah, 0x00);      // nor the other disk
    // The fault on 81h is of the sense kind, which is why the read of that disk above succeeds and
    // only function 84h reports 60h.
    Call c;
    c.ah = 0x84;
    c.al = 0x81;
    pc98::Regs r = callDisk(c);
    EXPECT_EQ(r.x.cflag, 1);
    EXPECT_EQ(r.h.ah, 0x60);
    EXPECT_EQ(traceLines().back(), "disk sense daua=81 status=60");
}

// A boot program may address a sector by cylinder, head and sector (bit 7
// of AL set, the sector counted from 0) or by its linear number: both reach
// the same bytes on every sector size, and the faults name the sector
// whichever form reached it.
TEST_F(DiskImageTest, CylinderHeadSectorAddressesReachTheSectorsTheLinearNumbersDo) {
    struct Case {
        uint8_t daua;
        ImageFormat format;
        Geometry g;
    } cases[] = {
        {0x80, ImageFormat::Nhd, chs(6, 8, 33, 256)},
        {0x81, ImageFormat::Hdi, chs(6, 8, 17, 512)},
        {0xA0, ImageFormat::Raw, chs(6, 4, 9, 1024)},
        {0xA1, ImageFormat::Hdi, chs(6, 2, 5, 2048)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g.sectorSize);
        // Every sector starts with its linear number.
        DiskStart start(c.g.dataBytes(), 0);
        // The number stored in a sector tells which one was really read, so an error in the
        // address arithmetic shows up as a wrong value and not just as a status.
        for (uint32_t sector = 0; sector < c.g.totalSectors(); ++sector)
            putLe32(start, size_t(sector) * c.g.sectorSize, sector);
        attach(c.daua, c.format, c.g, start);
        uint32_t last = uint32_t(c.g.totalSectors() - 1);
        // The fault is set by linear number, and the last sector is read further down in both
        // forms to see that each of them meets it.
        addFault(c.daua, machine::DiskFault::READ, last, 0xE0);
        // linear is (cylinder x heads + head) x sectors per track + sector. On unit 81h, with 8
        // heads and 17 sectors, 3/7/2 gives (3 x 8 + 7) x 17 + 2 = 529. The last three rows go one
        // past the end of a single component.
        struct Address {
            uint16_t cylinder;
            uint8_t head, sector;
            uint32_t linear;  // UINT32_MAX: refused
        } addresses[] = {
            {0, 0, 0, 0},
            {0, 0, uint8_t(c.g.sectors - 1), c.g.sectors - 1},
            {0, 1, 0, c.g.sectors},
            {3, uint8_t(c.g.heads - 1), 2, (3 * c.g.heads + c.g.heads - 1) * c.g.sectors + 2},
            {0, 0, uint8_t(c.g.sectors), UINT32_MAX},  // sector past the track
            {0, uint8_t(c.g.heads), 0, UINT32_MAX},    // head past the cylinder
            {uint16_t(c.g.cylinders), 0, 0, UINT32_MAX},
        };
        for (const Address& a : addresses) {
            Call call;
            call.ah = 0x06;
            // The DA/UA goes in unchanged, with bit 7 set, and that makes this the
            // cylinder/head/sector form; transfer() clears the bit for the linear one.
            call.al = c.daua;
            call.bx = uint16_t(c.g.sectorSize);
            call.cx = a.cylinder;
            call.dx = uint16_t(a.head << 8 | a.sector);
            // A value that is not on the disk at these places, so a refused read can be seen to
            // have left the buffer alone.
            m->memory().fill(BUFFER, 0xEE, c.g.sectorSize);
            pc98::Regs r = callDisk(call);
            if (a.linear == UINT32_MAX) {
                EXPECT_EQ(r.h.ah, 0x40) << a.cylinder << "/" << int(a.head) << "/" << int(a.sector);
                EXPECT_EQ(r.x.cflag, 1);
                EXPECT_EQ(m->memory().byte(BUFFER), 0xEE);
                continue;
            }
            ASSERT_EQ(r.h.ah, 0x00) << a.cylinder << "/" << int(a.head) << "/" << int(a.sector);
            // The low word is enough to tell the sectors apart: the largest of these disks has 6 x
            // 8 x 33 = 1584 sectors.
            EXPECT_EQ(m->memory().word(BUFFER), uint16_t(a.linear));
            pc98::Regs l = transfer(false, c.daua, a.linear, uint16_t(c.g.sectorSize));
            EXPECT_EQ(l.h.ah, 0x00);
            EXPECT_EQ(m->memory().word(BUFFER), uint16_t(a.linear));
        }
        // The highest cylinder, head and sector are the last linear sector: on unit 80h 5/7/32 is
        // (5 x 8 + 7) x 33 + 32 = 1583.
        Call lastSector;
        lastSector.ah = 0x06;
        lastSector.al = c.daua;
        lastSector.bx = uint16_t(c.g.sectorSize);
        lastSector.cx = uint16_t(c.g.cylinders - 1);
        lastSector.dx = uint16_t((c.g.heads - 1) << 8 | (c.g.sectors - 1));
        pc98::Regs r = callDisk(lastSector);
        EXPECT_EQ(r.h.ah, 0xE0);
        EXPECT_EQ(r.x.cflag, 1);
        EXPECT_EQ(transfer(false, c.daua, last, 1).h.ah, 0xE0);
        // A recalibrate succeeds on the unit in either form.
        Call recalibrate;
        // Function 07h moves no data, so only the unit in AL matters and the other registers stay
        // at their defaults.
        recalibrate.ah = 0x07;
        recalibrate.al = c.daua;
        r = callDisk(recalibrate);
        EXPECT_EQ(r.h.ah, 0x00);
        EXPECT_EQ(r.x.cflag, 0);
    }
    std::vector<std::string> lines = traceLines();
    // A cylinder/head/sector read that was carried out is traced with both the address as given
    // and the linear number worked out from it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "disk read daua=81 chs=3/7/2 sector=529 bytes=512 status=00"),
              lines.end());
    Call missing;
    missing.ah = 0x07;
    // Unit 83h with bit 7 cleared. It is not among the units attached above, so even a call that
    // moves no data reports 60h.
    missing.al = 0x03;
    pc98::Regs r = callDisk(missing);
    EXPECT_EQ(r.h.ah, 0x60);
    EXPECT_EQ(r.x.cflag, 1);
}

// The descriptor this process has open on path, or -1.
int descriptorOf(const std::string& path) {
    std::error_code ec;
    // The links give absolute, resolved paths, so the wanted path is brought to the same form
    // before comparing.
    std::filesystem::path want = std::filesystem::canonical(path, ec);
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::filesystem::path target = std::filesystem::read_symlink(e.path(), ec);
        // An entry whose link cannot be read is passed over. The name of the entry is the
        // descriptor number itself.
        if (!ec && target == want) return std::stoi(e.path().filename().string());
    }
    return -1;
}

TEST_F(DiskImageTest, ImagesAreFlushedAtTheEndAndAFailedFlushIsReported) {
    std::string kept = attach(0x80, ImageFormat::Hdi, chs(10, 8, 17, 512));
    std::string lost = attach(0x81, ImageFormat::Hdi, chs(10, 8, 17, 512));
    std::string unclosed = attach(0x82, ImageFormat::Hdi, chs(10, 8, 17, 512));
    m->memory().fill(BUFFER, 0x5A, 512);
    // Only 80h and 81h are written, which gives them something to flush. 82h is left unwritten so
    // that its failure can come from the close alone.
    ASSERT_EQ(transfer(true, 0x80, 0, 512).h.ah, 0);
    ASSERT_EQ(transfer(true, 0x81, 0, 512).h.ah, 0);
    // 81h's file turns into one that cannot be flushed.
    int fd = descriptorOf(lost);
    ASSERT_GE(fd, 0);
    int null = ::open("/dev/null", O_RDWR);
    // The image goes on using the same descriptor number, but the number now leads to /dev/null,
    // where a flush fails. The close that follows still works.
    ASSERT_EQ(::dup2(null, fd), fd);
    ::close(null);
    // A close that fails after a good flush (as on NFS) cannot be had from
    // a local file system, and the machine has no hook to make it fail.
    // What stands in: 82h, never written and so never flushed, has its
    // descriptor closed from under it, and its own close fails (EBADF).
    int other = descriptorOf(unclosed);
    ASSERT_GE(other, 0);
    // Nothing may open a file between this line and closeDisks: it could be given the freed
    // number, and the image's close would then succeed on the wrong file.
    ASSERT_EQ(::close(other), 0);
    std::string errors;
    // One failure makes the result false but does not stop the others from being closed. The
    // messages come in unit order, one to a line: 81h's at the very start of the text, 82h's after
    // a newline, and none for 80h.
    EXPECT_FALSE(m->closeDisks(errors));
    EXPECT_EQ(errors.find(kept), std::string::npos) << errors;
    EXPECT_EQ(errors.rfind(lost + ": the image's changes may not have reached", 0), 0u) << errors;
    EXPECT_NE(errors.find("\n" + unclosed + ": closing the image failed: "), std::string::npos) << errors;
    EXPECT_EQ(readFileRange(kept, 4096, 512), std::vector<uint8_t>(512, 0x5A));
    // No descriptor is left on the good image, so it was really closed and not just flushed.
    EXPECT_EQ(descriptorOf(kept), -1);
    // Closed: later transfers fail, a second close has nothing to report.
    EXPECT_EQ(transfer(false, 0x80, 0, 512).h.ah, machine::DISK_STATUS_DATA_ERROR);
    errors.clear();
    EXPECT_TRUE(m->closeDisks(errors));
    EXPECT_EQ(errors, "");
}

TEST_F(DiskImageTest, DosLettersFollowTheBootDiskThenDauaOrderThenTheFloppies) {
    // 80: two active FAT partitions, a sleeping one and a non-DOS one.
    DiskStart d80;
    putPc98Ipl(d80);
    // The arguments after the slot are the two id bytes and the first and last cylinder. Bit 7 of
    // the second id byte makes a partition active, so A1h and 81h count here and 21h does not; C4h
    // is active but is no DOS type. That leaves two letters for 80h.
    putPc98Entry(d80, 512, 0, 0xA0, 0xA1, 1, 10);
    putPc98Entry(d80, 512, 1, 0x20, 0x21, 11, 20);   // sleeping: sid bit 7 clear
    putPc98Entry(d80, 512, 2, 0xA0, 0xC4, 21, 30);   // BSD
    putPc98Entry(d80, 512, 3, 0x20, 0x81, 31, 40);
    // 81: 256-byte sectors, 8 entries read; the ninth slot is not a table entry.
    DiskStart d81;
    putPc98Ipl(d81);
    putPc98Entry(d81, 256, 0, 0xA0, 0x91, 1, 5);
    // Slot 8 lies beyond the 8 entries read from a 256-byte sector. Were it read as well, 81h
    // would get two letters and not one.
    putPc98Entry(d81, 256, 8, 0xA0, 0x91, 6, 9);
    // A3: a PC/AT disk; MS-DOS for the PC-98 gives it no letter.
    DiskStart dA3;
    putMbrEntry(dA3, 0, 0x80, 0x06, 63, 1000);
    // A5: one FAT32 partition.
    DiskStart dA5;
    putPc98Ipl(dA5);
    putPc98Entry(dA5, 512, 0, 0xA0, 0xE1, 1, 10);
    attach(0x80, ImageFormat::Hdi, chs(50, 8, 17, 512), d80);
    attach(0x81, ImageFormat::Thd, chs(20, 8, 33, 256), d81);
    attach(0xA3, ImageFormat::Hdi, chs(50, 8, 17, 512), dA3);
    attach(0xA5, ImageFormat::Nhd, chs(50, 8, 17, 512), dA5);
    // The DA/UA bytes in letter order. The map holds them at every second byte from offset 27, one
    // for each of 26 letters, and zero means that the letter is free.
    auto letters = [&] {
        std::vector<uint8_t> out;
        for (int i = 0; i < 26; ++i)
            if (m->dosDriveMap()[27 + 2 * i]) out.push_back(m->dosDriveMap()[27 + 2 * i]);
        return out;
    };
    // A unit appears once for each letter it gets, so 80h with two usable partitions is listed
    // twice. A3h appears in none of the lists.
    struct Case {
        uint8_t boot;
        std::vector<uint8_t> letters;
    } cases[] = {
        {0x80, {0x80, 0x80, 0x81, 0xA5, 0x90, 0x91}},
        {0xA5, {0xA5, 0x80, 0x80, 0x81, 0x90, 0x91}},
        {0x90, {0x90, 0x91, 0x80, 0x80, 0x81, 0xA5}},  // booted from a floppy
    };
    for (const Case& c : cases) {
        m->setBootDevice(c.boot);
        // The letters are worked out anew for each boot device, and the exact comparison shows
        // that none from the round before are left over.
        m->assignDosDrives();
        EXPECT_EQ(letters(), c.letters) << std::hex << int(c.boot);
    }
    // An explicit list is taken as it stands: A3h gets a letter here although the assignment above
    // gives it none, and letters not in the list are emptied.
    m->setDosDrives({0x80, 0x80, 0xA3});
    EXPECT_EQ(letters(), (std::vector<uint8_t>{0x80, 0x80, 0xA3}));
}

// pc98's --boot may go without a DA/UA: it boots the disk when no program
// follows, and names the boot device for a program as kukaku's does.
TEST(DiskHostOptions, Pc98BootsTheDiskOnlyWithoutAProgram) {
    using machine::HostOptions;
    using machine::HostProgram;
    // bootDaua is -1 when --boot stands without a unit, and bytes is 0 when no load size is given.
    // In the last row the -- ends the options, so KUKAKU.EXE is a program and the machine does not
    // start from the disk.
    struct Good {
        std::vector<std::string> args;
        bool fromDisk;
        int bootDaua;
        uint16_t segment;
        uint32_t bytes;
    } good[] = {
        {{"--boot", "--disk", "80=a.hdi"}, true, -1, 0x1FE0, 0},
        {{"--disk", "80=a.hdi", "--disk", "a1=b.nhd", "--boot", "A1"}, true, 0xA1, 0x1FE0, 0},
        {{"--boot", "--boot-load", "1fc0,1024", "--disk", "80=a.hdi"}, true, -1, 0x1FC0, 1024},
        {{"--boot", "80", "--disk", "80=a.hdi", "KUKAKU.EXE"}, false, 0x80, 0x1FE0, 0},
        {{"--boot", "--disk", "80=a.hdi", "--", "KUKAKU.EXE"}, false, -1, 0x1FE0, 0},
    };
    for (const Good& g : good) {
        HostOptions o;
        std::string error;
        ASSERT_TRUE(machine::parseHostOptions(g.args, o, error, HostProgram::Pc98)) << error;
        EXPECT_EQ(o.bootFromDisk, g.fromDisk) << g.args.size();
        EXPECT_EQ(o.bootDaua, g.bootDaua);
        EXPECT_EQ(o.bootLoadSegment, g.segment);
        EXPECT_EQ(o.bootLoadBytes, g.bytes);
    }
    HostOptions o;
    std::string error;
    // Without the HostProgram argument the options are read as kukaku's, where --boot needs a
    // unit.
    EXPECT_FALSE(machine::parseHostOptions({"--boot", "--disk", "80=a.hdi"}, o, error));  // kukaku's needs one
    EXPECT_NE(error.find("--boot takes a DA/UA"), std::string::npos) << error;
    EXPECT_FALSE(machine::parseHostOptions({"--boot-load", "1fc0", "--disk", "80=a.hdi"}, o, error));
    // The whole text is compared, though error still held the message of the refusal before, so a
    // new refusal has to replace the old text and not add to it.
    EXPECT_EQ(error, "--boot-load is pc98's: it goes with --boot, which starts the machine from a disk");
}

TEST(DiskHostOptions, DiskOptionsAreReadOrRefusedWithTheReason) {
    using machine::HostOptions;
    {
        HostOptions o;
        std::string error;
        // The path itself contains a comma, so only the known settings at the end, format= and ro,
        // may be split off it. DA/UA values and hexadecimal numbers are taken in either case.
        ASSERT_TRUE(machine::parseHostOptions(
            {"--disk", "a3=/tmp/x,y.img,format=hdi,ro", "--disk", "80=d.nhd", "--fail",
             "A3:0x10:write:e0", "--fail", "80:sense", "--dos-drives", "80,80,a3", "--boot", "90",
             "--clock", "2024-02-29T23:59:58", "/C"},
            o, error))
            << error;
        ASSERT_EQ(o.disks.size(), 2u);
        EXPECT_EQ(o.disks[0].daua, 0xA3);
        EXPECT_EQ(o.disks[0].path, "/tmp/x,y.img");
        EXPECT_TRUE(o.disks[0].readOnly);
        EXPECT_EQ(o.disks[0].format, ImageFormat::Hdi);
        // No format is given for this disk; it follows from the .nhd at the end of the name.
        EXPECT_EQ(o.disks[1].format, ImageFormat::Nhd);
        EXPECT_FALSE(o.disks[1].readOnly);
        ASSERT_EQ(o.faults.size(), 2u);
        EXPECT_EQ(o.faults[0].sector, 16u);
        EXPECT_EQ(o.faults[0].status, 0xE0);
        EXPECT_EQ(o.faults[0].kind, machine::DiskFault::WRITE);
        EXPECT_EQ(o.faults[1].kind, machine::DiskFault::SENSE);
        // The status used when --fail names none.
        EXPECT_EQ(o.faults[1].status, 0xB0);
        EXPECT_EQ(o.dosDrives, (std::vector<uint8_t>{0x80, 0x80, 0xA3}));
        EXPECT_EQ(o.bootDaua, 0x90);
        EXPECT_EQ(o.config.clock.day, 29);
        // The tail keeps the space that separates it from the program's name, as MS-DOS passes it.
        EXPECT_EQ(o.config.commandTail, " /C");
    }
    // says is a part of the expected message, long enough to tell which check refused the line. 29
    // February is refused for 2023 and accepted for 2024 above, so the clock is checked against
    // the calendar.
    struct Bad {
        std::vector<std::string> args;
        const char* says;
    } bad[] = {
        {{"--disk", "84=x.hdi"}, "80-83"},
        {{"--disk", "80"}, "DAUA=PATH"},
        {{"--disk", "80=x.img,format=vhd"}, "format is raw"},
        // bash expands a0=~/... as an assignment's value, never 80=~/...
        {{"--disk", "80=~/pc98/x.hdi,ro"},
         "--disk 80=~/pc98/x.hdi,ro: no file ~/pc98/x.hdi: a shell leaves a ~ after 80= as it is; "
         "write 80=\"$HOME/pc98/x.hdi,ro\""},
        {{"--disk", "80=a.hdi", "--disk", "80=b.hdi"}, "two images for DA/UA 80"},
        {{"--disk", "80=a.img", "--geometry", "81=10/8/17/512"}, "no --disk attaches 81"},
        {{"--disk", "80=a.img", "--geometry", "80=10/8/17/500"}, "sector size"},
        {{"--disk", "80=a.img", "--geometry", "80=10/8/17"}, "C/H/S/LEN"},
        {{"--disk", "80=a.img", "--fail", "80:5:05"}, "--fail takes"},
        {{"--disk", "80=a.img", "--fail", "A0:5"}, "no --disk attaches A0"},
        {{"--dos-drives", "80,xyz"}, "--dos-drives takes"},
        {{"--clock", "2023-02-29T00:00:00"}, "--clock takes"},
        {{"--new-image", "x.hdi"}, "needs --geometry"},
        {{"--geometry", "10/8/17/512"}, "is for --new-image"},
        {{"--list", "--apply", "x.txt", "--disk", "80=a.hdi"}, "each make a run of their own"},
        {{"--convert", "a.img", "b.hdi", "--disk", "80=a.hdi"}, "--convert reads IN and writes OUT: it takes no --disk"},
        {{"--json", "--disk", "80=a.hdi"}, "--json goes with --list"},
        {{"--list", "--script", "k.txt", "--disk", "80=a.hdi"}, "--list only reads, without the screen: it takes no --script"},
        {{"--list", "--trace", "t.txt", "--disk", "80=a.hdi"}, "it takes no --trace"},
        {{"--list", "--backup", "b", "--disk", "80=a.hdi"}, "no --backup"},
        {{"--convert", "a.img"}, "--convert needs two values, IN[,format=F] OUT[,format=F]"},
    };
    for (const Bad& b : bad) {
        HostOptions o;
        std::string error;
        EXPECT_FALSE(machine::parseHostOptions(b.args, o, error)) << b.says;
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
    }
    // --list's image paths stand where the tail would be; they never reach
    // MS-DOS, so its 126-byte limit does not hold for them.
    HostOptions o;
    std::string error;
    // Two names of 104 characters come to more than 200, well over the limit that a real command
    // tail would have to keep.
    EXPECT_TRUE(machine::parseHostOptions({"--list", std::string(100, 'a') + ".hdi", std::string(100, 'b') + ".hdi"},
                                          o, error))
        << error;
}

// A memory image starts as zeros and keeps partial-sector writes as a file
// does; an overlay shows its writes over the file, leaves the file alone
// until commit and then puts exactly those sectors there.
TEST_F(DiskImageTest, MemoryAndOverlayImagesKeepWritesUntilCommitted) {
    Geometry g = chs(4, 1, 4, 512);
    auto memory = machine::DiskImage::inMemory(g);
    // Filled with a value the image does not hold, so the zeros checked next must have been
    // delivered by the read.
    std::vector<uint8_t> buffer(1024, 0xCC);
    ASSERT_TRUE(memory->read(2, buffer.data(), 1024));
    EXPECT_EQ(buffer, std::vector<uint8_t>(1024, 0));
    std::vector<uint8_t> half(256, 0x33);
    ASSERT_TRUE(memory->write(3, half.data(), half.size()));
    ASSERT_TRUE(memory->read(3, buffer.data(), 512));
    EXPECT_EQ(buffer[255], 0x33);
    EXPECT_EQ(buffer[256], 0);
    const uint8_t start[3] = {1, 2, 3};
    // Puts the given bytes at the start of the disk and makes the rest zero again, the earlier
    // write to sector 3 included.
    memory->resetMemory(start, 3);
    ASSERT_TRUE(memory->read(0, buffer.data(), 1024));
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(buffer[3], 0);
    ASSERT_TRUE(memory->read(3, buffer.data(), 512));
    EXPECT_EQ(buffer[0], 0);  // the earlier write is forgotten

    std::string path = file("overlay.img");
    writeImage(path, ImageFormat::Raw, g, DiskStart(16 * 512, 0x11));
    std::string error;
    // Opened writable, because commit later writes through this image. The overlay then takes
    // ownership of it, and base may not be used after the move.
    auto base = machine::DiskImage::open(path, ImageFormat::Raw, false, &g, error);
    ASSERT_TRUE(base) << error;
    auto overlay = machine::DiskImage::overlay(std::move(base));
    EXPECT_EQ(overlay->path(), path);
    ASSERT_TRUE(overlay->write(5, half.data(), half.size()));
    ASSERT_TRUE(overlay->read(5, buffer.data(), 512));
    EXPECT_EQ(buffer[255], 0x33);
    EXPECT_EQ(buffer[256], 0x11);  // the rest of the sector comes from the file
    EXPECT_EQ(readFileBytes(path), std::vector<uint8_t>(16 * 512, 0x11));
    // A range commits only the sectors in it, up to but not including its end.
    ASSERT_TRUE(overlay->write(6, half.data(), half.size()));
    // The range is sector 6 alone. The next commit, from 0 up to 5, stops just before sector 5, so
    // that one is still held and the file does not have it yet.
    ASSERT_TRUE(overlay->commit(error, 6, 7)) << error;
    ASSERT_TRUE(overlay->commit(error, 0, 5)) << error;
    EXPECT_EQ(overlay->sectorsHeld(), 1u);
    std::vector<uint8_t> expected(16 * 512, 0x11);
    // Sector 6 starts at 6 x 512 = 3072. Only its first 256 bytes change; the other half is
    // written back as it was read from the file.
    std::fill(expected.begin() + 6 * 512, expected.begin() + 6 * 512 + 256, 0x33);
    EXPECT_EQ(readFileBytes(path), expected);
    // Without a range the commit takes whatever is still held, here sector 5, and nothing is left
    // in the overlay afterwards.
    ASSERT_TRUE(overlay->commit(error)) << error;
    EXPECT_EQ(overlay->sectorsHeld(), 0u);
    std::fill(expected.begin() + 5 * 512, expected.begin() + 5 * 512 + 256, 0x33);
    EXPECT_EQ(readFileBytes(path), expected);
    EXPECT_TRUE(overlay->close(error)) << error;
}
