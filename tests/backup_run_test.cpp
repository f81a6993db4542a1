// Undo with the real program: whole sessions run with --backup and are
// undone by --restore byte for byte; a sector changed after the session,
// or an image whose size changed, makes --restore refuse without writing;
// and a block device (a loop device over an image) attaches, is worked on
// and restored like an image file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "disk_images.h"
#include "host_tools.h"
#include "key_paths.h"
#include "machine/sector_backup.h"

namespace {
using Bytes = std::vector<uint8_t>;

using key_path::ALLOCATE;
using key_path::FIRST_DRIVE;
using key_path::FORM_PC98;
using key_path::FORM_PCAT;
using key_path::INITIALISE;
using key_path::WRITE_IPL;

const std::string FORMATTED = u8"FAT16で領域をフォーマットしました.";

// The image and the backup directory of one session.
struct Files : Scratch {
    std::string image = file("disk.img");
    std::string backup = file("backup");
};

void putByte(const std::string& path, uint64_t offset, uint8_t value) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(offset));
    f.put(char(value));
}

struct Session {
    const char* name;
    std::string geometry;
    DiskStart start;
    std::string keys;
    std::string shown;  // a row the session must have shown; empty for none
};

// A disk start that is zero up to from, then bytes of an earlier use.
DiskStart oldBytesFrom(size_t from, size_t to) {
    DiskStart d(to, 0);
    for (size_t i = from; i < to; ++i) d[i] = uint8_t(i * 13 + 5);
    return d;
}

// The manifest without its final and end lines, as a run killed before it
// closed its images leaves it.
void dropEndOfRun(const std::string& backup) {
    std::string path = backup + "/" + machine::BACKUP_MANIFEST, kept, line;
    std::ifstream in(path);
    while (std::getline(in, line))
        if (line.rfind("final ", 0) != 0 && line.rfind("end ", 0) != 0) kept += line + "\n";
    in.close();
    std::ofstream(path, std::ios::trunc) << kept;
}

// Runs the session with --backup on a copy of the start, then --restore.
// The same session without --backup leaves the same image; and the backup
// restores it also without the records of the run's end, from what each
// write was recorded to put there.
void runAndUndo(const Session& c) {
    SCOPED_TRACE(c.name);
    Files s;
    unsigned cyl, heads, sectors, len;
    ASSERT_EQ(std::sscanf(c.geometry.c_str(), "%u/%u/%u/%u", &cyl, &heads, &sectors, &len), 4);
    writeImage(s.image, machine::ImageFormat::Raw, chs(cyl, heads, sectors, len), c.start);
    std::string plain = s.file("plain.img");
    writeImage(plain, machine::ImageFormat::Raw, chs(cyl, heads, sectors, len), c.start);
    Bytes before = readFileBytes(s.image);
    // One clock for both runs: the same volume serials.
    const std::string clock = "2024-05-06T07:08:09";
    KukakuRun run = runKukaku({"--disk", "80=" + s.image, "--geometry", "80=" + c.geometry, "--backup", s.backup,
                               "--clock", clock},
                              c.keys);
    ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
    if (!c.shown.empty()) {
        EXPECT_GE(run.findRow(c.shown), 0) << run.screenText();
    }
    Bytes after = readFileBytes(s.image);
    ASSERT_NE(after, before) << "the session wrote nothing";
    ASSERT_EQ(runKukaku({"--disk", "80=" + plain, "--geometry", "80=" + c.geometry, "--clock", clock}, c.keys).status,
              0);
    EXPECT_TRUE(readFileBytes(plain) == after) << "--backup changed what the session wrote";
    // A second run may not put its backup over the first one's.
    KukakuRun again = runKukaku({"--disk", "80=" + s.image, "--geometry", "80=" + c.geometry,
                                 "--backup", s.backup}, c.keys);
    EXPECT_EQ(again.status, machine::FRONT_END_FAILURE);
    EXPECT_NE(again.hostStderr.find("not empty"), std::string::npos) << again.hostStderr;
    EXPECT_EQ(readFileBytes(s.image), after);

    KukakuRun restore = runKukaku({"--restore", s.backup}, "");
    ASSERT_EQ(restore.status, 0) << restore.hostStderr;
    EXPECT_TRUE(readFileBytes(s.image) == before) << "the image is not as it was before the session";
    // Restoring again finds every sector as it was and changes nothing.
    EXPECT_EQ(runKukaku({"--restore", s.backup}, "").status, 0);
    EXPECT_TRUE(readFileBytes(s.image) == before);

    std::ofstream(s.image, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(after.data()), long(after.size()));
    dropEndOfRun(s.backup);
    restore = runKukaku({"--restore", s.backup}, "");
    ASSERT_EQ(restore.status, 0) << restore.hostStderr;
    EXPECT_TRUE(readFileBytes(s.image) == before) << "not restored from the records of the writes";
}
}  // namespace

TEST(BackupRun, WholeSessionsAreUndoneByteForByte) {
    const Session sessions[] = {
        {"create and format on PC-98", "615/8/17/512", pc98Empty(),
         ALLOCATE + "\"11\" ENTER ENTER y ESC", FORMATTED},
        {"create and format on PC/AT", "1000/8/8/512", mbrEmpty(), ALLOCATE + "\"20\" ENTER y ESC",
         FORMATTED},
        {"IPL and boot menu on PC-98", "40/8/17/512", pc98TwoPartitionStart(),
         WRITE_IPL + "ESC", ""},
        {"initialise a PC-98 disk in PC/AT form", "40/8/17/512", pc98TwoPartitionStart(),
         INITIALISE + FORM_PCAT + "\"y\" ESC", ""},
        // Sectors 0 and 1 are written twice in one run: the first old
        // contents are the ones kept.
        {"initialise in PC-98 form, then create and format", "615/8/17/512", DiskStart(),
         INITIALISE + FORM_PC98 + "\"y\" SPACE " + ALLOCATE + "\"11\" ENTER ENTER y ESC",
         FORMATTED},
        // The boot menu's 7680 bytes span sectors 2-5 and end inside the
        // last, whose other bytes the disk held before keep.
        {"initialise in PC-98 form on 2048-byte sectors", "300/8/17/2048", oldBytesFrom(2 * 2048, 6 * 2048),
         INITIALISE + FORM_PC98 + "\"y\" ESC", ""},
    };
    for (const Session& c : sessions) runAndUndo(c);
}

TEST(BackupRun, RestoreRefusesAChangedDiskAndWritesNothing) {
    struct Case {
        const char* name;
        void (*change)(const std::string& image);
        std::string message;
    } cases[] = {
        // The boot sector of the new FAT16 partition (cylinder 1).
        {"a sector the run wrote",
         [](const std::string& image) { putByte(image, 136 * 512 + 3, 'X'); },
         "sector 136 of "},
        {"the image grew",
         [](const std::string& image) { std::ofstream(image, std::ios::app) << "x"; },
         "its size has changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files s;
        writeImage(s.image, machine::ImageFormat::Raw, chs(615, 8, 17, 512), pc98Empty());
        KukakuRun run = runKukaku({"--disk", "80=" + s.image, "--backup", s.backup},
                                  ALLOCATE + "\"11\" ENTER ENTER y ESC");
        ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
        c.change(s.image);
        Bytes changed = readFileBytes(s.image);
        KukakuRun restore = runKukaku({"--restore", s.backup}, "");
        EXPECT_EQ(restore.status, machine::FRONT_END_FAILURE);
        EXPECT_NE(restore.hostStderr.find(c.message), std::string::npos) << restore.hostStderr;
        EXPECT_NE(restore.hostStderr.find("nothing restored"), std::string::npos) << restore.hostStderr;
        EXPECT_TRUE(readFileBytes(s.image) == changed) << "the refusing restore wrote";
    }
}

TEST(BackupRun, OptionsThatDoNotGoTogether) {
    Files s;
    writeImage(s.image, machine::ImageFormat::Raw, chs(40, 8, 17, 512), pc98Empty());
    std::ofstream(s.dir + "/file") << "x";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--restore", s.backup, "--disk", "80=" + s.image}, "--restore takes the images"},
        {{"--disk", "80=" + s.image, "--backup", s.dir + "/file"}, "not a directory"},
        {{"--disk", "80=" + s.image, "--backup", s.dir + "/none/backup"}, "No such file"},
        {{"--restore", s.dir + "/none"}, "manifest"},
    };
    for (const Case& c : cases) {
        KukakuRun run = runKukaku(c.args, FIRST_DRIVE + "ESC");
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE) << c.message;
        EXPECT_NE(run.hostStderr.find(c.message), std::string::npos) << run.hostStderr;
    }
    EXPECT_FALSE(std::filesystem::exists(s.backup));
}

// A loop device stands for a CF card in a reader: its size is the
// device's, its default geometry whole 8 x 17 x 512 cylinders with the
// partial one at the end left alone.
TEST(BackupRun, BlockDeviceAttachesWithItsSizeAndIsRestored) {
    Files s;
    const uint64_t cylinder = 8 * 17 * 512;
    writeImage(s.image, machine::ImageFormat::Raw, chs(615, 8, 17, 512), pc98Empty());
    ASSERT_EQ(::truncate(s.image.c_str(), off_t(615 * cylinder + 3000)), 0);
    int status = 0;
    std::string device = tool("losetup -f --show '" + s.image + "' 2>/dev/null", status);
    if (status != 0 || device.rfind("/dev/loop", 0) != 0)
        GTEST_SKIP() << "no loop device here (losetup needs root and /dev/loop-control), so no "
                        "block device to attach";
    device.erase(device.find_last_not_of("\n") + 1);
    struct Detach {
        std::string device;
        ~Detach() {
            int st = 0;
            tool("losetup -d '" + device + "'", st);
        }
    } detach{device};
    struct stat st;
    ASSERT_EQ(::stat(device.c_str(), &st), 0);
    ASSERT_TRUE(S_ISBLK(st.st_mode));

    Bytes before = readFileBytes(s.image);
    KukakuRun run = runKukaku({"--disk", "80=" + device, "--backup", s.backup},
                              ALLOCATE + "\"11\" ENTER ENTER y ESC");
    ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
    EXPECT_NE(run.traceLines("disk sense daua=80 status=00 geometry=615/8/17/512").size(), 0u);
    EXPECT_GE(run.findRow(FORMATTED), 0) << run.screenText();
    Bytes after = readFileBytes(s.image);
    ASSERT_NE(after, before);
    EXPECT_TRUE(Bytes(after.end() - 3000, after.end()) == Bytes(3000, 0)) << "the partial cylinder was written";

    ASSERT_EQ(runKukaku({"--restore", s.backup}, "").status, 0);
    EXPECT_TRUE(readFileBytes(s.image) == before);
}
