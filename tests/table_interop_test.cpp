// Our tables against independent tools: GNU parted's pc98 label, sfdisk
// and fdisk.  The tools must be installed (.ci/packages); a missing tool fails
// the test.  parted takes an image file as 4 heads x 32 sectors, so the
// PC-98 disks here have that geometry.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "disk_images.h"
#include "host_tools.h"
#include "key_paths.h"
#include "kukaku/layout/byte_order.h"
#include "qemu_boot.h"
#include "run_kukaku.h"
#include "table_disk_test.h"

namespace {
using key_path::ALLOCATE;
using key_path::atBars;
using key_path::FIRST_DRIVE;
using key_path::RELEASE;
using key_path::TOGGLE_ACTIVE;
using key_path::WRITE_IPL;

struct PartedPartition {
    unsigned long start, end;  // sectors, inclusive
    std::string name;
};

// `parted -m -s IMG unit s print`: lines "n:start s:end s:size s:fs:name:flags;".
std::vector<PartedPartition> partedPartitions(const std::string& image) {
    int status;
    std::string out = tool("parted -m -s '" + image + "' unit s print", status);
    EXPECT_EQ(status, 0) << out;
    std::vector<PartedPartition> parts;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] < '1' || line[0] > '9') continue;
        std::vector<std::string> f;
        std::string field;
        std::istringstream fs(line);
        while (std::getline(fs, field, ':')) f.push_back(field);
        if (f.size() < 6) continue;
        parts.push_back({std::stoul(f[1]), std::stoul(f[2]), f[5]});
    }
    return parts;
}

// The partition lines of `sfdisk --dump` output for img, "n:start=S,size=N,
// type=T[,bootable]" with the blanks squeezed out.
std::vector<std::string> sfdiskEntries(const std::string& img, const std::string& dump) {
    std::vector<std::string> entries;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(img, 0) != 0) continue;
        std::string squeezed;
        for (char c : line.substr(img.size()))
            if (c != ' ') squeezed += c;
        entries.push_back(squeezed);
    }
    return entries;
}

std::vector<std::string> sfdiskEntries(const std::string& img) {
    int status;
    std::string dump = tool("sfdisk --dump '" + img + "'", status);
    EXPECT_EQ(status, 0) << dump;
    return sfdiskEntries(img, dump);
}

// A blank image of 64 cylinders of 16 heads and 63 sectors with the table
// sfdisk makes of the script (sfdisk's addresses are its own: 255 heads).
void sfdiskImage(const std::string& image, const std::string& script) {
    writeImage(image, machine::ImageFormat::Raw, chs(64, 16, 63, 512));
    std::string input = image + ".sfdisk";
    std::ofstream(input) << "label: dos\nlabel-id: 0x1234abcd\n" << script;
    int status;
    std::string out = tool("sfdisk -q --no-reread '" + image + "' < '" + input + "'", status, true);
    ASSERT_EQ(status, 0) << out;
}

std::string fdiskList(const std::string& image) {
    int status;
    std::string out = tool("fdisk -l '" + image + "'", status, true);
    EXPECT_EQ(status, 0) << out;
    return out;
}

void partedMake(const std::string& image, const std::string& commands) {
    int status;
    std::string out = tool("parted -s '" + image + "' " + commands, status);
    ASSERT_EQ(status, 0) << commands << "\n" << out;
}
}  // namespace

class TableInteropTest : public TableDiskTest {};

TEST_F(TableInteropTest, PartedPc98DiskIsReadWithTheSamePartitions) {
    ASSERT_NO_FATAL_FAILURE(requireTool("parted"));
    // 100 cylinders of 4 x 32 sectors; parted wants whole cylinders.
    std::string img = attach(0x80, machine::ImageFormat::Raw, chs(100, 4, 32, 512));
    ASSERT_NO_FATAL_FAILURE(partedMake(
        img, "mklabel pc98 mkpart DOS1 128s 2559s mkpart DATA 2560s 6399s mkpart LAST 8192s 12799s"));
    std::vector<PartedPartition> parted = partedPartitions(img);
    ASSERT_EQ(parted.size(), 3u);

    // In process: the records.
    DriveRecord& d = driveTable[0];
    d.daua = 0x80;
    d.heads = 4;
    d.sectorsPerTrack = 32;
    d.cylinders = 100;
    d.sectorSize = 512;
    d.layoutKind = KIND_PC98;
    d.maxEntries = 16;
    driveCount = 1;
    ASSERT_EQ(readPartitionTable(0), 3);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(partitionTable[i].startSector, parted[i].start) << i;
        EXPECT_EQ(partitionTable[i].endSector, parted[i].end + 1) << i;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(partitionTable[i].name), parted[i].name.size()),
                  parted[i].name);
    }

    // And the real program lists them (hexadecimal start and end), once this
    // machine has let go of the image as a run does at its end.
    std::string closeErrors;
    ASSERT_TRUE(m->closeDisks(closeErrors)) << closeErrors;
    KukakuRun run =
        runKukaku({"--disk", "80=" + img, "--geometry", "80=100/4/32/512"}, FIRST_DRIVE + "ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    const char* want[3] = {u8"領域〔 0〕DOS1               000080~  000A00",
                           u8"領域〔 1〕DATA               000A00~  001900",
                           u8"領域〔 2〕LAST               002000~  003200"};
    for (const char* w : want) EXPECT_GE(run.findRow(w), 0) << w << "\n" << run.screenText();
    EXPECT_TRUE(run.traceLines("disk write").empty());
}

TEST_F(TableInteropTest, Pc98TableWeWriteIsReadByPartedWithTheSameStarts) {
    ASSERT_NO_FATAL_FAILURE(requireTool("parted"));
    std::string img = addDisk(0, 0x80, 100, 4, 32, 512, KIND_PC98);
    DiskStart ipl;
    putPc98Ipl(ipl);  // parted needs "IPL1" and 55 AA in sector 0
    putBytes(img, 0, ipl.data(), ipl.size());
    readPartitionTable(0);
    struct Want {
        uint32_t start, count;
        const char* name;
    } want[] = {{128, 2432, "MS-DOS 6.20     "}, {2560, 3840, "DATA            "},
                {8192, 4608, "LAST            "}};
    for (int i = 0; i < 3; ++i) {
        PartitionRecord& r = partitionTable[i];
        r.startSector = want[i].start;
        r.sectorCount = want[i].count;
        r.endSector = want[i].start + want[i].count;
        r.mid = 0xA0;
        r.systemId = 0xA1;
        std::memcpy(r.name, want[i].name, 16);
    }
    driveTable[0].partitionCount = 3;
    ASSERT_EQ(writePartitionTable(0), 0);

    std::vector<PartedPartition> parted = partedPartitions(img);
    ASSERT_EQ(parted.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parted[size_t(i)].start, want[i].start) << i;
        EXPECT_EQ(parted[size_t(i)].end, want[i].start + want[i].count - 1) << i;
        std::string name(want[i].name);
        name.erase(name.find_last_not_of(' ') + 1);
        EXPECT_EQ(parted[size_t(i)].name, name) << i;
    }
}

TEST_F(TableInteropTest, PcatTableWeWriteIsListedBySfdisk) {
    ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
    // 40 cylinders of 16 x 63; boot code that must survive.
    std::string img = addDisk(0, 0x80, 40, 16, 63, 512, KIND_MBR);
    DiskStart start;
    for (int i = 0; i < 440; ++i) start.push_back(uint8_t(0x90 + i % 7));
    putMbrEntry(start, 0, 0x00, 0x06, 63, 1000);
    putBytes(img, 0, start.data(), start.size());
    driveTable[0].diskSignature = 0xCAFEF00D;
    readPartitionTable(0);
    struct Want {
        uint32_t start, count;
        uint8_t id, flags;
        const char* dumpType;
    } want[] = {{2048, 20480, 0x0E, FLAG_ACTIVE, "type=6,bootable"},
                {22528, 10000, 0x83, 0, "type=83"},
                {32528, 7792, 0x05, FLAG_EXTENDED, "type=5"}};
    for (int i = 0; i < 3; ++i) {
        PartitionRecord& r = partitionTable[i];
        r.startSector = want[i].start;
        r.sectorCount = want[i].count;
        r.endSector = want[i].start + want[i].count;
        r.systemId = want[i].id;
        r.flags = want[i].flags;
    }
    driveTable[0].partitionCount = 3;
    ASSERT_EQ(writePartitionTable(0), 0);
    std::vector<uint8_t> disk = readFileBytes(img);
    for (int i = 0; i < 440; ++i) ASSERT_EQ(disk[size_t(i)], start[size_t(i)]) << i;

    int status;
    std::string dump = tool("sfdisk --dump '" + img + "'", status);
    ASSERT_EQ(status, 0) << dump;
    EXPECT_NE(dump.find("label: dos"), std::string::npos) << dump;
    EXPECT_NE(dump.find("label-id: 0xcafef00d"), std::string::npos) << dump;
    std::vector<std::string> entries = sfdiskEntries(img, dump);
    ASSERT_EQ(entries.size(), 3u) << dump;
    for (int i = 0; i < 3; ++i) {
        std::string w = std::to_string(i + 1) + ":start=" + std::to_string(want[i].start) +
                        ",size=" + std::to_string(want[i].count) + "," + want[i].dumpType;
        EXPECT_EQ(entries[size_t(i)], w) << dump;
    }
}

// The real program releases and switches on image files; the tools read
// the result back as the program lists it.
TEST(TableInteropRun, ReleaseAndActiveOnAPcatImageAgreeWithSfdisk) {
    ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
    Scratch s;
    std::string img = s.file("at.img");
    DiskStart start;
    putMbrEntry(start, 0, 0x80, 0x06, 63, 4033);
    putMbrEntry(start, 1, 0x00, 0x83, 4096, 4032);
    putMbrEntry(start, 2, 0x00, 0x05, 8192, 8000);
    writeImage(img, machine::ImageFormat::Raw, chs(20, 16, 63, 512), start);
    std::vector<std::string> args = {"--disk", "80=" + img, "--geometry", "80=20/16/63/512"};
    // Release partition 0 and confirm; then, with the bars offered again,
    // make the new partition 0 active; ESC at the pause.
    KukakuRun run = runKukaku(args, RELEASE + "ENTER y  " + atBars(TOGGLE_ACTIVE) + "ENTER ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();

    int status;
    std::string dump = tool("sfdisk --dump '" + img + "'", status);
    ASSERT_EQ(status, 0) << dump;
    std::vector<std::string> entries = sfdiskEntries(img, dump);
    // The remaining partitions move up in start order, numbered as the
    // program lists them.
    EXPECT_EQ(entries, (std::vector<std::string>{"1:start=4096,size=4032,type=83,bootable",
                                                 "2:start=8192,size=8000,type=5"}))
        << dump;
    run = runKukaku(args, FIRST_DRIVE + "ESC");
    EXPECT_GE(run.findRow(u8"Partition[0]       1MiB    001000～  001FC0,   000FC0 [A]  ID=83"), 0)
        << run.screenText();
    EXPECT_GE(run.findRow(u8"Partition[1]       3MiB    002000～  003F40,   001F40 [X]  ID=05"), 0)
        << run.screenText();
    EXPECT_EQ(run.findRow(u8"Partition[2]"), -1);
}

TEST(TableInteropRun, ReleaseOnAPc98ImageAgreesWithParted) {
    ASSERT_NO_FATAL_FAILURE(requireTool("parted"));
    Scratch s;
    std::string img = s.file("98.img");
    writeImage(img, machine::ImageFormat::Raw, chs(100, 4, 32, 512));
    ASSERT_NO_FATAL_FAILURE(partedMake(
        img, "mklabel pc98 mkpart DOS1 128s 2559s mkpart DATA 2560s 6399s mkpart LAST 8192s 12799s"));
    std::vector<std::string> args = {"--disk", "80=" + img, "--geometry", "80=100/4/32/512"};
    KukakuRun run = runKukaku(args, RELEASE + "DOWN ENTER y ESC");  // DATA
    EXPECT_EQ(run.status, 0) << run.screenText();

    std::vector<PartedPartition> parted = partedPartitions(img);
    ASSERT_EQ(parted.size(), 2u);
    EXPECT_EQ(parted[0].start, 128u);
    EXPECT_EQ(parted[0].end, 2559u);
    EXPECT_EQ(parted[0].name, "DOS1");
    EXPECT_EQ(parted[1].start, 8192u);
    EXPECT_EQ(parted[1].end, 12799u);
    EXPECT_EQ(parted[1].name, "LAST");
    run = runKukaku(args, FIRST_DRIVE + "ESC");
    EXPECT_GE(run.findRow(u8"領域〔 0〕DOS1               000080~  000A00"), 0) << run.screenText();
    EXPECT_GE(run.findRow(u8"領域〔 1〕LAST               002000~  003200"), 0) << run.screenText();
    EXPECT_EQ(run.findRow(u8"領域〔 2〕"), -1);
}

// The PC/AT image of the runs below, 64 x 16 x 63.
namespace {
const std::string PCAT_GEOMETRY = "80=64/16/63/512";

KukakuRun runOn(const std::string& image, const std::string& keys) {
    return runKukaku({"--disk", "80=" + image, "--geometry", PCAT_GEOMETRY}, keys);
}

std::vector<uint8_t> entryBytes(const std::vector<uint8_t>& entries, size_t slot) {
    return std::vector<uint8_t>(entries.begin() + long(slot * 16), entries.begin() + long(slot * 16 + 16));
}

// The start of each partition in the program's list, in list order.
std::vector<uint32_t> listedStarts(const std::string& image) {
    KukakuRun run = runOn(image, FIRST_DRIVE + "ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    std::vector<uint32_t> starts;
    for (int i = 0; i < 4; ++i) {
        int row = run.findRow("Partition[" + std::to_string(i) + "]");
        if (row < 0) break;
        const std::string& text = run.rows[size_t(row)];
        size_t tilde = text.find(u8"～");
        EXPECT_NE(tilde, std::string::npos) << text;
        if (tilde == std::string::npos || tilde < 6) break;
        starts.push_back(uint32_t(std::stoul(text.substr(tilde - 6, 6), nullptr, 16)));
    }
    return starts;
}
}  // namespace

// IPL writing puts our boot program in front of the table and keeps every
// entry sfdisk made in its slot, byte for byte: its addresses (sfdisk's
// geometry, not the drive's), its 0Eh below cylinder 1023, its order.  An
// active switch then rebuilds only the entry it changes.
TEST(TableInteropRun, IplWritingAndAToggleKeepTheEntriesSfdiskMade) {
    ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
    ASSERT_NO_FATAL_FAILURE(requireTool("fdisk"));
    Scratch s;
    std::string image = s.file("sfdisk.img");
    ASSERT_NO_FATAL_FAILURE(sfdiskImage(image,
                                        "start=43008, size=20480, type=83\n"
                                        "start=2048, size=20480, type=e, bootable\n"
                                        "start=22528, size=20480, type=5\n"));
    std::vector<uint8_t> before = readFileRange(image, 0x1BE, 64);
    std::vector<std::string> listed = sfdiskEntries(image);
    ASSERT_EQ(listed.size(), 3u);

    KukakuRun run = runOn(image, WRITE_IPL + "ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    EXPECT_GE(run.findRow(u8"PC/ATのIPLコードを書き入れます."), 0) << run.screenText();
    std::vector<uint8_t> mbr = readFileRange(image, 0, 512);
    std::vector<uint8_t> program = storedProgram();
    EXPECT_TRUE(std::equal(program.begin(), program.end(), mbr.begin()));
    EXPECT_EQ(load32(&mbr[0x1B8]), 0x1234abcdu);
    EXPECT_EQ(std::vector<uint8_t>(mbr.begin() + 0x1BE, mbr.begin() + 0x1FE), before);
    EXPECT_EQ(sfdiskEntries(image), listed);

    // Partition 0 in the list (2048, slot 1) is switched off: slot 1 alone
    // is rebuilt.
    run = runOn(image, TOGGLE_ACTIVE + "ENTER ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    std::vector<uint8_t> after = readFileRange(image, 0x1BE, 64);
    EXPECT_EQ(after[16], 0x00);
    EXPECT_EQ(load32(&after[16 + 8]), 2048u);
    EXPECT_EQ(entryBytes(after, 0), entryBytes(before, 0));
    EXPECT_EQ(entryBytes(after, 2), entryBytes(before, 2));
    EXPECT_NE(fdiskList(image).find("not in disk order"), std::string::npos);  // as the user left it
}

// Creating a partition in front of another and releasing one between two
// write the entries in start order again: fdisk finds them in disk order
// and sfdisk numbers them as the program lists them.  The entries nobody
// changed keep their 16 bytes; only their slot moves.
TEST(TableInteropRun, CreationAndReleaseWriteThePcatEntriesInDiskOrder) {
    ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
    ASSERT_NO_FATAL_FAILURE(requireTool("fdisk"));
    struct Case {
        const char* what;
        const char* table;
        std::string keys;
        std::vector<uint32_t> starts;  // in slot order after the run
        std::vector<int> movedFrom;    // each one's slot before, -1 for a new one
    } cases[] = {
        {"creation in front", "start=43008, size=20480, type=83\n", ALLOCATE + "\"15\" ENTER y ESC",
         {2048, 43008}, {-1, 0}},
        {"release in the middle",
         "start=2048, size=20480, type=6\nstart=22528, size=10240, type=83\nstart=43008, size=20480, type=5\n",
         RELEASE + "DOWN ENTER y ESC", {2048, 43008}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        std::string image = s.file("order.img");
        ASSERT_NO_FATAL_FAILURE(sfdiskImage(image, c.table));
        std::vector<uint8_t> before = readFileRange(image, 0x1BE, 64);
        KukakuRun run = runOn(image, c.keys);
        EXPECT_EQ(run.status, 0) << run.screenText();

        std::vector<uint8_t> after = readFileRange(image, 0x1BE, 64);
        for (size_t slot = 0; slot < 4; ++slot) {
            if (slot >= c.starts.size()) {
                EXPECT_EQ(entryBytes(after, slot), std::vector<uint8_t>(16, 0)) << slot;
            } else {
                EXPECT_EQ(load32(&after[slot * 16 + 8]), c.starts[slot]) << slot;
                if (c.movedFrom[slot] >= 0) {
                    EXPECT_EQ(entryBytes(after, slot), entryBytes(before, size_t(c.movedFrom[slot]))) << slot;
                }
            }
        }
        std::string fdisk = fdiskList(image);
        EXPECT_EQ(fdisk.find("not in disk order"), std::string::npos) << fdisk;
        EXPECT_EQ(listedStarts(image), c.starts);
        std::vector<std::string> entries = sfdiskEntries(image);
        ASSERT_EQ(entries.size(), c.starts.size());
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(entries[i].rfind(std::to_string(i + 1) + ":start=" + std::to_string(c.starts[i]) + ",", 0), 0u)
                << entries[i];
    }
}
