// kukaku --apply, the real binary on image files: each line form held byte
// for byte over the whole image against a key-script session that gives
// the interactive command the same answers; descriptions that make whole
// disks, held against parted, sfdisk, fsck.fat and mtools; refused
// descriptions, which leave the image as it was; standard input and the
// backup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "disk_images.h"
#include "guide_commands.h"
#include "host_tools.h"
#include "key_paths.h"
#include "run_kukaku.h"

namespace {
using key_path::ALLOCATE;
using key_path::atBars;
using key_path::CHANGE_FSID;
using key_path::CHANGE_SIGNATURE;
using key_path::FORM_PC98;
using key_path::FORM_PCAT;
using key_path::FORM_UNUSED;
using key_path::INITIALISE;
using key_path::RELEASE;
using key_path::RENAME;
using key_path::TOGGLE_ACTIVE;
using key_path::TOGGLE_BOOTABLE;
using key_path::WRITE_IPL;

const std::string CLOCK = "2024-05-06T07:08:09";  // the same volume serial in both runs

std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

// One starting image, copied for each run.
struct Disk : Scratch {
    std::string geometry;
    machine::ImageFormat format;
    std::string start = file("start.img");
    Disk(const std::string& g, const DiskStart& bytes, machine::ImageFormat f = machine::ImageFormat::Raw)
        : geometry(g), format(f) {
        unsigned c, h, s, len;
        std::sscanf(g.c_str(), "%u/%u/%u/%u", &c, &h, &s, &len);
        writeImage(start, format, chs(c, h, s, len), bytes);
    }
    // A copy of the starting image (sparse, as the start is), named with
    // its format's extension.
    std::string copy(const std::string& stem) const {
        std::string path =
            file(stem + "." + (format == machine::ImageFormat::Raw ? "img" : machine::formatName(format)));
        int status;
        tool("cp --sparse=always " + shellQuoted(start) + " " + shellQuoted(path), status);
        EXPECT_EQ(status, 0);
        return path;
    }
    std::vector<std::string> diskArgs(const std::string& image) const {
        std::vector<std::string> args = {"--disk", "80=" + image, "--clock", CLOCK};
        if (format == machine::ImageFormat::Raw) args.insert(args.end(), {"--geometry", "80=" + geometry});
        return args;
    }
    KukakuRun keys(const std::string& image, const std::string& script, const std::vector<std::string>& tail = {}) const {
        std::vector<std::string> args = diskArgs(image);
        args.insert(args.end(), tail.begin(), tail.end());
        return runKukaku(args, script);
    }
    KukakuRun apply(const std::string& image, const std::string& description,
                    const std::vector<std::string>& tail = {}) const {
        std::string path = file("description.txt");
        std::ofstream(path) << description;
        std::vector<std::string> args = {"--apply", path};
        std::vector<std::string> disk = diskArgs(image);
        args.insert(args.end(), disk.begin(), disk.end());
        args.insert(args.end(), tail.begin(), tail.end());
        return runHostTask(args);
    }
};

bool sameFiles(const std::string& a, const std::string& b) {
    int status;
    tool("cmp -s " + shellQuoted(a) + " " + shellQuoted(b), status);
    return status == 0;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool pathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The sizes and geometries below: 600/8/17/512 is 81,600 sectors (39 MiB),
// one cylinder 136 sectors; 100/16/63/512 is 100,800 sectors (49 MiB);
// 1100/16/63/512 is 541 MiB, large enough for the file-system bar.
struct Form {
    const char* what;
    const char* geometry;
    DiskStart (*start)();
    const char* description;
    std::string keys;
    std::vector<std::string> tail = {};
    machine::ImageFormat format = machine::ImageFormat::Raw;
};

DiskStart blank() { return DiskStart(); }

TEST(ApplyDescriptionRun, EachLineLeavesTheBytesOfTheCommandWithTheSameAnswers) {
    const Form forms[] = {
        // Volume initialisation, in each form.
        {"init pc98 on a blank disk", "600/8/17/512", blank, "init pc98", INITIALISE + FORM_PC98 + "\"y\" ESC"},
        {"init pcat over a PC-98 table", "40/8/17/512", pc98ThreePartitionStart, "init pcat force",
         INITIALISE + FORM_PCAT + "\"y\" ESC"},
        {"init unused over a PC/AT table", "20/16/63/512", pcatThreePartitionStart, "INIT Unused FORCE",
         INITIALISE + FORM_UNUSED + "\"y\" ESC"},
        // Creation: MiB, the rest, a share of the disk, a name, a start.
        {"create MiB with a name", "600/8/17/512", pc98Empty, "create 20MiB name=WORK",
         ALLOCATE + "\"20\" ENTER \"WORK\" ENTER y ESC"},
        {"create rest, the default name", "600/8/17/512", pc98Empty, "create rest",
         ALLOCATE + "ENTER ENTER y ESC"},
        {"create a share of the disk", "600/8/17/512", pc98Empty, "create 50%  # 19 of 39 MiB",
         ALLOCATE + "\"19\" ENTER ENTER y ESC"},
        {"create at a start cylinder", "600/8/17/512", pc98Empty, "create 10MB start=5",
         // Cylinders 5 to 156 hold 10 whole MiB, as 10 MiB from cylinder 5 do.
         ALLOCATE + "\"5\" ENTER \"156\" ENTER ENTER y ESC", {"/C"}},
        {"two partitions", "600/8/17/512", pc98Empty, "create 10MiB name=ONE\ncreate rest name=\"TWO 2\"",
         ALLOCATE + "\"10\" ENTER \"ONE\" ENTER y " + atBars(ALLOCATE) + "ENTER \"TWO 2\" ENTER y ESC"},
        {"create on PC/AT", "100/16/63/512", mbrEmpty, "create 25%", ALLOCATE + "\"12\" ENTER y ESC"},
        {"create rest on PC/AT", "100/16/63/512", mbrEmpty, "create rest", ALLOCATE + "ENTER y ESC"},
        {"fs=fat32 on PC-98", "1100/16/63/512", pc98Empty, "create 520MiB fs=fat32",
         ALLOCATE + "\"520\" ENTER ENTER ENTER y ESC"},
        {"fs=ntfs on PC/AT", "1100/16/63/512", mbrEmpty, "create 512M fs=NTFS",
         ALLOCATE + "\"512\" ENTER RIGHT ENTER y ESC"},
        {"fat16 where the bar asks", "1100/16/63/512", mbrEmpty, "create 520MiB fs=fat16",
         ALLOCATE + "\"520\" ENTER LEFT ENTER y ESC"},
        // Whole allocation units on large sectors, and a share of the disk
        // that the units round down as the size question does.
        {"whole units on 4096-byte PC/AT", "200/16/63/4096", blank, "init pcat\ncreate 104MiB",
         INITIALISE + FORM_PCAT + "\"y\" SPACE " + ALLOCATE + "\"104\" ENTER y ESC"},
        {"a share on 4096-byte PC/AT", "200/16/63/4096", blank, "init pcat\ncreate 10%  # 78 MiB, made 72",
         INITIALISE + FORM_PCAT + "\"y\" SPACE " + ALLOCATE + "\"78\" ENTER y ESC"},
        // Release.
        {"release on PC-98", "40/8/17/512", pc98ThreePartitionStart, "release 1", RELEASE + "DOWN ENTER y ESC"},
        {"release on PC/AT", "20/16/63/512", pcatThreePartitionStart, "release 0", RELEASE + "ENTER y ESC"},
        // The state commands.
        {"active on PC-98", "40/8/17/512", pc98ThreePartitionStart, "active 1", TOGGLE_ACTIVE + "DOWN ENTER ESC"},
        {"active off on PC-98", "40/8/17/512", pc98ThreePartitionStart, "active 0 off",
         TOGGLE_ACTIVE + "ENTER ESC"},
        {"active on PC/AT", "20/16/63/512", pcatThreePartitionStart, "active 1", TOGGLE_ACTIVE + "DOWN ENTER ESC"},
        {"bootable", "40/8/17/512", pc98ThreePartitionStart, "bootable 1", TOGGLE_BOOTABLE + "DOWN ENTER ESC"},
        {"bootable off", "40/8/17/512", pc98ThreePartitionStart, "bootable 2 off",
         TOGGLE_BOOTABLE + "DOWN DOWN ENTER ESC"},
        {"rename", "40/8/17/512", pc98ThreePartitionStart, u8"rename 1 データ領域",
         RENAME + u8"DOWN ENTER \"データ領域\" ENTER ESC"},
        {"rename to the default name", "40/8/17/512", pc98ThreePartitionStart, "rename 1 \"\"",
         RENAME + "DOWN ENTER ENTER ESC"},
        {"fsid", "40/8/17/512", pc98ThreePartitionStart, "fsid 1 0x61", CHANGE_FSID + "DOWN ENTER \"61\" ENTER ESC"},
        {"signature on PC-98", "40/8/17/512", pc98ThreePartitionStart, "signature 1234abcd",
         CHANGE_SIGNATURE + "\"1234ABCD\" ENTER ESC"},
        {"signature on PC/AT", "20/16/63/512", pcatThreePartitionStart, "signature 1234ABCD",
         CHANGE_SIGNATURE + "\"1234ABCD\" ENTER ESC"},
        // Boot code.
        {"ipl on PC-98", "40/8/17/512", pc98ThreePartitionStart, "ipl", WRITE_IPL + "ESC"},
        {"ipl on PC/AT", "20/16/63/512", pcatThreePartitionStart, "ipl", WRITE_IPL + "ESC"},
        // Other image formats and sector lengths, from a blank disk.
        {"init and create on THD (256-byte sectors)", "300/8/33/256", blank, "init pc98\ncreate 5MiB name=THD",
         INITIALISE + FORM_PC98 + "\"y\" SPACE " + ALLOCATE + "\"5\" ENTER \"THD\" ENTER y ESC", {},
         machine::ImageFormat::Thd},
        {"init and create on NHD (1024-byte sectors)", "300/8/17/1024", blank, "init pc98\ncreate 20MiB",
         INITIALISE + FORM_PC98 + "\"y\" SPACE " + ALLOCATE + "\"20\" ENTER ENTER y ESC", {},
         machine::ImageFormat::Nhd},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.what);
        Disk disk(f.geometry, f.start(), f.format);
        std::string bySession = disk.copy("keys"), byDescription = disk.copy("apply");
        KukakuRun session = disk.keys(bySession, f.keys, f.tail);
        ASSERT_EQ(session.status, 0) << session.screenText() << session.hostStderr;
        KukakuRun applied = disk.apply(byDescription, f.description, f.tail);
        ASSERT_EQ(applied.status, 0) << applied.hostStderr;
        // One line of report for each line of the description.
        EXPECT_EQ(textLines(applied.hostStdout).size(), textLines(f.description).size()) << applied.hostStdout;
        EXPECT_FALSE(sameFiles(disk.start, byDescription)) << "nothing was written";
        EXPECT_TRUE(sameFiles(bySession, byDescription)) << session.screenText() << applied.hostStdout;
    }
}

// A gap between two partitions is filled to the last sector before the next
// one: the new partition's end is the next one's start, which is not an
// overlap.  The command with the same answers leaves the same bytes.
TEST(ApplyDescriptionRun, APartitionFillsTheGapUpToTheNextPartition) {
    struct Gap {
        const char* what;
        const char* geometry;
        DiskStart (*start)();
        std::string keys;
        const char* report;
        uint64_t entryAt;  // the new entry's bytes
    } gaps[] = {
        // Cylinders of 256 sectors: 41-80 are 5 MiB between ONE and LAST.
        {"PC-98", "400/8/32/512",
         [] {
             DiskStart d = pc98Empty();
             putPc98Entry(d, 512, 0, 0xA0, 0xA1, 1, 40, "ONE");
             putPc98Entry(d, 512, 1, 0xA0, 0xA1, 81, 399, "LAST");
             return d;
         },
         ALLOCATE + "ENTER ENTER y ESC", "created partition 1: 5 MiB at sector 10496 (10240 sectors)", 512 + 32},
        // 10 MiB between sectors 22528 and 43008.
        {"PC/AT", "100/16/63/512",
         [] {
             DiskStart d = mbrEmpty();
             putMbrEntry(d, 0, 0x00, 0x06, 2048, 20480);
             putMbrEntry(d, 1, 0x00, 0x06, 43008, 57792);
             return d;
         },
         ALLOCATE + "ENTER y ESC", "created partition 1: 10 MiB at sector 22528 (20480 sectors)", 0x1BE + 16},
    };
    for (const Gap& g : gaps) {
        SCOPED_TRACE(g.what);
        Disk disk(g.geometry, g.start());
        std::string bySession = disk.copy("keys"), byDescription = disk.copy("apply");
        KukakuRun applied = disk.apply(byDescription, "create rest");
        ASSERT_EQ(applied.status, 0) << applied.hostStderr;
        EXPECT_TRUE(has(applied.hostStdout, g.report)) << applied.hostStdout;
        KukakuRun session = disk.keys(bySession, g.keys);
        ASSERT_EQ(session.status, 0) << session.hostStderr;
        EXPECT_TRUE(sameFiles(bySession, byDescription)) << session.screenText();
        EXPECT_NE(readFileRange(byDescription, g.entryAt, 16), readFileRange(disk.start, g.entryAt, 16));
    }
}

// The fields of parted's machine-readable line for partition n.
std::string partedLine(const std::string& out, int n) {
    for (const std::string& line : textLines(out))
        if (line.rfind(std::to_string(n) + ":", 0) == 0) return line;
    return "";
}

// The FAT16 volume at the byte offset passes fsck.fat.
void expectSoundFat16(const std::string& image, uint64_t offset, uint64_t bytes, const std::string& dir) {
    std::string part = dir + "/part.img";
    int status;
    tool("dd if=" + shellQuoted(image) + " of=" + shellQuoted(part) + " bs=512 skip=" + std::to_string(offset / 512) +
             " count=" + std::to_string(bytes / 512) + " status=none",
         status);
    ASSERT_EQ(status, 0);
    std::string fsck = tool("fsck.fat -n " + shellQuoted(part), status, true);
    EXPECT_EQ(status, 0) << fsck;
}

TEST(ApplyDescriptionRun, APc98DiskWithTwoFat16PartitionsAndTheBootMenu) {
    ASSERT_NO_FATAL_FAILURE(requireTool("parted"));
    ASSERT_NO_FATAL_FAILURE(requireTool("fsck.fat"));
    ASSERT_NO_FATAL_FAILURE(requireTool("mcopy"));
    const std::string description =
        "# A PC-98 disk for an emulator: MS-DOS and data, and the boot menu\n"
        "init pc98\n"
        "create 12MiB name=MS-DOS\n"
        "create rest name=DATA\n"
        "ipl\n";
    // 1000 cylinders of 4 x 32 sectors, as parted takes an image file.
    Disk raw("1000/4/32/512", DiskStart());
    std::string image = raw.copy("disk");
    KukakuRun run = raw.apply(image, description);
    ASSERT_EQ(run.status, 0) << run.hostStderr;
    std::vector<std::string> lines = textLines(run.hostStdout);
    ASSERT_EQ(lines.size(), 4u) << run.hostStdout;
    EXPECT_TRUE(has(lines[1], "created partition 0: 12 MiB at sector 128 (24576 sectors), ID A1 (FAT16)")) << lines[1];
    EXPECT_TRUE(has(lines[2], "created partition 1: 50 MiB at sector 24704 (102400 sectors)")) << lines[2];

    int status;
    std::string parted = tool("parted -m -s " + shellQuoted(image) + " unit s print", status);
    EXPECT_EQ(status, 0) << parted;
    EXPECT_TRUE(has(partedLine(parted, 1), "1:128s:24703s:24576s:fat16:MS-DOS:")) << parted;
    EXPECT_TRUE(has(partedLine(parted, 2), "2:24704s:127103s:102400s:fat16:DATA:")) << parted;
    expectSoundFat16(image, 128 * 512, 24576 * 512, raw.dir);
    expectSoundFat16(image, 24704ull * 512, 102400ull * 512, raw.dir);
    // The IPL and the boot menu: "IPL1" at byte 4, the menu's jump at 1024.
    std::vector<uint8_t> ipl = readFileRange(image, 4, 4);
    EXPECT_EQ(std::string(ipl.begin(), ipl.end()), "IPL1");
    EXPECT_EQ(readFileRange(image, 1024, 3), (std::vector<uint8_t>{0xE9, 0xD1, 0x02}));

    // The same description on an HDI image leaves the same sectors after
    // its header, and mtools takes a file at the partition's byte offset.
    Disk hdi("1000/4/32/512", DiskStart(), machine::ImageFormat::Hdi);
    std::string hdiImage = hdi.copy("disk");
    ASSERT_EQ(hdi.apply(hdiImage, description).status, 0);
    const uint64_t header = machine::hdi::DEFAULT_HEADER_BYTES;
    std::vector<uint8_t> rawBytes = readFileBytes(image), hdiBytes = readFileBytes(hdiImage);
    ASSERT_EQ(hdiBytes.size(), rawBytes.size() + header);
    EXPECT_TRUE(std::equal(rawBytes.begin(), rawBytes.end(), hdiBytes.begin() + long(header)));
    std::string note = hdi.file("NOTE.TXT");
    std::ofstream(note) << "copied in at the listed offset\n";
    std::string at = hdiImage + "@@" + std::to_string(header + 24704ull * 512);
    std::string out = tool("mcopy -i " + shellQuoted(at) + " " + shellQuoted(note) + " ::NOTE.TXT", status, true);
    ASSERT_EQ(status, 0) << out;
    out = tool("mtype -i " + shellQuoted(at) + " ::NOTE.TXT", status, true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "copied in at the listed offset\n");
}

TEST(ApplyDescriptionRun, APcatDiskAsSfdiskReadsIt) {
    ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
    ASSERT_NO_FATAL_FAILURE(requireTool("fsck.fat"));
    Disk disk("15625/8/8/512", DiskStart());
    std::string image = disk.copy("disk");
    KukakuRun run = disk.apply(image,
                               "init pcat\n"
                               "create 100MiB\n"
                               "create 50MiB   # FAT16 as well\n"
                               "active 1\n"
                               "signature 1234ABCD\n"
                               "ipl\n");
    ASSERT_EQ(run.status, 0) << run.hostStderr;
    int status;
    std::string out = tool("sfdisk -d " + shellQuoted(image), status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(has(out, "label-id: 0x1234abcd")) << out;
    EXPECT_TRUE(has(out, "start=        2048, size=      204800, type=e\n")) << out;
    EXPECT_TRUE(has(out, "start=      206848, size=      102400, type=e, bootable")) << out;
    expectSoundFat16(image, 2048 * 512, 204800 * 512, disk.dir);
    expectSoundFat16(image, 206848ull * 512, 102400ull * 512, disk.dir);
}

// rest on large sectors, where whole units leave the partition below the
// block's MiB: the report gives the MiB made, as the same size asked for
// gives it, and both leave the same bytes.
TEST(ApplyDescriptionRun, RestReportsTheMebibytesOfThePartitionMade) {
    const struct {
        const char* geometry;  // a free block of 75 MiB, or of 151
        const char* size;
        const char* report;
    } cases[] = {
        {"79/8/64/2048", "72MiB", "created partition 0: 72 MiB at sector 2048 (36864 sectors)"},
        {"159/4/64/4096", "144MiB", "created partition 0: 144 MiB at sector 2048 (36864 sectors)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.geometry);
        Disk disk(c.geometry, DiskStart());
        std::string rest = disk.copy("rest"), sized = disk.copy("sized");
        KukakuRun byRest = disk.apply(rest, "init pcat\ncreate rest");
        KukakuRun bySize = disk.apply(sized, std::string("init pcat\ncreate ") + c.size);
        ASSERT_EQ(byRest.status, 0) << byRest.hostStderr;
        ASSERT_EQ(bySize.status, 0) << bySize.hostStderr;
        EXPECT_TRUE(has(byRest.hostStdout, c.report)) << byRest.hostStdout;
        EXPECT_TRUE(has(bySize.hostStdout, c.report)) << bySize.hostStdout;
        EXPECT_TRUE(sameFiles(rest, sized));
    }
}

// Three volumes in one run, all within the same second of the clock: the
// first has the clock's serial (day 6, hour 7, minute 8, second 9), each
// later one its own, as blkid reads them.
TEST(ApplyDescriptionRun, EachVolumeOfARunHasItsOwnSerial) {
    ASSERT_NO_FATAL_FAILURE(requireTool("blkid"));
    Disk disk("600/8/17/512", DiskStart());
    std::string image = disk.copy("disk");
    KukakuRun run = disk.apply(image, "init pc98\ncreate 12MiB\ncreate 12MiB\ncreate rest");
    ASSERT_EQ(run.status, 0) << run.hostStderr;
    const struct {
        uint64_t sector;
        const char* uuid;
    } volumes[] = {{136, "0908-0706"}, {24752, "0908-0707"}, {49368, "0908-0708"}};
    for (const auto& v : volumes) {
        int status;
        std::string uuid = tool("blkid -p -O " + std::to_string(v.sector * 512) + " -s UUID -o value " +
                                    shellQuoted(image),
                                status);
        EXPECT_EQ(status, 0) << v.sector;
        EXPECT_EQ(uuid, std::string(v.uuid) + "\n") << v.sector << "\n" << run.hostStdout;
    }
}

// An entry past the disk's end (cylinders 5000-5100 of 1000): the free
// block before it ends where the disk ends, in the list and for --apply.
TEST(ApplyDescriptionRun, NoFreeBlockRunsPastTheDisksEnd) {
    DiskStart start;
    putPc98Ipl(start);
    putPc98Entry(start, 512, 0, 0xA0, 0xA1, 5000, 5100, "PAST");
    Disk disk("1000/8/17/512", start);  // 136000 sectors, 66 MiB
    std::string listed = disk.copy("listed");
    KukakuRun session = disk.keys(listed, ALLOCATE + "ESC");
    int row = session.findRow(u8"確保できます");
    ASSERT_GE(row, 0) << session.screenText();
    EXPECT_NE(session.rows[size_t(row)].find(u8"000088～  021340      66 MB"), std::string::npos)
        << session.rows[size_t(row)];

    std::string tooLarge = disk.copy("large");
    KukakuRun refused = disk.apply(tooLarge, "create 67MiB");
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(has(refused.hostStderr, "67 MiB is larger than any free block (the largest: 66 MiB from sector 136)"))
        << refused.hostStderr;
    std::string image = disk.copy("rest");
    KukakuRun rest = disk.apply(image, "create rest");
    ASSERT_EQ(rest.status, 0) << rest.hostStderr;
    EXPECT_TRUE(has(rest.hostStdout, "created partition 0: 66 MiB at sector 136 (135184 sectors)")) << rest.hostStdout;
}

struct Refused {
    const char* what;
    const char* geometry;
    DiskStart (*start)();
    const char* description;
    const char* where;   // "description.txt:N: "
    const char* reason;  // a part of the reason
};

TEST(ApplyDescriptionRun, ARefusedDescriptionNamesTheLineAndLeavesTheImageAsItWas) {
    const Refused cases[] = {
        {"bad syntax", "600/8/17/512", pc98Empty, "create 10MiB\ncreat 5MiB", ":2: ", "unknown command 'creat'"},
        {"a bad size", "600/8/17/512", pc98Empty, "create ten", ":1: ", "is not a size"},
        {"a name too long", "600/8/17/512", pc98Empty, "create 5MiB name=ABCDEFGHIJKLMNOPQ", ":1: ",
         "is 17 bytes in Shift-JIS"},
        {"a name without Shift-JIS", "40/8/17/512", pc98ThreePartitionStart, "rename 0 \xF0\x9F\x98\x80", ":1: ",
         "not text that Shift-JIS can hold"},
        {"no such partition", "40/8/17/512", pc98ThreePartitionStart, "# three partitions\n\nrelease 3", ":3: ",
         "there is no partition 3: drive 80h has 3 partitions (0 to 2)"},
        {"larger than the free block", "600/8/17/512", pc98Empty, "create 10MiB\ncreate 30MiB", ":2: ",
         "30 MiB is larger than any free block (the largest: 29 MiB from sector 20672)"},
        {"no free block", "40/8/17/512", pc98ThreePartitionStart, "create rest", ":1: ", "there is no free block"},
        {"bootable on PC/AT", "20/16/63/512", pcatThreePartitionStart, "bootable 1", ":1: ", "has no bootable flag"},
        {"fsid on PC/AT", "20/16/63/512", pcatThreePartitionStart, "fsid 1 83", ":1: ", "only on PC-98 disks"},
        {"an extended partition made active", "20/16/63/512", pcatThreePartitionStart, "active 2", ":1: ",
         "is an extended partition"},
        {"fat32 too small for the bar", "600/8/17/512", pc98Empty, "create 20MiB fs=fat32", ":1: ",
         "is for partitions of 512 MiB or more"},
        {"a start outside the free blocks", "600/8/17/512", pc98Empty, "create 5MiB start=700", ":1: ",
         "cylinder 700 is not inside a free block; the free blocks are cylinders 1-599"},
        {"a size the 8 MiB units would cut short", "200/16/63/4096", blank, "init pcat\ncreate 100MiB", ":2: ",
         "100 MiB is not a whole number of this drive's allocation units (8 MiB): give 96 MiB or 104 MiB"},
        {"cut short at the end of the free block", "200/16/63/4096", blank, "init pcat\ncreate 780MiB", ":2: ",
         "780 MiB is not a whole number of this drive's allocation units (8 MiB): give 776 MiB (the free block holds "
         "no more)"},
        {"a size the 4 MiB units would cut short", "200/16/63/2048", blank, "init pcat\ncreate 15MiB", ":2: ",
         "15 MiB is not a whole number of this drive's allocation units (4 MiB): give 12 MiB or 16 MiB"},
        {"fat16 too small for FAT16", "600/8/17/512", pc98Empty, "create 5MiB fs=fat16", ":1: ",
         "5 MiB makes a FAT12 partition, allocated only: leave out fs=fat16 to take that"},
        {"create on an unformatted disk", "600/8/17/512", blank, "create rest", ":1: ", "is unformatted"},
        {"ipl on an unformatted disk", "600/8/17/512", blank, "ipl", ":1: ", "unformatted drive"},
        {"a drive not attached", "600/8/17/512", pc98Empty, "drive 81\ncreate rest", ":1: ",
         "drive 81h was not found; the drives are 80h"},
        {"a line after several good ones", "600/8/17/512", blank,
         "init pc98\ncreate 10MiB name=A\ncreate 10MiB name=B\nactive 0 off\nsignature 12345678\nrelease 2",
         ":6: ", "there is no partition 2"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        Disk disk(c.geometry, c.start());
        std::string image = disk.copy("disk");
        struct stat before, after;
        ASSERT_EQ(::stat(image.c_str(), &before), 0);
        std::vector<uint8_t> bytes = readFileBytes(image);
        KukakuRun run = disk.apply(image, c.description);
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE);
        EXPECT_EQ(run.hostStderr.rfind("kukaku: " + disk.file("description.txt") + c.where, 0), 0u) << run.hostStderr;
        EXPECT_TRUE(has(run.hostStderr, c.reason)) << run.hostStderr;
        EXPECT_TRUE(has(run.hostStderr, "nothing was written")) << run.hostStderr;
        EXPECT_EQ(run.hostStdout, "");
        EXPECT_EQ(readFileBytes(image), bytes);
        ASSERT_EQ(::stat(image.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

// fs=fat16 where the size makes FAT32 (2048 MiB and more): refused, as
// the FAT12 size is above, rather than allocated raw.
TEST(ApplyDescriptionRun, Fat16AskedWhereTheSizeMakesFat32IsRefused) {
    Disk disk("600/16/63/4096", blank());
    std::string image = disk.copy("disk");
    KukakuRun run = disk.apply(image, "init pcat\ncreate 2048MiB fs=fat16");
    EXPECT_EQ(run.status, machine::FRONT_END_FAILURE);
    EXPECT_TRUE(has(run.hostStderr, ":2: 2048 MiB makes a FAT32 partition, allocated only: leave out fs=fat16"))
        << run.hostStderr;
    int status;
    tool("cmp -s " + shellQuoted(disk.start) + " " + shellQuoted(image), status);
    EXPECT_EQ(status, 0) << "the image was written";
    EXPECT_EQ(disk.apply(image, "init pcat\ncreate 2048MiB").status, 0);
}

// A description saved with CR-only (old Macintosh), CRLF or LF line ends,
// or a mix of them, is the same lines: the same bytes on the disk, and a
// refusal names the same line.
TEST(ApplyDescriptionRun, LineEndsOfEveryKindAreTheSameLines) {
    const std::string lines[] = {"init pc98", "create 10MiB name=ONE  # a comment", "", "create rest name=TWO"};
    Disk disk("600/8/17/512", blank());
    std::string byLf = disk.copy("lf");
    ASSERT_EQ(disk.apply(byLf, lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n").status, 0);
    const std::vector<std::string> ends[] = {
        {"\r", "\r", "\r", "\r"}, {"\r\n", "\r\n", "\r\n", "\r\n"}, {"\r", "\n", "\r\n", ""}};
    for (const std::vector<std::string>& end : ends) {
        std::string text;
        for (size_t k = 0; k < 4; ++k) text += lines[k] + end[k];
        SCOPED_TRACE(text);
        std::string image = disk.copy("other");
        KukakuRun run = disk.apply(image, text);
        ASSERT_EQ(run.status, 0) << run.hostStderr;
        EXPECT_TRUE(has(run.hostStdout, "created partition 1")) << run.hostStdout;
        EXPECT_TRUE(sameFiles(byLf, image));
        KukakuRun refused = disk.apply(image, "release 1" + end[1] + end[1] + "creat 5MiB" + end[2]);
        EXPECT_TRUE(has(refused.hostStderr, "description.txt:3: unknown command 'creat'")) << refused.hostStderr;
        ::unlink(image.c_str());
    }
}

// The README's worked example run a second time, with a file copied into
// its data partition in between: the run is refused at init, names the
// word that lets it go on, and leaves the file where it was; with that
// word the disk starts afresh and the file is gone.
TEST(ApplyDescriptionRun, ASecondRunOfTheWorkedExampleKeepsTheFilesUnlessItsInitSaysForce) {
    ASSERT_NO_FATAL_FAILURE(requireTool("mcopy"));
    Scratch s;
    const std::string image = s.file("pc98.hdi"), layout = s.file("layout.txt"), note = s.file("README.TXT");
    ASSERT_EQ(runHostTask({"--new-image", image, "--geometry", "1000/8/17/512"}).status, 0);
    const std::string description = "# MS-DOS and a data partition, and the boot menu\n"
                                    "init pc98\n"
                                    "create 40MiB name=MS-DOS\n"
                                    "create rest name=DATA\n"
                                    "ipl\n";
    std::ofstream(layout) << description;
    const std::vector<std::string> apply = {"--apply", layout, "--disk", "80=" + image};
    KukakuRun first = runHostTask(apply);
    ASSERT_EQ(first.status, 0) << first.hostStderr;
    const std::string data = shellQuoted(image + "@@42061824");
    std::ofstream(note) << "kept\n";
    int status;
    std::string out = tool("mcopy -i " + data + " " + shellQuoted(note) + " ::", status, true);
    ASSERT_EQ(status, 0) << out;

    const std::vector<uint8_t> withFile = readFileBytes(image);
    KukakuRun again = runHostTask(apply);
    EXPECT_EQ(again.status, machine::FRONT_END_FAILURE);
    EXPECT_EQ(again.hostStderr, "kukaku: " + layout + ":2: drive 80h holds a PC-98 table with 2 partitions, which "
                                "init would lose with every file on it; write init pc98 force to initialise it all "
                                "the same\nkukaku: nothing was written\n");
    EXPECT_EQ(again.hostStdout, "");
    EXPECT_TRUE(readFileBytes(image) == withFile);
    out = tool("mtype -i " + data + " ::README.TXT", status, true);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "kept\n");

    // init pc98 force gives the whole disk up, its creates included.
    std::string forced = description;
    forced.replace(forced.find("init pc98\n"), 10, "init pc98 force\n");
    std::ofstream(layout) << forced;
    KukakuRun afresh = runHostTask(apply);
    ASSERT_EQ(afresh.status, 0) << afresh.hostStderr;
    EXPECT_EQ(afresh.hostStdout, first.hostStdout);
    out = tool("mdir -b -i " + data + " ::", status, true);
    EXPECT_EQ(status, 0) << out;
    EXPECT_FALSE(has(out, "README")) << out;
}

// The guide's worked example run as it stands: the commands, with a
// README.TXT to copy in, print what the guide shows --apply printing and
// leave the file in the data partition; the second run, whose refusal the
// guide shows in comments, refuses with those lines and keeps the file.
TEST(ApplyDescriptionRun, TheGuidesWorkedExampleRunsAsShown) {
    ASSERT_NO_FATAL_FAILURE(requireTool("mcopy"));
    std::vector<std::vector<std::string>> blocks =
        codeBlocks(docSection("docs/guide/03-scripting-and-listing.md", "## A worked example"));
    ASSERT_EQ(blocks.size(), 3u);
    Scratch s;
    std::ofstream(s.file("README.TXT")) << "kept\n";
    std::string script = shellScript(blocks[0]), output = s.file("output.txt");
    ASSERT_EQ(runShell(s.dir, script, output), 0) << script << fileText(output);
    // What --apply prints, and the listing the guide shows for this disk.
    std::vector<std::vector<std::string>> listing =
        codeBlocks(docSection("docs/guide/03-scripting-and-listing.md", "## Listing (`--list`)"));
    ASSERT_GE(listing.size(), 2u);
    ASSERT_EQ(listing[1][0].rfind("Drive 80 ", 0), 0u) << listing[1][0];
    std::vector<std::string> printed = textLines(fileText(output));
    for (const auto* shown : {&blocks[1], &listing[1]})
        EXPECT_NE(std::search(printed.begin(), printed.end(), shown->begin(), shown->end()), printed.end())
            << (*shown)[0] << "\n" << fileText(output);
    EXPECT_TRUE(has(fileText(output), "README   TXT")) << fileText(output);

    std::string again = shellScript(blocks[2], "#");
    std::vector<std::string> refusal;  // the comment lines, up to the remark after two blanks
    for (const std::string& line : blocks[2])
        if (line.rfind("# ", 0) == 0) refusal.push_back(line.substr(2, line.find("  ") - 2));
    ASSERT_FALSE(again.empty());
    ASSERT_EQ(refusal.size(), 2u);
    EXPECT_EQ(runShell(s.dir, again, output), machine::FRONT_END_FAILURE);
    EXPECT_EQ(textLines(fileText(output)), refusal);
    ASSERT_EQ(runShell(s.dir, "mtype -i pc98.hdi@@42061824 ::README.TXT\n", output), 0);
    EXPECT_EQ(fileText(output), "kept\n");
}

// Runs command (a tool that makes a file system; IMG stands for the
// image) on image; none when command is empty.
void runOnImage(std::string command, const std::string& image) {
    if (command.empty()) return;
    command.replace(command.find("IMG"), 3, shellQuoted(image));
    int status = 0;
    std::string out = tool(command + " >/dev/null", status, true);
    ASSERT_EQ(status, 0) << out;
}

// init without the word takes a blank disk or an empty table; anything
// else a disk holds (partitions, a GPT, a file system over the whole disk,
// data it does not know) refuses the line and names the word.
TEST(ApplyDescriptionRun, InitOverADiskThatHoldsSomethingNeedsTheWordForce) {
    ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
    ASSERT_NO_FATAL_FAILURE(requireTool("mkfs.fat"));
    ASSERT_NO_FATAL_FAILURE(requireTool("mkfs.ext2"));
    auto junk = [] {
        DiskStart d(512);
        for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 7 + 3);
        return d;
    };
    auto ipllessTable = [] {  // sector 0 cleared, the PC-98 table in sector 1 kept
        DiskStart d = pc98ThreePartitionStart();
        std::fill(d.begin(), d.begin() + 512, uint8_t(0));
        return d;
    };
    struct Case {
        const char* what;
        const char* geometry;
        DiskStart start;
        const char* made;  // a tool's command line over IMG, or nothing
        const char* form;
        const char* held;  // what the refusal names; nothing: taken without the word
    } cases[] = {
        {"a PC/AT table with partitions", "20/16/63/512", pcatThreePartitionStart(), "", "pc98",
         "a PC/AT table with 3 partitions"},
        {"a PC-98 table with partitions", "40/8/17/512", pc98ThreePartitionStart(), "", "pcat",
         "a PC-98 table with 3 partitions"},
        {"a GPT made by sfdisk", "100/16/63/512", DiskStart(), "printf 'label: gpt\\n,10MiB\\n' | sfdisk -q IMG",
         "pcat", "a GPT (layout "},
        {"FAT over the whole disk", "600/8/17/512", DiskStart(), "mkfs.fat -F 16 IMG", "pc98",
         "a file system over the whole disk (layout sFD)"},
        {"ext2 over the whole disk", "600/8/17/512", DiskStart(), "mkfs.ext2 -q -F IMG", "unused",
         "an ext2/3/4 file system over the whole disk"},
        {"data it does not know", "600/8/17/512", junk(), "", "pc98",
         "data in sector 0 that KUKAKU does not recognise (layout ?\?\?)"},
        {"a PC-98 table behind a cleared IPL", "40/8/17/512", ipllessTable(), "", "pc98",
         "data in sector 1 (a PC-98 partition table, say) behind a sector 0 of zeros"},
        {"an empty PC-98 table", "600/8/17/512", pc98Empty(), "", "pcat", ""},
        {"an empty PC/AT table", "100/16/63/512", mbrEmpty(), "", "pc98", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk disk(c.geometry, c.start);
        std::string image = disk.copy("disk");
        ASSERT_NO_FATAL_FAILURE(runOnImage(c.made, image));
        const std::vector<uint8_t> bytes = readFileBytes(image);
        KukakuRun run = disk.apply(image, std::string("init ") + c.form);
        if (!*c.held) {
            EXPECT_EQ(run.status, 0) << run.hostStderr;
            continue;
        }
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE);
        EXPECT_TRUE(has(run.hostStderr, ":1: drive 80h holds " + std::string(c.held))) << run.hostStderr;
        EXPECT_TRUE(has(run.hostStderr, std::string("write init ") + c.form + " force to initialise it all the same"))
            << run.hostStderr;
        EXPECT_TRUE(readFileBytes(image) == bytes);
        run = disk.apply(image, std::string("init ") + c.form + " force");
        EXPECT_EQ(run.status, 0) << run.hostStderr;
        EXPECT_FALSE(readFileBytes(image) == bytes);
    }
}

// A create whose first sectors hold a file system that another tool made
// there (with no table naming it): refused, naming the file system and the
// word; with the word the partition is made over it.
TEST(ApplyDescriptionRun, ACreateOverAFileSystemNeedsTheWordForce) {
    ASSERT_NO_FATAL_FAILURE(requireTool("mkfs.fat"));
    ASSERT_NO_FATAL_FAILURE(requireTool("mkfs.ext2"));
    DiskStart ntfs(137 * 512);  // an NTFS boot sector at cylinder 1
    putText(ntfs, 136 * 512, "\xEB\x52\x90NTFS    ");
    putLe16(ntfs, 136 * 512 + 510, 0xAA55);
    struct Case {
        const char* what;
        const char* geometry;
        DiskStart start;
        const char* made;  // over IMG
        const char* description;
        const char* refusal;
    } cases[] = {
        {"FAT16 at the first cylinder of a PC-98 disk", "600/8/17/512", DiskStart(),
         "mkfs.fat -F 16 --offset 136 IMG 20000", "init pc98\ncreate 10MiB",
         ":2: sector 136, where the new partition would begin, holds a FAT file system"},
        {"FAT32 at sector 2048 of a PC/AT disk", "1100/16/63/512", DiskStart(),
         "mkfs.fat -F 32 --offset 2048 IMG 140000", "init pcat\ncreate 520MiB fs=fat32",
         ":2: sector 2048, where the new partition would begin, holds a FAT file system"},
        {"ext2 with a start= cylinder", "600/8/17/512", pc98Empty(),
         "mkfs.ext2 -q -F -E offset=696320 IMG 4096", "create 5MiB start=10",
         ":1: sector 1360, where the new partition would begin, holds an ext2/3/4 file system"},
        {"an NTFS boot sector", "600/8/17/512", ntfs, "", "init pc98\ncreate rest",
         ":2: sector 136, where the new partition would begin, holds an NTFS file system"},
        // The track-aligned start of older tools, under a 1 MiB-aligned new
        // partition that would go over its FATs or its files.
        {"FAT32 at sector 63 reaching past sector 2048", "1100/16/63/512", DiskStart(),
         "mkfs.fat -F 32 --offset 63 IMG 400000", "init pcat\ncreate 100MiB",
         ":2: sector 63 holds a FAT file system of 799974 sectors, which the new partition from sector 2048 "
         "would go over"},
        {"ext2 at a PC-98 cylinder under a start= cylinder", "600/8/17/512", pc98Empty(),
         "mkfs.ext2 -q -F -E offset=69632 IMG 8192", "create 5MiB start=10",
         ":1: sector 136 holds an ext2/3/4 file system of 16384 sectors, which the new partition from sector 1360 "
         "would go over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk disk(c.geometry, c.start);
        std::string image = disk.copy("disk");
        ASSERT_NO_FATAL_FAILURE(runOnImage(c.made, image));
        const std::vector<uint8_t> bytes = readFileBytes(image);
        KukakuRun run = disk.apply(image, c.description);
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE);
        EXPECT_TRUE(has(run.hostStderr, c.refusal)) << run.hostStderr;
        EXPECT_TRUE(has(run.hostStderr, "add force to the line to create the partition over it all the same"))
            << run.hostStderr;
        EXPECT_TRUE(readFileBytes(image) == bytes);
        run = disk.apply(image, std::string(c.description) + " force");
        EXPECT_EQ(run.status, 0) << run.hostStderr;
        EXPECT_TRUE(has(run.hostStdout, "created partition 0")) << run.hostStdout;
    }

    // One that ends before the new partition begins is not in its way.
    Disk disk("1100/16/63/512", DiskStart());
    std::string image = disk.copy("small");
    int status;
    std::string out = tool("mkfs.fat -F 12 --offset 63 " + shellQuoted(image) + " 900 >/dev/null", status, true);
    ASSERT_EQ(status, 0) << out;
    KukakuRun run = disk.apply(image, "init pcat\ncreate 100MiB");
    EXPECT_EQ(run.status, 0) << run.hostStderr;
}

// A release gives its partition's sectors up for the lines after it: a
// create that begins in them goes over the file system the release left
// there without the word.  A partition released in an earlier run leaves
// a file system in a free block like any other, and the word is asked for.
TEST(ApplyDescriptionRun, ACreateInAPartitionReleasedEarlierInTheDescriptionNeedsNoForce) {
    Disk disk("600/8/17/512", pc98Empty());
    const std::string made = disk.copy("made");
    KukakuRun run = disk.apply(made, "create 20MiB\ncreate rest");  // two FAT16 volumes
    ASSERT_EQ(run.status, 0) << run.hostStderr;
    struct Case {
        const char* what;
        const char* description;
    } cases[] = {
        {"the released block's start", "release 1\ncreate rest name=NEW"},
        {"inside the released block", "release 0\ncreate 12MiB\ncreate 6MiB"},
        {"released, then an empty table initialised", "release 1\nrelease 0\ninit pc98\ncreate rest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = disk.file("again.img");
        int status;
        tool("cp " + shellQuoted(made) + " " + shellQuoted(image), status);
        ASSERT_EQ(status, 0);
        run = disk.apply(image, c.description);
        EXPECT_EQ(run.status, 0) << run.hostStderr;
    }

    const std::string image = disk.copy("earlier");
    ASSERT_EQ(disk.apply(image, "create 20MiB\ncreate rest\nrelease 1").status, 0);
    const std::vector<uint8_t> bytes = readFileBytes(image);
    run = disk.apply(image, "create rest");
    EXPECT_EQ(run.status, machine::FRONT_END_FAILURE);
    EXPECT_TRUE(has(run.hostStderr, ":1: sector 41208, where the new partition would begin, holds a FAT file system"))
        << run.hostStderr;
    EXPECT_TRUE(readFileBytes(image) == bytes);
}

// A line whose disk reads fail, and a run the program itself refuses: the
// reason is KUKAKU's own or names the drive and the read, never a
// stand-in (no partitions, no disk, the exit code alone), and nothing is
// written.
TEST(ApplyDescriptionRun, FailedReadsAndTheProgramsOwnRefusalsAreNamed) {
    struct Case {
        const char* what;
        const char* geometry;
        DiskStart (*start)();
        const char* description;
        std::vector<std::string> tail;
        const char* where;  // after "kukaku: ": "description.txt:N: " or nothing
        const char* reason;
    } cases[] = {
        // The third read of sector 2 is the boot-menu area the command reads
        // to keep an IPLware installation (the scan and the table read come
        // first); the menu is not written, so neither is the line.
        {"the old boot menu unread", "600/8/17/512", pc98Empty, "ipl", {"--fail", "80:2:read:#3"}, ":1: ",
         "the old boot-menu area of drive 80h could not be read, so the boot menu is not written "
         "(read daua=80 sector=2 bytes=7680 status=B0)"},
        // The table read of a line is the third read of the table sector.
        {"a PC-98 table unread", "40/8/17/512", pc98ThreePartitionStart, "release 0", {"--fail", "80:1:read:#3"},
         ":1: ", "the partition table of drive 80h could not be read (read daua=80 sector=1"},
        {"a PC-98 table unread for the signature", "40/8/17/512", pc98ThreePartitionStart, "signature 1234",
         {"--fail", "80:1:read:#3"}, ":1: ", "the partition table of drive 80h could not be read"},
        {"a PC/AT table unread", "20/16/63/512", pcatThreePartitionStart, "active 1", {"--fail", "80:0:read:#3"},
         ":1: ", "the partition table of drive 80h could not be read (read daua=80 sector=0 bytes=512"},
        {"a PC/AT table unread for creation", "20/16/63/512", pcatThreePartitionStart, "create rest",
         {"--fail", "80:0:read:#3"}, ":1: ", "the partition table of drive 80h could not be read"},
        // The rescan after the initialisation is the fifth read of sector 0
        // (after the scan, the read-ahead, the MBR read of the table and the
        // look for a file system over the whole disk).
        {"the rescan cannot read the disk", "600/8/17/512", blank, "init pc98", {"--fail", "80:0:read:#5"}, ":1: ",
         u8"KUKAKU ended during this line (exit code 255): ディスクドライブに変更を書き込みました. DISK I/O ERROR "
         "OCCURRED. DAUA=80, SECTOR=0"},
        {"the look for a file system cannot read the disk", "600/8/17/512", blank, "init pc98",
         {"--fail", "80:0:read:#4"}, ":1: ",
         "sector 0 of drive 80h could not be read, so whether a file system begins there is not known"},
        {"the scan cannot read the disk", "600/8/17/512", pc98Empty, "create rest", {"--fail", "80:0:read:#1"}, "",
         "no fixed disk was found: drive 80h ("},
        {"not a PC-98", "600/8/17/512", pc98Empty, "ipl", {"--machine", "at"}, "",
         "KUKAKU did not start (exit code 64): This machine is not NEC PC-9800 series."},
        {"a Windows DOS box", "600/8/17/512", pc98Empty, "ipl", {"--machine", "win"}, "",
         u8"KUKAKU did not start (exit code 64): MS-Windowsの DOS互換BOXでは, このプログラムは動作しません. "
         u8"MS-DOSモード起動下で走らせて下さい."},
        {"the Windows NT box", "600/8/17/512", pc98Empty, "ipl", {"--machine", "nt"}, "",
         u8"KUKAKU did not start (exit code 64): Windows NT/2000/XP の DOS互換BOX(CMD)からは実行できません."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk disk(c.geometry, c.start());
        std::string image = disk.copy("disk");
        KukakuRun run = disk.apply(image, c.description, c.tail);
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE);
        std::string where = *c.where ? disk.file("description.txt") + c.where : "";
        EXPECT_EQ(run.hostStderr.rfind("kukaku: " + where + c.reason, 0), 0u) << run.hostStderr;
        EXPECT_TRUE(has(run.hostStderr, "nothing was written")) << run.hostStderr;
        EXPECT_EQ(run.hostStdout, "");
        EXPECT_TRUE(sameFiles(image, disk.start));
    }

    // A second drive the scan could not read is named as such by the line
    // that asks for it.
    Disk disk("600/8/17/512", pc98Empty());
    std::string first = disk.copy("first"), second = disk.copy("second");
    KukakuRun run = disk.apply(first, "drive 81\ncreate rest",
                               {"--disk", "81=" + second, "--geometry", "81=" + disk.geometry, "--fail", "81:0:read:#1"});
    EXPECT_EQ(run.status, machine::FRONT_END_FAILURE);
    EXPECT_TRUE(has(run.hostStderr, "description.txt:1: drive 81h (" + second +
                                        ") could not be read in the drive scan (read daua=81 sector=0 bytes=9216 "
                                        "status=B0); the drives are 80h\n"))
        << run.hostStderr;
    EXPECT_TRUE(sameFiles(first, disk.start));
    EXPECT_TRUE(sameFiles(second, disk.start));
}

TEST(ApplyDescriptionRun, TheDriveLineChoosesAmongTheAttachedImagesAndAllOrNoneAreWritten) {
    Disk disk("600/8/17/512", pc98Empty());
    const std::string description = "create 10MiB\ndrive 81\ncreate 20MiB name=SECOND\n";
    auto twoDisks = [&](const std::string& first, const std::string& second, const char* flags) {
        std::ofstream(disk.file("description.txt")) << description;
        return runHostTask({"--apply", disk.file("description.txt"), "--clock", CLOCK, "--disk", "80=" + first,
                            "--geometry", "80=" + disk.geometry, "--disk", "81=" + second + flags, "--geometry",
                            "81=" + disk.geometry});
    };
    // Each drive as a lone one with its own lines.
    std::string lone80 = disk.copy("lone80"), lone81 = disk.copy("lone81");
    ASSERT_EQ(disk.apply(lone80, "create 10MiB").status, 0);
    ASSERT_EQ(disk.apply(lone81, "create 20MiB name=SECOND").status, 0);

    std::string first = disk.copy("first"), second = disk.copy("second");
    KukakuRun run = twoDisks(first, second, "");
    ASSERT_EQ(run.status, 0) << run.hostStderr;
    EXPECT_TRUE(has(run.hostStdout, "81h: created partition 0: 20 MiB")) << run.hostStdout;
    EXPECT_TRUE(sameFiles(first, lone80));
    EXPECT_TRUE(sameFiles(second, lone81));

    // The second drive refuses its write: the first keeps its bytes too.
    first = disk.copy("first2");
    second = disk.copy("second2");
    run = twoDisks(first, second, ",ro");
    EXPECT_EQ(run.status, machine::FRONT_END_FAILURE);
    EXPECT_TRUE(has(run.hostStderr, "description.txt:3: ")) << run.hostStderr;
    EXPECT_TRUE(has(run.hostStderr, "drive 81h is write-protected")) << run.hostStderr;
    EXPECT_TRUE(sameFiles(first, disk.start));
    EXPECT_TRUE(sameFiles(second, disk.start));
}

TEST(ApplyDescriptionRun, StandardInputAndTheBackupOfWhatTheCommitWrote) {
    Disk disk("600/8/17/512", pc98Empty());
    std::string fromFile = disk.copy("file"), fromStdin = disk.copy("stdin");
    const std::string description = "create 20MiB name=WORK\nbootable 0 off\n";
    KukakuRun byFile = disk.apply(fromFile, description);
    ASSERT_EQ(byFile.status, 0) << byFile.hostStderr;
    EXPECT_EQ(textLines(byFile.hostStdout),
              (std::vector<std::string>{
                  "80h: created partition 0: 20 MiB at sector 136 (41072 sectors), ID A1 (FAT16), formatted, "
                  "name \"WORK\"",
                  "80h: partition 0 made not bootable"}));

    std::string backup = disk.file("backup");
    std::string command = std::string(KUKAKU_BINARY) + " --apply - --backup " + shellQuoted(backup);
    for (const std::string& a : disk.diskArgs(fromStdin)) command += " " + shellQuoted(a);
    int status;
    std::string out = tool(command + " < " + shellQuoted(disk.file("description.txt")), status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out, byFile.hostStdout);
    EXPECT_TRUE(sameFiles(fromFile, fromStdin));

    // The backup holds what the commit overwrote: restored, the image is
    // the starting one again.
    out = tool(std::string(KUKAKU_BINARY) + " --restore " + shellQuoted(backup), status, true);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(sameFiles(disk.start, fromStdin));

    // A report that cannot reach standard output fails the run, which says
    // that the images are written all the same.
    std::string full = disk.copy("full");
    command = std::string(KUKAKU_BINARY) + " --apply " + shellQuoted(disk.file("description.txt"));
    for (const std::string& a : disk.diskArgs(full)) command += " " + shellQuoted(a);
    out = tool("sh -c " + shellQuoted("\"$0\" \"$@\" > /dev/full; echo status=$?") + " " + command, status, true);
    EXPECT_EQ(out, "kukaku: the images are written, but the report could not be written to standard output: "
                   "No space left on device\nstatus=" + std::to_string(machine::FRONT_END_FAILURE) + "\n");
    EXPECT_TRUE(sameFiles(fromFile, full));
}

// kukaku with a pseudo terminal as its standard input and its output in a
// file: once the output holds `wait`, the lines are typed and the end of
// input (Ctrl-D at the start of a line) after them.
KukakuRun typedOnATerminal(const std::vector<std::string>& args, const std::string& wait, const std::string& lines,
                           const std::string& outputPath) {
    KukakuRun run;
    run.status = -1;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
    std::string slaveName = ptsname(master);
    std::string command = "exec " + std::string(KUKAKU_BINARY);
    for (const std::string& a : args) command += " " + shellQuoted(a);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int slave = open(slaveName.c_str(), O_RDWR);
        int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(slave, 0);
        dup2(out, 1);
        dup2(out, 2);
        close(master);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto output = [&] {
        std::ifstream in(outputPath);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (int i = 0; i < 500 && output().find(wait) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string typed = lines + "\x04";
    if (write(master, typed.data(), typed.size()) != ssize_t(typed.size())) kill(pid, SIGKILL);
    int wstatus = 0;
    for (int i = 0; i < 500 && waitpid(pid, &wstatus, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid, &wstatus, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
    }
    close(master);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.hostStderr = output();
    return run;
}

// Read from a terminal, the description is asked for; one without a
// command does nothing and says so, and touches no image.
TEST(ApplyDescriptionRun, ATerminalIsToldHowToEndAndAnEmptyDescriptionDoesNothing) {
    Disk disk("40/8/17/512", pc98ThreePartitionStart());
    std::string typed = disk.copy("typed"), byFile = disk.copy("file");
    ASSERT_EQ(disk.apply(byFile, "rename 0 TYPED").status, 0);
    std::vector<std::string> args = {"--apply", "-"};
    std::vector<std::string> diskArgs = disk.diskArgs(typed);
    args.insert(args.end(), diskArgs.begin(), diskArgs.end());
    const std::string hint = "kukaku: reading the description from the terminal; end it with Ctrl-D\n";
    KukakuRun run = typedOnATerminal(args, hint, "rename 0 TYPED\n", disk.file("output"));
    EXPECT_EQ(run.status, 0) << run.hostStderr;
    EXPECT_EQ(run.hostStderr.rfind(hint, 0), 0u) << run.hostStderr;
    EXPECT_TRUE(has(run.hostStderr, "80h: partition 0 renamed \"TYPED\"")) << run.hostStderr;
    EXPECT_TRUE(sameFiles(typed, byFile));

    for (const char* empty : {"", "# a comment\n\n   \n"}) {
        SCOPED_TRACE(empty);
        std::string image = disk.copy("empty");
        struct stat before, after;
        ASSERT_EQ(::stat(image.c_str(), &before), 0);
        run = disk.apply(image, empty);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.hostStderr,
                  "kukaku: " + disk.file("description.txt") + ": nothing to do: the description holds no command\n");
        EXPECT_EQ(run.hostStdout, "");
        ASSERT_EQ(::stat(image.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_TRUE(sameFiles(image, disk.start));
    }
}

// A commit that fails partway, here at the file-size limit (its signal
// ignored, so that the write fails with EFBIG): the undo record is made
// first, so a limit it does not fit in stops the run before any image is
// written; past it, the partitions' sectors go first on every image and the
// tables and boot code last, and the message says what became of each
// image and how the undo record puts both back.
TEST(ApplyDescriptionRun, ACommitThatFailsPartwayLeavesTheOldTablesOverTheOldData) {
    struct Case {
        const char* what;
        const char* geometry;
        DiskStart (*start)();
        const char* description;
        int limitKiB;  // no write reaches past it
        std::vector<std::string> shown;
    } cases[] = {
        // The undo record of the new partition's data does not fit.
        {"the undo record fails", "600/8/17/512", pc98Empty, "create 20MiB name=NEW\ndrive 81\nsignature 12345678",
         32,
         {"kukaku: cannot make the undo record: ", ".kukaku-undo.tmp/sectors: File too large",
          "kukaku: nothing was written"}},
        // Only the start areas change: the first image's table lies below
        // the limit, the second's signature sector past it.
        {"a start area fails", "40/8/17/512", pc98ThreePartitionStart, "rename 0 RENAMED\ndrive 81\nsignature 12345678",
         4,
         {"second.img: writing sector 16 failed: File too large", "first.img: written whole",
          "second.img: partly written, its table and boot code too",
          "kukaku: 'kukaku --restore "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk disk(c.geometry, c.start());
        std::string first = disk.copy("first"), second = disk.copy("second");
        std::ofstream(disk.file("description.txt")) << c.description;
        std::string command = std::string(KUKAKU_BINARY) + " --apply " + shellQuoted(disk.file("description.txt")) +
                              " --clock " + CLOCK;
        for (const char* daua : {"80", "81"})
            command += std::string(" --disk ") + daua + "=" + shellQuoted(daua[1] == '0' ? first : second) +
                       " --geometry " + daua + "=" + disk.geometry;
        int status = 0;
        // dash counts the limit in 512-byte blocks; bash's 1024-byte ones
        // would give twice the room, which the cases allow as well.
        std::string out = tool("sh -c " + shellQuoted("trap \"\" XFSZ; ulimit -c 0; ulimit -f " +
                                                      std::to_string(c.limitKiB * 2) + "; " + command +
                                                      "; echo status=$?") + " 2>&1",
                               status, true);
        EXPECT_TRUE(has(out, "status=120")) << out;
        for (const std::string& line : c.shown) EXPECT_TRUE(has(out, line)) << line << "\n" << out;
        EXPECT_FALSE(has(out, "80h: ")) << out;  // no report of lines carried out
        if (std::string(c.what) == "the undo record fails") {
            EXPECT_TRUE(sameFiles(first, disk.start));
            EXPECT_FALSE(pathExists(first + ".kukaku-undo")) << out;
            EXPECT_FALSE(pathExists(first + ".kukaku-undo.tmp")) << out;
        } else {
            KukakuRun restored = runHostTask({"--restore", first + ".kukaku-undo"});
            EXPECT_EQ(restored.status, 0) << restored.hostStderr;
            EXPECT_TRUE(sameFiles(first, disk.start));
            EXPECT_FALSE(pathExists(first + ".kukaku-undo")) << restored.hostStdout;
            EXPECT_FALSE(pathExists(second + ".kukaku-undo")) << restored.hostStdout;
        }
        EXPECT_TRUE(sameFiles(second, disk.start));
    }
}

// The commit of the description below ended at each of its host writes in
// turn, as a kill there would (the undo records' writes and the images'):
// the undo records are whole before the first image write, so either the
// images are untouched and no record stands, or every image's record
// stands, refuses the next run that would write the image, and --restore
// of any one of them puts every image back and takes all of them away.
TEST(ApplyDescriptionRun, ACommitKilledAtAnyWriteIsUndoneByItsRecord) {
    const std::string geometry = "600/8/17/512";
    Disk disk(geometry, blank());
    ASSERT_EQ(disk.apply(disk.start, "init pc98\ncreate 12MiB name=SYS\ncreate 20MiB name=DATA").status, 0);
    struct Case {
        const char* what;
        std::vector<std::string> dauas;
        const char* description;
    } cases[] = {
        {"one image", {"80"}, "release 1\ncreate 12MiB name=NEW\nrename 0 SYS2"},
        {"two images", {"80", "81"}, "release 1\ncreate 12MiB name=NEW\ndrive 81\nrename 0 OTHER\nrelease 1"},
    };
    std::ofstream(disk.file("commit.txt")) << "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(disk.file("commit.txt")) << c.description;
        auto run = [&](const std::vector<std::string>& images, const std::vector<std::string>& tail) {
            std::vector<std::string> args = {"--apply", disk.file("commit.txt"), "--clock", CLOCK};
            for (size_t i = 0; i < images.size(); ++i)
                args.insert(args.end(), {"--disk", c.dauas[i] + "=" + images[i], "--geometry", c.dauas[i] + "=" + geometry});
            args.insert(args.end(), tail.begin(), tail.end());
            return runHostTask(args);
        };
        auto copies = [&](const std::string& stem) {
            std::vector<std::string> images;
            for (size_t i = 0; i < c.dauas.size(); ++i) images.push_back(disk.copy(stem + std::to_string(i)));
            return images;
        };
        std::vector<std::string> reference = copies("reference");
        ASSERT_EQ(run(reference, {}).status, 0);
        int interrupted = 0;  // kills that left an image changed
        bool interactiveRefused = false;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("ended before write " + std::to_string(n));
            std::vector<std::string> images = copies("killed");
            KukakuRun killed = run(images, {"--exit-before-write", std::to_string(n)});
            if (killed.status == 0) {
                ASSERT_GT(n, 20);  // the records' writes and every image's
                for (size_t i = 0; i < images.size(); ++i) {
                    EXPECT_TRUE(sameFiles(images[i], reference[i]));
                    EXPECT_FALSE(pathExists(images[i] + ".kukaku-undo"));
                    EXPECT_FALSE(pathExists(images[i] + ".kukaku-undo.tmp"));
                }
                break;
            }
            ASSERT_EQ(killed.status, machine::KILLED_AT_WRITE_STATUS) << killed.hostStderr;
            bool changed = false, recorded = pathExists(images[0] + ".kukaku-undo");
            for (const std::string& image : images) {
                changed = changed || !sameFiles(image, disk.start);
                EXPECT_EQ(pathExists(image + ".kukaku-undo"), recorded);
            }
            interrupted += changed;
            if (!recorded) {
                EXPECT_FALSE(changed);
                continue;
            }
            const std::string undo = images.back() + ".kukaku-undo";
            if (!interactiveRefused) {
                // The interactive program refuses the image as well.
                KukakuRun screen = runKukaku({"--disk", "80=" + images[0], "--geometry", "80=" + geometry}, "ESC");
                EXPECT_EQ(screen.status, machine::FRONT_END_FAILURE);
                EXPECT_TRUE(has(screen.hostStderr, "left the undo record " + images[0] + ".kukaku-undo"))
                    << screen.hostStderr;
                interactiveRefused = true;
            }
            KukakuRun refused = run(images, {});
            EXPECT_EQ(refused.status, machine::FRONT_END_FAILURE);
            EXPECT_TRUE(has(refused.hostStderr, "left the undo record " + images[0] + ".kukaku-undo")) << refused.hostStderr;
            EXPECT_TRUE(has(refused.hostStderr, "'kukaku --restore " + images[0] + ".kukaku-undo'")) << refused.hostStderr;
            KukakuRun restored = runHostTask({"--restore", undo});
            EXPECT_EQ(restored.status, 0) << restored.hostStderr;
            for (const std::string& image : images) {
                EXPECT_TRUE(sameFiles(image, disk.start));
                EXPECT_FALSE(pathExists(image + ".kukaku-undo")) << restored.hostStdout;
            }
        }
        EXPECT_GT(interrupted, 10);
    }
}
}  // namespace

namespace {
// A sanitizer build's leak check cannot run under ptrace.
const std::string UNDER_STRACE = "ASAN_OPTIONS=detect_leaks=0 ";

bool haveStrace() {
    int status = 0;
    tool("strace -V", status);
    return status == 0;
}

// A disk with two FAT16 partitions, and a description that releases the
// second and makes another in its place.
struct CommitDisk : Disk {
    CommitDisk() : Disk("600/8/17/512", blank()) {
        EXPECT_EQ(apply(start, "init pc98\ncreate 12MiB name=SYS\ncreate 20MiB name=DATA").status, 0);
        std::ofstream(file("commit.txt")) << "release 1\ncreate 12MiB name=NEW\nrename 0 SYS2";
    }
    std::string command(const std::string& image) const {
        return std::string(KUKAKU_BINARY) + " --apply " + shellQuoted(file("commit.txt")) + " --clock " + CLOCK +
               " --disk 80=" + shellQuoted(image) + " --geometry 80=" + geometry;
    }
};

// SIGINT, SIGTERM and SIGHUP that arrive during the commit (strace sends
// each after the commit's 30th write) wait for its end: the images are
// whole, the undo record gone, and the run ends by the signal's status
// saying why.
TEST(ApplyDescriptionRun, SignalsDuringTheCommitWaitForItsEnd) {
    if (!haveStrace()) GTEST_SKIP() << "strace is not installed";
    CommitDisk disk;
    std::string reference = disk.copy("reference");
    ASSERT_EQ(runHostTask({"--apply", disk.file("commit.txt"), "--clock", CLOCK, "--disk", "80=" + reference,
                           "--geometry", "80=" + disk.geometry}).status, 0);
    const struct {
        const char* name;
        int status;
    } signals[] = {{"SIGINT", 130}, {"SIGTERM", 143}, {"SIGHUP", 129}};
    for (const auto& s : signals) {
        SCOPED_TRACE(s.name);
        std::string image = disk.copy("signalled");
        int status = 0;
        std::string out = tool(UNDER_STRACE + "strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=" +
                                   std::string(s.name) + ":when=30 " + disk.command(image) + " 2>&1; echo status=$?",
                               status, true);
        EXPECT_TRUE(has(out, "status=" + std::to_string(s.status))) << out;
        EXPECT_TRUE(has(out, std::string("kukaku: ") + s.name +
                                 " arrived during the commit, which was held until it completed; ending by it"))
            << out;
        EXPECT_TRUE(sameFiles(image, reference));
        EXPECT_FALSE(pathExists(image + ".kukaku-undo"));
    }
}

// The order of the commit's host calls: the undo record under its final
// name before the first image write; the partitions' sectors, then a sync,
// then the start area (sectors 0-135 here), then a sync, and only then the
// record taken away.
TEST(ApplyDescriptionRun, TheCommitSyncsEachPassBeforeTheNext) {
    if (!haveStrace()) GTEST_SKIP() << "strace is not installed";
    CommitDisk disk;
    std::string image = disk.copy("synced");
    std::string log = disk.file("strace.log");
    int status = 0;
    tool(UNDER_STRACE + "strace -f -y -o " + shellQuoted(log) + " -e trace=pwrite64,fdatasync,fsync,rename " + disk.command(image),
         status);
    ASSERT_EQ(status, 0);
    std::ifstream in(log);
    const std::string onImage = "<" + image + ">";
    std::vector<char> events;  // P partition write, S start-area write, Y image sync, U record made, R record gone
    for (std::string line; std::getline(in, line);) {
        if (has(line, "pwrite64(") && has(line, onImage)) {
            size_t comma = line.rfind(", "), close = line.find(')', comma);
            unsigned long long offset = std::stoull(line.substr(comma + 2, close - comma - 2));
            events.push_back(offset < 136 * 512 ? 'S' : 'P');
        } else if ((has(line, "fdatasync(") || has(line, "fsync(")) && has(line, onImage)) {
            events.push_back('Y');
        } else if (has(line, "rename(\"" + image + ".kukaku-undo.tmp\", \"" + image + ".kukaku-undo\")")) {
            events.push_back('U');
        } else if (has(line, "rename(\"" + image + ".kukaku-undo\", \"" + image + ".kukaku-undo.tmp\")")) {
            events.push_back('R');
        }
    }
    // Runs of one event as one letter.
    std::string order;
    for (char e : events)
        if (order.empty() || order.back() != e) order += e;
    EXPECT_EQ(order.substr(0, 6), "UPYSYR") << order;
}
}  // namespace

namespace {
// With --backup as well, both records are written: a commit killed among
// its image writes leaves the backup, whose --restore puts the image back,
// and the undo record, which still stands until it is restored (finding
// every sector back) or the commit completes; a commit that completes
// leaves the backup whole and no undo record.
TEST(ApplyDescriptionRun, WithBackupBothRecordsAreKept) {
    CommitDisk disk;
    const std::string image = disk.copy("both"), undo = image + ".kukaku-undo";
    auto apply = [&](const std::string& backup, const std::vector<std::string>& tail) {
        std::vector<std::string> args = {"--apply", disk.file("commit.txt"), "--clock", CLOCK, "--disk", "80=" + image,
                                         "--geometry", "80=" + disk.geometry, "--backup", backup};
        args.insert(args.end(), tail.begin(), tail.end());
        return runHostTask(args);
    };
    KukakuRun killed = apply(disk.file("killed-backup"), {"--exit-before-write", "60"});
    ASSERT_EQ(killed.status, machine::KILLED_AT_WRITE_STATUS);
    ASSERT_FALSE(sameFiles(image, disk.start));  // killed among the image writes
    ASSERT_TRUE(pathExists(undo));
    KukakuRun restored = runHostTask({"--restore", disk.file("killed-backup")});
    EXPECT_EQ(restored.status, 0) << restored.hostStderr;
    EXPECT_TRUE(sameFiles(image, disk.start));
    EXPECT_TRUE(pathExists(undo));
    restored = runHostTask({"--restore", undo});
    EXPECT_EQ(restored.status, 0) << restored.hostStderr;
    EXPECT_TRUE(has(restored.hostStdout, "0 sectors restored")) << restored.hostStdout;
    EXPECT_FALSE(pathExists(undo)) << restored.hostStdout;

    KukakuRun whole = apply(disk.file("backup"), {});
    EXPECT_EQ(whole.status, 0) << whole.hostStderr;
    EXPECT_FALSE(pathExists(undo));
    EXPECT_FALSE(sameFiles(image, disk.start));
    restored = runHostTask({"--restore", disk.file("backup")});
    EXPECT_EQ(restored.status, 0) << restored.hostStderr;
    EXPECT_TRUE(sameFiles(image, disk.start));
}

// A commit killed among its image writes, on an image whose path holds
// blanks and parentheses: the runs that only read it (--list, --convert
// from it) say that its record stands, and the --restore command the
// refusal prints, pasted into a shell as it stands, puts the image back.
TEST(ApplyDescriptionRun, AStandingRecordIsNamedToReadersAndItsCommandWorksInAShell) {
    CommitDisk disk;
    const std::string image = disk.file("old disk (1).img"), undo = image + ".kukaku-undo";
    int status = 0;
    tool("cp --sparse=always " + shellQuoted(disk.start) + " " + shellQuoted(image), status);
    ASSERT_EQ(status, 0);
    auto apply = [&](const std::vector<std::string>& tail) {
        std::vector<std::string> args = {"--apply", disk.file("commit.txt"), "--clock", CLOCK, "--disk", "80=" + image,
                                         "--geometry", "80=" + disk.geometry};
        args.insert(args.end(), tail.begin(), tail.end());
        return runHostTask(args);
    };
    ASSERT_EQ(apply({"--exit-before-write", "60"}).status, machine::KILLED_AT_WRITE_STATUS);
    ASSERT_FALSE(sameFiles(image, disk.start));  // killed among the image writes
    ASSERT_TRUE(pathExists(undo));

    const std::string standing = "left the undo record " + undo;
    KukakuRun listed = runHostTask({"--list", "--disk", "80=" + image, "--geometry", "80=" + disk.geometry});
    EXPECT_EQ(listed.status, 0) << listed.hostStderr;
    EXPECT_TRUE(has(listed.hostStderr, standing)) << listed.hostStderr;
    KukakuRun converted = runHostTask({"--geometry", disk.geometry, "--convert", image, disk.file("copy.hdi")});
    EXPECT_EQ(converted.status, 0) << converted.hostStderr;
    EXPECT_TRUE(has(converted.hostStderr, standing)) << converted.hostStderr;

    KukakuRun refused = apply({});
    ASSERT_EQ(refused.status, machine::FRONT_END_FAILURE);
    const std::string from = "'kukaku --restore ", to = "' puts back";
    const size_t at = refused.hostStderr.find(from), end = refused.hostStderr.find(to);
    ASSERT_TRUE(at != std::string::npos && end != std::string::npos) << refused.hostStderr;
    const std::string command = refused.hostStderr.substr(at + 1, end - at - 1);
    std::string binary = KUKAKU_BINARY, dir = binary.substr(0, binary.find_last_of('/'));
    std::string out = tool("PATH=" + shellQuoted(dir) + ":\"$PATH\" " + command, status, true);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    EXPECT_TRUE(sameFiles(image, disk.start));
    EXPECT_FALSE(pathExists(undo)) << out;
}

// A --restore of a commit's record killed while it takes the record away
// (strace ends it at its second unlink, between the record's two files):
// the image is back, no record stands under its final name without its
// manifest, and the next run goes ahead.
TEST(ApplyDescriptionRun, ARestoreKilledWhileTakingTheRecordAwayLeavesNoneStanding) {
    if (!haveStrace()) GTEST_SKIP() << "strace is not installed";
    CommitDisk disk;
    const std::string image = disk.copy("restored"), undo = image + ".kukaku-undo";
    const std::vector<std::string> apply = {"--apply", disk.file("commit.txt"), "--clock", CLOCK,
                                            "--disk", "80=" + image, "--geometry", "80=" + disk.geometry};
    std::vector<std::string> killed = apply;
    killed.insert(killed.end(), {"--exit-before-write", "60"});
    ASSERT_EQ(runHostTask(killed).status, machine::KILLED_AT_WRITE_STATUS);
    ASSERT_TRUE(pathExists(undo));
    int status = 0;
    std::string out = tool(UNDER_STRACE + "strace -f -o /dev/null -e trace=unlink,unlinkat -e "
                                          "inject=unlink,unlinkat:signal=SIGKILL:when=2 " +
                               std::string(KUKAKU_BINARY) + " --restore " + shellQuoted(undo),
                           status, true);
    EXPECT_TRUE(sameFiles(image, disk.start)) << out;
    EXPECT_FALSE(pathExists(undo)) << out;
    KukakuRun again = runHostTask(apply);
    EXPECT_EQ(again.status, 0) << again.hostStderr;
}

// The backup is what fails, on a file system with no room (the file-size
// limit again), in the interactive program (a description's undo record
// would fail first and write nothing): the message names the backup's
// file, not the image, and the --restore of what the backup holds leaves
// the image as it was.
TEST(ApplyDescriptionRun, ABackupThatCannotBeWrittenIsNamedAndTheRunRestores) {
    Disk disk("40/8/17/512", DiskStart());
    std::string image = disk.copy("F"), backup = disk.file("bk"), script = disk.file("keys.txt");
    std::ofstream(script) << INITIALISE + FORM_PC98 + "\"y\" ESC";
    std::string command = std::string(KUKAKU_BINARY) + " --script " + shellQuoted(script) + " --disk 80=" + shellQuoted(image) +
                          " --geometry 80=" + disk.geometry + " --backup " + shellQuoted(backup);
    int status = 0;
    // 2 KiB: the backup's sector file fills up while the image's first
    // sectors still lie below the limit.
    std::string out = tool("sh -c " + shellQuoted("trap \"\" XFSZ; ulimit -c 0; ulimit -f 4; " + command +
                                                  "; echo status=$?") + " 2>&1",
                           status, true);
    std::vector<std::string> lines = textLines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "kukaku: --backup " + backup + ": cannot write " + backup + "/sectors: File too large")
        << out;
    EXPECT_FALSE(has(out, "writing sector")) << out;
    KukakuRun restore = runHostTask({"--restore", backup});
    EXPECT_EQ(restore.status, 0) << restore.hostStderr;
    EXPECT_TRUE(sameFiles(image, disk.start));
}
}  // namespace
