// Layout recognition on the start of real disk images: every kind the
// probe assigns, with its signature and preliminary partition count, and
// the precedence between the tests.
#include "kukaku/layout/layout_probe.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "disk_images.h"
#include "kukaku/base/options.h"
#include "kukaku/control/startup.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_discovery.h"
#include "kukaku/scan/drive_scan.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/disk/drive_discovery.h"

using machine::ImageFormat;

namespace {
const std::vector<uint8_t> PROTECTIVE = {0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF,
                                         0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
const std::vector<uint8_t> PROTECTIVE_ALT = {0x00, 0x00, 0x01, 0x00, 0xEE, 0xFE, 0xFF, 0xFF,
                                             0x01, 0x00, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00};

void pc98SignatureSector(DiskStart& d, uint32_t value) {
    putLe32(d, 0x2000, value);
    putBytes(d, 0x21FE, {0x55, 0xAA});
}
void necMenu(DiskStart& d) { putText(d, 1024 + 80, "NEC "); }
void gptHeader(DiskStart& d) { putText(d, 512, "EFI PART"); }
void bootProgram(DiskStart& d, std::vector<uint8_t> start) {
    putBytes(d, 0, start);
    putMbrEntry(d, 0, 0x80, 0x06, 63, 80000);
    putLe32(d, 0x1B8, 0xCAFEF00D);
}
void fatBootSector(DiskStart& d) {
    putBytes(d, 0, {0xEB, 0x3C, 0x90});
    putText(d, 3, "MSDOS5.0");
    putText(d, 0x36, "FAT16   ");
    putLe32(d, 0x1B8, 0x0BADCAFE);
    putBootMark(d);
}

struct Case {
    const char* what;
    std::function<void(DiskStart&)> build;
    uint16_t kind;
    uint32_t signature;
    uint16_t count;
    machine::Geometry geometry = chs(615, 8, 17, 512);
    ImageFormat format = ImageFormat::Hdi;
    bool senseReportsNoSectors = false;
};
}  // namespace

class LayoutProbeTest : public DiskTest {
protected:
    // Probes a fresh machine's disk 80h built by the case.
    DriveRecord probe(const Case& c, int16_t& result) {
        boot();
        DiskStart d;
        c.build(d);
        attach(0x80, c.format, c.geometry, d);
        // No cylinders, heads or sectors, but a sector length the drive can use.
        if (c.senseReportsNoSectors) m->disk(0x80)->sense = chs(0, 0, 0, 512);
        startProgram(0x80);
        std::memset(startArea, 0, START_AREA_BYTES);
        DriveRecord r;
        std::memset(&r, 0, sizeof r);
        result = probeLayout(0x80, &r);
        return r;
    }
};

TEST_F(LayoutProbeTest, EveryKindWithItsSignatureAndPreliminaryCount) {
    const Case cases[] = {
        {"zero sector 0, whatever follows",
         [](DiskStart& d) {
             putText(d, 512 + 4, "IPL1");
             pc98SignatureSector(d, 0x11111111);
         },
         KIND_UNFORMATTED, 0, 0},
        {"PC-98 IPL with a signature sector",
         [](DiskStart& d) {
             putPc98Ipl(d);
             putPc98Entry(d, 512, 0, 0xA0, 0xA1, 1, 100);
             putLe32(d, 0x1B8, 0x99999999);
             pc98SignatureSector(d, 0x12345678);
         },
         KIND_PC98, 0x12345678, 0},
        {"PC-98 without the signature mark keeps the PC/AT place",
         [](DiskStart& d) {
             putPc98Ipl(d);
             putLe32(d, 0x1B8, 0x99999999);
             putLe32(d, 0x2000, 0x12345678);
         },
         KIND_PC98, 0x99999999, 0},
        {"this program's IPL and the NEC menu",
         [](DiskStart& d) {
             putPc98Ipl(d);
             putBytes(d, 0xFE, {0x55, 0xAA});
             necMenu(d);
         },
         KIND_PC98, 0, 0},
        {"... with PC/AT words at 1C2h, 1C6h, 1CAh",
         [](DiskStart& d) {
             putPc98Ipl(d);
             putBytes(d, 0xFE, {0x55, 0xAA});
             necMenu(d);
             putLe16(d, 0x1C2, 1);
             putLe32(d, 0x1C6, 0x3F);
             putLe32(d, 0x1CA, 0x1000);
         },
         KIND_NEC_PLUS, 0, 1},
        {"NEC menu behind another IPL",
         [](DiskStart& d) {
             putPc98Ipl(d);
             necMenu(d);
         },
         KIND_NEC_PLUS, 0, 0},
        {"IPL1 at byte 12 is still seen", [](DiskStart& d) { putText(d, 12, "IPL1"); }, KIND_PC98, 0, 0},
        {"IPL1 at byte 16 is not",
         [](DiskStart& d) {
             putText(d, 16, "IPL1");
             putBootMark(d);
         },
         KIND_IBM, 0, 0},
        {"IPL1 wins over 55 AA and a GPT header",
         [](DiskStart& d) {
             putPc98Ipl(d);
             gptHeader(d);
             putBytes(d, 0x1BE, PROTECTIVE);
         },
         KIND_PC98, 0, 1},
        {"GPT with the standard protective entry",
         [](DiskStart& d) {
             putBytes(d, 0x1BE, PROTECTIVE);
             putBootMark(d);
             putLe32(d, 0x1B8, 0x5EED5EED);
             gptHeader(d);
         },
         KIND_GPT, 0x5EED5EED, 0},
        {"standard form with another sector count",
         [](DiskStart& d) {
             putBytes(d, 0x1BE, PROTECTIVE);
             putLe32(d, 0x1CA, 83639);
             putBootMark(d);
             gptHeader(d);
         },
         KIND_HYBRID_GPT, 0, 1},
        {"alternative protective form, any count",
         [](DiskStart& d) {
             putBytes(d, 0x1BE, PROTECTIVE_ALT);
             putBootMark(d);
             gptHeader(d);
         },
         KIND_GPT, 0, 0},
        {"hybrid GPT",
         [](DiskStart& d) {
             putMbrEntry(d, 0, 0x80, 0x07, 2048, 40000);
             putBytes(d, 0x1CE, PROTECTIVE);
             gptHeader(d);
         },
         KIND_HYBRID_GPT, 0, 1},
        {"GRUB at byte 1023 wins over LILO and a FAT boot sector",
         [](DiskStart& d) {
             fatBootSector(d);
             putText(d, 6, "LILO");
             putText(d, 1023, "GRUB");
         },
         KIND_GRUB, 0x0BADCAFE, 0},
        {"MBM with its zero byte",
         [](DiskStart& d) {
             bootProgram(d, {0xFA, 0x33, 0xC0, 0x8E});
             putBytes(d, 0x100, {'M', 'B', 'M', 0});
         },
         KIND_MBM, 0xCAFEF00D, 1},
        {"MBM named at byte 2",
         [](DiskStart& d) {
             putText(d, 2, "MBM ");
             putBootMark(d);
         },
         KIND_MBM, 0, 0},
        {"LILO wins over a FAT boot sector",
         [](DiskStart& d) {
             fatBootSector(d);
             putText(d, 0x200 - 0x10, "LILO");
         },
         KIND_LILO, 0x0BADCAFE, 0},
        {"FAT16 superfloppy of 65,536 sectors signs with its first bytes",
         fatBootSector, KIND_SUPERFLOPPY, 0x4D903CEB, 0, chs(64, 16, 64, 512)},
        {"a 2,880-sector floppy image keeps the signature of 1B8h",
         fatBootSector, KIND_SUPERFLOPPY, 0x0BADCAFE, 0, chs(80, 2, 18, 512), ImageFormat::Raw},
        {"boot sector marked by 29h at 26h only",
         [](DiskStart& d) {
             putBytes(d, 0, {0xEB, 0x58, 0x90});
             putBytes(d, 0x26, {0x29});
             putBootMark(d);
         },
         KIND_SUPERFLOPPY, 0x009058EB, 0,
         chs(64, 16, 64, 512)},
        {"NTLD marks an NT boot sector",
         [](DiskStart& d) {
             putBytes(d, 0, {0xEB, 0x52, 0x90});
             putText(d, 0x1A0, "NTLDR");
             putBootMark(d);
         },
         KIND_SUPERFLOPPY, 0x009052EB, 0},
        {"EB xx 90 without any marker",
         [](DiskStart& d) {
             putBytes(d, 0, {0xEB, 0x3C, 0x90});
             putText(d, 3, "SYSLINUX");
             putMbrEntry(d, 0, 0x80, 0x83, 1, 2);
         },
         KIND_SUPERFLOPPY_LIKE, 0, 1},
        {"FAT boot sector where the sense reports no sectors", fatBootSector, KIND_OPTICAL, 0x0BADCAFE,
         0, chs(615, 8, 17, 512), ImageFormat::Hdi, true},
        {"MS95 boot program", [](DiskStart& d) { bootProgram(d, {0xFA, 0x33, 0xC0, 0x8E}); },
         KIND_MS95, 0xCAFEF00D, 0},
        {"IBM4",
         [](DiskStart& d) {
             bootProgram(d, {0x33, 0xC0, 0x8E, 0xD0});
             putText(d, 0x150, "erta");
         },
         KIND_IBM4, 0xCAFEF00D, 0},
        {"IBM5",
         [](DiskStart& d) {
             bootProgram(d, {0x33, 0xC0, 0x8E, 0xD0});
             putText(d, 0x170, "ting");
         },
         KIND_IBM5, 0xCAFEF00D, 0},
        {"IBM4 after IBM5",
         [](DiskStart& d) {
             bootProgram(d, {0x33, 0xC0, 0x8E, 0xD0});
             putText(d, 0x170, "ting");
             putText(d, 0x150, "erta");
         },
         KIND_IBM4, 0xCAFEF00D, 0},
        {"WIN7 overrides both IBM tests",
         [](DiskStart& d) {
             bootProgram(d, {0x33, 0xC0, 0x8E, 0xD0});
             putText(d, 0x170, "ting");
             putText(d, 0x150, "erta");
             putBytes(d, 0x1B4, {0x00, 0x63, 0x7B, 0x9A});
         },
         KIND_WIN7, 0xCAFEF00D, 0},
        {"another boot program", [](DiskStart& d) { bootProgram(d, {0xFA, 0xEB, 0x00, 0x00}); },
         KIND_IBM, 0xCAFEF00D, 0},
        {"Apple partition map",
         [](DiskStart& d) {
             putText(d, 0, "ER");
             putText(d, 0x210, "Apple_partition_map");
         },
         KIND_APPLE, 0, 0},
        {"Sun label", [](DiskStart& d) { putBytes(d, 0x1FC, {0xDA, 0xBE, 0x20, 0xC1}); }, KIND_SUN,
         0, 0},
        {"BSD label at byte 64",
         [](DiskStart& d) {
             putBytes(d, 64, {0x57, 0x45, 0x56, 0x82});
             putMbrEntry(d, 0, 0, 0xA5, 1, 2);
             putBytes(d, 0x1FE, {0, 0});
         },
         KIND_BSD, 0, 0},
        {"RDSK at byte 1024 of an otherwise empty start",
         [](DiskStart& d) {
             putText(d, 8, "x");
             putText(d, 1024, "RDSK");
         },
         KIND_RDSK, 0, 0},
        {"nothing known", [](DiskStart& d) { putText(d, 0, "\x12\x34 junk"); }, KIND_UNKNOWN, 0, 0},
        {"PC-98 disk with 256-byte sectors",
         [](DiskStart& d) {
             putPc98Ipl(d);
             putPc98Entry(d, 256, 0, 0xA0, 0xA1, 1, 100);
         },
         KIND_PC98, 0, 0, chs(615, 8, 33, 256), ImageFormat::Thd},
    };
    for (const Case& c : cases) {
        int16_t result = -9;
        DriveRecord r = probe(c, result);
        EXPECT_EQ(result, PROBE_OK) << c.what;
        EXPECT_EQ(r.layoutKind, c.kind) << c.what << std::hex << " got " << r.layoutKind;
        EXPECT_EQ(r.diskSignature, c.signature) << c.what << std::hex << " got " << r.diskSignature;
        EXPECT_EQ(r.partitionCount, c.count) << c.what;
        EXPECT_EQ(r.daua, 0x80) << c.what;
        // The kinds that end in the common tail place nothing.
        const uint16_t tailKinds[] = {KIND_UNKNOWN, KIND_APPLE, KIND_SUN,  KIND_BSD,  KIND_RDSK,
                                      KIND_IBM,     KIND_MS95,  KIND_IBM4, KIND_IBM5, KIND_WIN7};
        bool tail = std::find(std::begin(tailKinds), std::end(tailKinds), c.kind) != std::end(tailKinds);
        uint32_t unit = c.senseReportsNoSectors ? 0 : c.geometry.heads * c.geometry.sectors;
        EXPECT_EQ(r.allocationUnit, tail ? 0u : unit) << c.what;
    }
}

TEST_F(LayoutProbeTest, ADriveThatIsMissingOrUnreadableIsNotClassified) {
    attach(0x81, ImageFormat::Hdi, chs(615, 8, 17, 512));
    addFault(0x81, machine::DiskFault::READ, 0, 0xE0);
    startProgram(0x81);
    DriveRecord r;
    std::memset(&r, 0, sizeof r);
    EXPECT_EQ(probeLayout(0x80, &r), PROBE_NO_DRIVE);
    EXPECT_EQ(r.daua, 0x80);
    // Sector 0 cannot be read: the error line is the only message.
    EXPECT_EQ(probeLayout(0x81, &r), PROBE_UNREADABLE);
    EXPECT_EQ(row(0), u8"   DISK I/O ERROR OCCURRED. DAUA=81, SECTOR=0～, ErCode=  0E");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(traceLines(), (std::vector<std::string>{
                                "disk sense daua=81 status=00 geometry=615/8/17/512",
                                "disk read daua=81 sector=1 bytes=512 status=00",
                                "disk read daua=81 sector=0 bytes=9216 status=E0"}));
}

TEST_F(LayoutProbeTest, WhenTheTestReadOfSector1FailsOnly4096BytesAreRead) {
    // The disk probed before leaves its signature sector in the buffer.
    DiskStart signed98;
    putPc98Ipl(signed98);
    pc98SignatureSector(signed98, 0x12345678);
    attach(0x80, ImageFormat::Hdi, chs(615, 8, 17, 512), signed98);
    DiskStart d;
    putPc98Ipl(d);
    putLe32(d, 0x1B8, 0x0000ABCD);
    pc98SignatureSector(d, 0x77777777);  // beyond the 4096 bytes: not seen
    attach(0x81, ImageFormat::Hdi, chs(615, 8, 17, 512), d);
    // As a disk with larger sectors might refuse a 512-byte read.
    addFault(0x81, machine::DiskFault::READ, 1, 0x40, 512);
    startProgram(0x80);
    ASSERT_EQ(scanDrives(), 2);
    EXPECT_EQ(driveTable[0].diskSignature, 0x12345678u);
    // Neither the previous disk's signature nor this disk's own sector 16.
    EXPECT_EQ(driveTable[1].layoutKind, KIND_PC98);
    EXPECT_EQ(driveTable[1].diskSignature, 0x0000ABCDu);
    EXPECT_EQ(isFilledWith(startArea + 4096, 0, START_AREA_BYTES - 4096), 0);
    std::vector<std::string> calls = traceLines();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.end()),
              (std::vector<std::string>{"disk sense daua=81 status=00 geometry=615/8/17/512",
                                        "disk read daua=81 sector=1 bytes=512 status=40",
                                        "disk read daua=81 sector=0 bytes=4096 status=00"}));
}

TEST(LayoutProbe, FindTagSearchesBelowTheRangeAndLooksThreeBytesFurther) {
    uint8_t b[32];
    std::memset(b, 0, sizeof b);
    std::memcpy(b + 9, "GRUB", 4);
    EXPECT_EQ(findTag(b, "GRUB", 10), 0);  // at 9, read up to 12
    EXPECT_EQ(findTag(b, "GRUB", 9), 1);
    EXPECT_EQ(findTag(b, "", 30), 1);
    std::memcpy(b + 20, "MBM", 4);  // with its zero byte
    EXPECT_EQ(findTag(b, "MBM", 21), 0);
    b[23] = ' ';
    EXPECT_EQ(findTag(b, "MBM", 21), 1);
    EXPECT_EQ(isFilledWith(b + 24, 0, 8), 0);
    EXPECT_EQ(isFilledWith(b, 0, 10), -1);
    EXPECT_EQ(isFilledWith(b, 7, 0), 0);
}

TEST(LayoutProbe, KindNamesAndTheHexFallback) {
    struct Name {
        uint16_t kind;
        const char* name;
    } names[] = {
        {0x0000, "    "}, {0x0001, "MBR "}, {0x0011, "GRUB"}, {0x0018, "MAC "}, {0x0021, "LILO"},
        {0x0028, "SUN "}, {0x0031, "MBM "}, {0x0038, "BSD "}, {0x0068, "X68 "}, {0x0080, "sFD "},
        {0x0081, "sFD+"}, {0x0083, "sFD?"}, {0x0084, "flpy"}, {0x0088, "OptD"}, {0x0101, "IBM "},
        {0x0201, "IBM2"}, {0x0301, "MS95"}, {0x0401, "IBM4"}, {0x0501, "IBM5"}, {0x0601, "IBM6"},
        {0x0701, "WIN7"}, {0x0800, "??? "}, {0x1000, "GPT "}, {0x1001, "GPT+"}, {0x1701, "nGPT"},
        {0x8000, "PC98"}, {0x8001, "NEC+"}, {0x0048, "0048"}, {0xBEEF, "BEEF"},
    };
    for (const Name& n : names) EXPECT_STREQ(layoutKindName(n.kind), n.name) << std::hex << n.kind;
    const char* shared = layoutKindName(0x0048);
    layoutKindName(0x1234);
    EXPECT_STREQ(shared, "1234");  // one buffer for all unnamed kinds
}
