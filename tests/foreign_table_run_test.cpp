// Tables other tools made, on the real binary: sfdisk's GPT disks (its
// protective MBR, and a hybrid one) are listed but never written by any
// command, interactive or described; a partition at sector 1 keeps its
// first sector when the PC/AT boot program is written; a switched flag
// changes the boot byte of the entries whose flag changes and nothing else.
// The whole image is compared with cmp, and sfdisk reads it as before.
#include <gtest/gtest.h>

#include <fstream>

#include "disk_images.h"
#include "host_tools.h"
#include "key_paths.h"
#include "run_kukaku.h"

namespace {
using key_path::CHANGE_SIGNATURE;
using key_path::FIRST_DRIVE;
using key_path::FREE_BLOCKS;
using key_path::RELEASE;
using key_path::TOGGLE_ACTIVE;
using key_path::WRITE_IPL;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

// One disk, made by sfdisk from a script (and then, where asked, patched),
// kept as the original that each run's copy is compared with.
struct SfdiskDisk : Scratch {
    std::string geometry;
    std::string original = file("original.img");

    SfdiskDisk(uint32_t cylinders, uint32_t heads, uint32_t sectors, const std::string& script)
        : geometry(std::to_string(cylinders) + "/" + std::to_string(heads) + "/" + std::to_string(sectors) + "/512") {
        writeImage(original, machine::ImageFormat::Raw, chs(cylinders, heads, sectors, 512));
        std::string input = file("script.sfdisk");
        std::ofstream(input) << script;
        int status;
        std::string out = tool("sfdisk -q --no-reread " + shellQuoted(original) + " < " + shellQuoted(input), status, true);
        EXPECT_EQ(status, 0) << out;
    }
    void patch(uint64_t offset, const std::vector<uint8_t>& bytes) const { patchFile(original, offset, bytes); }
    static void patchFile(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(offset));
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::string copy(const std::string& name) const {
        std::string path = file(name);
        int status;
        tool("cp --sparse=always " + shellQuoted(original) + " " + shellQuoted(path), status);
        EXPECT_EQ(status, 0);
        return path;
    }
    std::vector<std::string> diskArgs(const std::string& image) const {
        return {"--disk", "80=" + image, "--geometry", "80=" + geometry};
    }
    KukakuRun keys(const std::string& image, const std::string& script) const {
        return runKukaku(diskArgs(image), script);
    }
    KukakuRun apply(const std::string& image, const std::string& description) const {
        std::string path = file("description.txt");
        std::ofstream(path) << description << "\n";
        std::vector<std::string> args = {"--apply", path};
        std::vector<std::string> disk = diskArgs(image);
        args.insert(args.end(), disk.begin(), disk.end());
        return runHostTask(args);
    }
};

bool sameFiles(const std::string& a, const std::string& b) {
    int status;
    tool("cmp -s " + shellQuoted(a) + " " + shellQuoted(b), status);
    return status == 0;
}

// sfdisk's dump without the device name, and what it said on the way.
std::string sfdiskDump(const std::string& image) {
    int status;
    std::string out = tool("sfdisk --dump " + shellQuoted(image) + " 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    std::string dump;
    for (const std::string& line : textLines(out)) {
        std::string l = line;
        for (size_t at; (at = l.find(image)) != std::string::npos;) l.erase(at, image.size());
        dump += l + "\n";
    }
    return dump;
}

const char GPT_SCRIPT[] =
    "label: gpt\nlabel-id: 5D4EA542-2BCC-1D4F-AF19-696A601F8F93\n"
    "start=2048, size=40960, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, uuid=8BCB0365-4DFF-724D-B312-85BCB87F558D\n";

// A hybrid MBR as gdisk makes one: the GPT's partition as an 0Ch entry,
// and an EEh entry over the sectors in front of it.
void makeHybrid(const SfdiskDisk& disk) {
    std::vector<uint8_t> entries = {
        0x00, 0xFE, 0xFF, 0xFF, 0x0C, 0xFE, 0xFF, 0xFF, 0x00, 0x08, 0x00, 0x00, 0x00, 0xA0, 0x00, 0x00,
        0x00, 0x00, 0x02, 0x00, 0xEE, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x07, 0x00, 0x00,
    };
    disk.patch(0x1BE, entries);
}
}  // namespace

TEST(ForeignTableRun, GptDisksAreListedButNoCommandWritesThem) {
    ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
    struct Case {
        const char* what;
        bool hybrid;
        const char* listed;  // a partition line the drive selection shows
    } cases[] = {
        {"sfdisk's protective MBR", false, "ID=EE"},
        {"a hybrid MBR", true, "ID=0C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SfdiskDisk disk(160, 16, 32, GPT_SCRIPT);  // 81,920 sectors
        if (c.hybrid) makeHybrid(disk);
        std::string dump = sfdiskDump(disk.original);
        ASSERT_TRUE(has(dump, "label: gpt")) << dump;
        ASSERT_FALSE(has(dump, "corrupt")) << dump;

        const char* lines[] = {"ipl", "create 10MiB", "active 0", "signature 1234ABCD", "release 0"};
        for (const char* line : lines) {
            SCOPED_TRACE(line);
            std::string image = disk.copy("apply.img");
            KukakuRun run = disk.apply(image, line);
            EXPECT_NE(run.status, 0) << run.hostStdout;
            EXPECT_TRUE(has(run.hostStderr, "carries a GUID partition table")) << run.hostStderr;
            EXPECT_TRUE(sameFiles(image, disk.original));
        }

        const std::string scripts[] = {WRITE_IPL + "ESC", FREE_BLOCKS + "ESC", TOGGLE_ACTIVE + "ESC",
                                       RELEASE + "ESC", CHANGE_SIGNATURE + "ESC"};
        for (const std::string& script : scripts) {
            SCOPED_TRACE(script);
            std::string image = disk.copy("keys.img");
            KukakuRun run = disk.keys(image, script);
            EXPECT_EQ(run.status, 0) << run.screenText();
            // Once when the drive is chosen, once more when the command refuses.
            EXPECT_GE(run.findRow(u8"GPTを持つディスクです"), 0) << run.screenText();
            EXPECT_GE(run.findRow(u8"処理を中止します"), 0) << run.screenText();
            EXPECT_GE(run.findRow(c.listed), 0) << run.screenText();
            EXPECT_TRUE(run.traceLines("disk write").empty());
            EXPECT_TRUE(sameFiles(image, disk.original));
        }
        EXPECT_EQ(sfdiskDump(disk.copy("after.img")), dump);
    }
}

// Some old tools begin a partition at sector 1: the boot program goes into
// sector 0, and the partition's boot sector stays.
TEST(ForeignTableRun, APartitionAtSectorOneKeepsItsFirstSectorUnderTheBootProgram) {
    ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
    SfdiskDisk disk(100, 16, 63, "label: dos\nlabel-id: 0x1234abcd\nstart=1, size=2047, type=1\nstart=2048, size=40960, type=e\n");
    std::vector<uint8_t> bootSector(512, 0xA5);
    bootSector[0] = 0xEB;
    bootSector[1] = 0x3C;
    bootSector[2] = 0x90;
    bootSector[510] = 0x55;
    bootSector[511] = 0xAA;
    disk.patch(512, bootSector);
    std::string dump = sfdiskDump(disk.original);

    struct Run {
        const char* what;
        bool described;
    } runs[] = {{"ipl", true}, {"the IPL command", false}};
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        std::string image = disk.copy("disk.img");
        KukakuRun run = r.described ? disk.apply(image, "ipl") : disk.keys(image, WRITE_IPL + "ESC");
        EXPECT_EQ(run.status, 0) << run.hostStderr << run.screenText();
        EXPECT_EQ(readFileRange(image, 512, 512), bootSector);
        EXPECT_NE(readFileRange(image, 0, 440), readFileRange(disk.original, 0, 440));  // the boot program is in
        EXPECT_EQ(readFileRange(image, 440, 72), readFileRange(disk.original, 440, 72));
        EXPECT_EQ(sfdiskDump(image), dump);
    }
}

// The disk of the report: an 0Eh partition at 2048 and an active 0Ch one at
// 102048, with sfdisk's addresses (255 heads, 63 sectors), which are not
// the ones the PC-98 BIOS's geometry would give.
TEST(ForeignTableRun, AFlagChangeLeavesEveryOtherByteOfTheEntries) {
    ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
    const char* twoPartitions =
        "label: dos\nlabel-id: 0x1234abcd\n"
        "start=2048, size=100000, type=e%s\nstart=102048, size=100000, type=c, bootable\n";
    struct Case {
        const char* what;
        bool firstBootable;   // sfdisk marks the first entry too
        std::string keys;     // the interactive toggle, or
        const char* line;     // the description line
        uint8_t firstBoot, secondBoot;
        const char* said;     // part of --apply's report
    } cases[] = {
        {"active 0", false, "", "active 0", 0x80, 0x00, "partition 0 made active; every other one is not active"},
        {"the toggle on partition 0", false, TOGGLE_ACTIVE + "ENTER ESC", nullptr, 0x80, 0x00, nullptr},
        {"the toggle off partition 1", false, TOGGLE_ACTIVE + "DOWN ENTER ESC", nullptr, 0x00, 0x00, nullptr},
        {"active 1 with both marked", true, "", "active 1", 0x00, 0x80,
         "partition 1 is active; every other one is not active"},
        {"active 1 off", false, "", "active 1 off", 0x00, 0x00, "partition 1 made not active"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char script[256];
        std::snprintf(script, sizeof script, twoPartitions, c.firstBootable ? ", bootable" : "");
        SfdiskDisk disk(300, 16, 63, script);
        std::string image = disk.copy("disk.img");
        KukakuRun run = c.line ? disk.apply(image, c.line) : disk.keys(image, c.keys);
        EXPECT_EQ(run.status, 0) << run.hostStderr << run.screenText();
        if (c.said) {
            EXPECT_TRUE(has(run.hostStdout, c.said)) << run.hostStdout;
        }

        std::string want = disk.copy("want.img");
        SfdiskDisk::patchFile(want, 0x1BE, {c.firstBoot});
        SfdiskDisk::patchFile(want, 0x1CE, {c.secondBoot});
        EXPECT_TRUE(sameFiles(image, want));
        std::string dump = sfdiskDump(image);
        EXPECT_TRUE(has(dump, std::string(" : start=        2048, size=      100000, type=e") +
                                  (c.firstBoot ? ", bootable\n" : "\n")))
            << dump;
        EXPECT_TRUE(has(dump, std::string(" : start=      102048, size=      100000, type=c") +
                                  (c.secondBoot ? ", bootable\n" : "\n")))
            << dump;
    }
}

// PC-98: the active bit is the sid's; the entry's cylinder, sector and head
// bytes stay as another tool wrote them (a start cylinder that is not the
// IPL cylinder, an end sector and head).
TEST(ForeignTableRun, APc98FlagChangeLeavesTheEntrysOtherBytes) {
    DiskStart d;
    putPc98Ipl(d);
    putPc98Entry(d, 512, 0, 0xA0, 0xA1, 1, 20, "FIRST");
    putLe16(d, 512 + 10, 2);
    putBytes(d, 512 + 12, {0x10, 0x07});
    Scratch s;
    std::string image = s.file("disk.img");
    writeImage(image, machine::ImageFormat::Raw, chs(40, 8, 17, 512), d);
    std::vector<uint8_t> entry = readFileRange(image, 512, 32);
    std::string description = s.file("description.txt");
    std::ofstream(description) << "active 0 off\n";
    KukakuRun run = runHostTask({"--apply", description, "--disk", "80=" + image, "--geometry", "80=40/8/17/512"});
    EXPECT_EQ(run.status, 0) << run.hostStderr;
    entry[1] = 0x21;
    EXPECT_EQ(readFileRange(image, 512, 32), entry);
}

// The PC/AT boot program is the program's own and starts a system; only
// the PC-98 boot code comes from KUKAKU.EXE, which SONAE sets up.
TEST(ForeignTableRun, OnlyThePc98BootCodeIsWarnedOfAsThePlaceholder) {
    struct Case {
        const char* what;
        DiskStart (*start)();
        const char* geometry;
        bool warned;
    } cases[] = {{"PC/AT", pcatThreePartitionStart, "20/16/63/512", false},
                 {"PC-98", pc98ThreePartitionStart, "40/8/17/512", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        std::string image = s.file("disk.img");
        unsigned cyl, heads, spt, len;
        std::sscanf(c.geometry, "%u/%u/%u/%u", &cyl, &heads, &spt, &len);
        writeImage(image, machine::ImageFormat::Raw, chs(cyl, heads, spt, len), c.start());
        std::string description = s.file("description.txt");
        std::ofstream(description) << "ipl\n";
        KukakuRun run =
            runHostTask({"--apply", description, "--disk", "80=" + image, "--geometry", std::string("80=") + c.geometry});
        EXPECT_EQ(run.status, 0) << run.hostStderr;
        EXPECT_EQ(has(run.hostStderr, "placeholder"), c.warned) << run.hostStderr;
    }
}

// A GPT's header sits in sector 1 whatever the sector length: on sectors
// of more than 512 bytes past the bytes the PC/AT writer writes.
namespace {
struct LongSectorGpt {
    uint32_t sectorSize;
    std::string geometry;  // 64 MiB
};
const LongSectorGpt LONG_SECTOR_GPTS[] = {
    {512, "256/16/32/512"}, {1024, "128/16/32/1024"}, {2048, "64/16/32/2048"}, {4096, "32/16/32/4096"}};

// The start of a GPT disk of that sector length: its header in sector 1,
// and an MBR entry of the given type over the rest of the disk.
DiskStart gptStart(uint32_t sectorSize, uint8_t mbrType) {
    DiskStart d;
    putMbrEntry(d, 0, 0x00, mbrType, 1, 64 * 1024 * 1024 / sectorSize - 1);
    putText(d, sectorSize, "EFI PART");
    putBytes(d, sectorSize + 8, {0x00, 0x00, 0x01, 0x00, 0x5C});
    return d;
}

KukakuRun applyTo(const Scratch& s, const std::string& image, const std::string& geometry, const std::string& text) {
    std::string description = s.file("description.txt");
    std::ofstream(description) << text;
    return runHostTask({"--apply", description, "--disk", "80=" + image, "--geometry", "80=" + geometry});
}
}  // namespace

// A volume initialisation is the one command that writes over a GPT: the
// PC/AT form clears its header, so that the new table is KUKAKU's to change.
TEST(ForeignTableRun, InitialisingAGptDiskInPcatFormClearsItsHeaderOnEverySectorLength) {
    for (const LongSectorGpt& g : LONG_SECTOR_GPTS) {
        SCOPED_TRACE(g.geometry);
        Scratch s;
        std::string image = s.file("disk.img");
        unsigned cyl, heads, spt, len;
        std::sscanf(g.geometry.c_str(), "%u/%u/%u/%u", &cyl, &heads, &spt, &len);
        writeImage(image, machine::ImageFormat::Raw, chs(cyl, heads, spt, len), gptStart(g.sectorSize, 0xEE));
        KukakuRun run = applyTo(s, image, g.geometry, "init pcat\n");
        EXPECT_EQ(run.status, 120);
        EXPECT_TRUE(has(run.hostStderr, "drive 80h holds a GPT (layout ")) << run.hostStderr;
        run = applyTo(s, image, g.geometry, "init pcat force\ncreate 16MiB\n");
        EXPECT_EQ(run.status, 0) << run.hostStderr;
        EXPECT_EQ(readFileRange(image, g.sectorSize, 16), std::vector<uint8_t>(16, 0));
        run = applyTo(s, image, g.geometry, "active 0\n");
        EXPECT_EQ(run.status, 0) << run.hostStderr;
    }
}

// A GPT header in sector 1 of a disk of 4096-byte sectors, behind an MBR
// that has no EEh entry: the disk is still not written.
TEST(ForeignTableRun, AGptHeaderAfterA4096ByteSectorZeroIsFoundToo) {
    const LongSectorGpt& g = LONG_SECTOR_GPTS[3];
    Scratch s;
    std::string image = s.file("disk.img");
    writeImage(image, machine::ImageFormat::Raw, chs(32, 16, 32, 4096), gptStart(g.sectorSize, 0x0C));
    std::vector<uint8_t> before = readFileBytes(image);
    for (const char* line : {"ipl\n", "active 0\n"}) {
        SCOPED_TRACE(line);
        KukakuRun run = applyTo(s, image, g.geometry, line);
        EXPECT_NE(run.status, 0);
        EXPECT_TRUE(has(run.hostStderr, "carries a GUID partition table")) << run.hostStderr;
        EXPECT_TRUE(readFileBytes(image) == before);
    }
}
