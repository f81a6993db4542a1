// The table commands on the second of two disks: the disk chosen ends up
// byte for byte as the same command leaves it when it is the only disk
// (same DA/UA, so nothing that names the unit differs), and the first disk
// keeps every byte.  A command that takes the drive index from the wrong
// place acts on the other disk, or on none, and fails here.
#include <gtest/gtest.h>

#include "disk_images.h"
#include "key_paths.h"
#include "run_kukaku.h"

namespace {
using key_path::ALLOCATE;
using key_path::CHANGE_FSID;
using key_path::CHANGE_SIGNATURE;
using key_path::FORM_PC98;
using key_path::FORM_PCAT;
using key_path::INITIALISE;
using key_path::RELEASE;
using key_path::RENAME;
using key_path::TOGGLE_ACTIVE;
using key_path::TOGGLE_BOOTABLE;
using key_path::WRITE_IPL;

// The highlight starts on the first drive of the list.
std::string onSecondDrive(const std::string& path) { return "DOWN " + path; }

// Past the pause after the signature command, and ESC at the drive list.
const std::string TO_DRIVE_LIST = "SPACE ESC";
const std::string SECOND_DRIVE_LINE = u8"│ *内蔵固定2台目 [81]";

const char* const PC98_SMALL = "40/8/17/512";
const char* const PC98_LARGE = "615/8/17/512";
const char* const PCAT = "20/16/63/512";
const char* const PCAT_LARGE = "64/16/63/512";

// Another geometry and one partition of its own, so that a list, a
// cylinder or a count taken from it shows on the second disk too.
DiskStart firstDiskStart() {
    DiskStart d;
    putPc98Ipl(d);
    putLe16(d, 506, 0x4321);
    putPc98Entry(d, 512, 0, 0xA0, 0xA1, 1, 30, "FIRST DISK");
    putLe32(d, 16 * 512, 0xCAFEF00D);
    putBytes(d, 16 * 512 + 508, {0, 0, 0x55, 0xAA});
    return d;
}
const char* const FIRST_GEOMETRY = "50/4/32/512";

struct Disk {
    std::string path, geometry;
    Disk(const Scratch& s, const char* name, const char* g, const DiskStart& start)
        : path(s.file(name)), geometry(g) {
        unsigned c, h, n, len;
        std::sscanf(g, "%u/%u/%u/%u", &c, &h, &n, &len);
        writeImage(path, machine::ImageFormat::Raw, chs(c, h, n, len), start);
    }
    std::vector<std::string> args(const char* daua) const {
        return {"--disk", std::string(daua) + "=" + path, "--geometry", std::string(daua) + "=" + geometry};
    }
};

// Booted from 81 in both runs, so that its drive line, its MS-DOS drive
// letters and the boot mark are the same with the first disk beside it;
// one clock, for the serial number of a new FAT volume.
const std::vector<std::string> BOTH_RUNS = {"--boot", "81", "--clock", "2026-12-25T12:00:00"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The rows from the last one starting with the needle to the last row
// with text.
std::vector<std::string> rowsFrom(const KukakuRun& run, const std::string& needle) {
    int at = -1;
    for (int r = 0; r < int(run.rows.size()); ++r)
        if (run.rows[size_t(r)].rfind(needle, 0) == 0) at = r;
    if (at < 0) return {};
    std::vector<std::string> rows(run.rows.begin() + at, run.rows.end());
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}
}  // namespace

TEST(SecondDriveRun, EachCommandChangesOnlyTheDiskChosen) {
    struct Case {
        const char* name;
        const char* geometry;
        DiskStart start;
        std::string keys;  // a path from key_paths.h and the answers
        std::string tail;  // the screen from the last row that starts with this
    } cases[] = {
        {"create PC-98", PC98_LARGE, pc98Empty(), ALLOCATE + "\"11\" ENTER \"NEW\" ENTER y ESC", u8"┌"},
        {"create PC/AT", PCAT_LARGE, mbrEmpty(), ALLOCATE + "\"20\" ENTER y ESC", u8"┌"},
        {"release", PC98_SMALL, pc98ThreePartitionStart(), RELEASE + "DOWN ENTER y ESC", u8"┌"},
        {"active PC-98", PC98_SMALL, pc98ThreePartitionStart(), TOGGLE_ACTIVE + "DOWN ENTER ESC", u8"┌"},
        {"active PC/AT", PCAT, pcatThreePartitionStart(), TOGGLE_ACTIVE + "DOWN ENTER ESC", u8"┌"},
        {"bootable", PC98_SMALL, pc98ThreePartitionStart(), TOGGLE_BOOTABLE + "DOWN ENTER ESC", u8"┌"},
        {"rename", PC98_SMALL, pc98ThreePartitionStart(), RENAME + "DOWN ENTER \"RENAMED\" ENTER ESC", u8"┌"},
        {"FSID", PC98_SMALL, pc98ThreePartitionStart(), CHANGE_FSID + "DOWN DOWN ENTER \"a4\" ENTER ESC",
         u8"┌"},
        // The drive list rebuilt after the change names the new signature.
        {"signature PC-98", PC98_SMALL, pc98ThreePartitionStart(),
         CHANGE_SIGNATURE + "\"12345678\" ENTER " + TO_DRIVE_LIST, SECOND_DRIVE_LINE},
        {"signature PC/AT", PCAT, pcatThreePartitionStart(),
         CHANGE_SIGNATURE + "\"9abcdef0\" ENTER " + TO_DRIVE_LIST, SECOND_DRIVE_LINE},
        {"IPL PC-98", PC98_SMALL, pc98ThreePartitionStart(), WRITE_IPL + "ESC", u8"MBR"},
        {"IPL PC/AT", PCAT, pcatThreePartitionStart(), WRITE_IPL + "ESC", u8"PC/AT"},
        {"initialise PC-98", PC98_SMALL, pcatThreePartitionStart(), INITIALISE + FORM_PC98 + "\"y\" ESC",
         u8"ディスクドライブに"},
        {"initialise PC/AT", PC98_SMALL, pc98ThreePartitionStart(), INITIALISE + FORM_PCAT + "\"y\" ESC",
         u8"ディスクドライブに"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The command on a lone disk at 81: what the second disk must become.
        Scratch s;
        Disk alone(s, "alone.img", c.geometry, c.start);
        const std::vector<uint8_t> before = readFileBytes(alone.path);
        KukakuRun reference = runKukaku(alone.args("81") + BOTH_RUNS, c.keys);
        ASSERT_EQ(reference.status, 0) << reference.screenText() << reference.hostStderr;
        const std::vector<uint8_t> want = readFileBytes(alone.path);
        ASSERT_FALSE(want == before) << "the command changed nothing\n" << reference.screenText();

        Disk first(s, "first.img", FIRST_GEOMETRY, firstDiskStart());
        Disk second(s, "second.img", c.geometry, c.start);
        const std::vector<uint8_t> firstBefore = readFileBytes(first.path);
        KukakuRun run = runKukaku(first.args("80") + second.args("81") + BOTH_RUNS, onSecondDrive(c.keys));
        EXPECT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
        EXPECT_TRUE(readFileBytes(second.path) == want) << run.screenText();
        EXPECT_TRUE(readFileBytes(first.path) == firstBefore) << run.screenText();
        std::vector<std::string> tail = rowsFrom(reference, c.tail);
        ASSERT_FALSE(tail.empty()) << reference.screenText();
        EXPECT_EQ(rowsFrom(run, c.tail), tail) << run.screenText() << "\n--- alone:\n" << reference.screenText();
    }
}
