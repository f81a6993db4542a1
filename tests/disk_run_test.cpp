// KUKAKU run headless on disk images: the scan report, one BIOS call per
// request, the disk error line, images made with --new-image, and images
// the machine refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "disk_images.h"

using machine::ImageFormat;

namespace {
// The drive count is part of the text, so finding this row also shows that four drives were
// recognised.
const std::string REPORT_4 = u8"DISK BIOS で認識されている接続ドライブ数は以下の 4 台です.";

// Googletest builds a new fixture for every test, so each test gets its own Scratch, and path()
// turns a bare image name into a file under it.
class DiskRunTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) { return scratch.file(name); }
    Scratch scratch;
};

// The entry goes at 512, the start of the second sector on a disk with 512-byte sectors. A disk
// with 256-byte sectors needs it at 256, so the scan test builds that start itself.
DiskStart pc98Start() {
    DiskStart d;
    putPc98Ipl(d);
    putPc98Entry(d, 512, 0, 0xA0, 0xA1, 1, 50);
    return d;
}
}  // namespace

// Four images that differ in format, sector length and contents go through one scan. The trace
// gives the order and size of the requests, and byte copies taken beforehand show that the host
// files did not change.
TEST_F(DiskRunTest, TheScanReadsEachDiskOnceAndWritesNothing) {
    DiskStart gpt;
    // A protective MBR entry: type EEh, starting at LBA 1 and spanning FFFFFFFFh sectors. With the
    // "EFI PART" signature at byte 512, which is LBA 1, the disk reads as GPT.
    putBytes(gpt, 0x1BE, {0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00,
                          0xFF, 0xFF, 0xFF, 0xFF});
    putBootMark(gpt);
    putText(gpt, 512, "EFI PART");
    DiskStart small;
    putPc98Ipl(small);
    putPc98Entry(small, 256, 0, 0xA0, 0xA1, 1, 50);
    writeImage(path("p98.hdi"), ImageFormat::Hdi, chs(100, 8, 17, 512), pc98Start());
    writeImage(path("gpt.nhd"), ImageFormat::Nhd, chs(100, 8, 32, 512), gpt);
    writeImage(path("small.thd"), ImageFormat::Thd, chs(100, 8, 33, 256), small);
    // A raw image has no header to hold its geometry. This one is 10 x 8 x 17 x 512 = 696320
    // bytes, exactly 10 cylinders of 69632, so the run below can work without --geometry.
    writeImage(path("blank.img"), ImageFormat::Raw, chs(10, 8, 17, 512));
    std::vector<std::vector<uint8_t>> before;
    for (const char* f : {"p98.hdi", "gpt.nhd", "small.thd", "blank.img"})
        before.push_back(readFileBytes(path(f)));

    // The disks are given out of order on purpose: A3, 80, A5, 81. The expected trace runs 80, 81,
    // A3, A5, so the order must come from the probe and not from the command line.
    KukakuRun run = runKukaku({"--disk", "A3=" + path("gpt.nhd"), "--disk", "80=" + path("p98.hdi"),
                               "--disk", "A5=" + path("blank.img"), "--disk",
                               "81=" + path("small.thd") + ",ro"},
                              "ESC");
    EXPECT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
    EXPECT_GE(run.findRow(REPORT_4), 0) << run.screenText();
    EXPECT_EQ(run.findRow("DISK I/O ERROR"), -1);
    // In probe order, one sense and two reads each, no retries.
    std::vector<std::string> expected;
    const char* units[][2] = {{"80", "100/8/17/512"}, {"81", "100/8/33/256"},
                              {"A3", "100/8/32/512"}, {"A5", "10/8/17/512"}};
    // Both reads ask for the same byte counts whatever the sector length: 9216 bytes are 18
    // sectors of 512 but 36 of the 256-byte sectors on unit 81. Sector 1 is read before sector 0.
    for (auto& u : units) {
        expected.push_back(std::string("disk sense daua=") + u[0] + " status=00 geometry=" + u[1]);
        expected.push_back(std::string("disk read daua=") + u[0] + " sector=1 bytes=512 status=00");
        expected.push_back(std::string("disk read daua=") + u[0] + " sector=0 bytes=9216 status=00");
    }
    std::vector<std::string> scan = run.traceLines("disk");
    // Only the first 12 disk lines, three for each of four units, belong to the scan; later
    // requests are left out of the comparison. The min keeps a short trace short, so a missing
    // request shows up as a mismatch and not as padding.
    scan.resize(std::min(scan.size(), expected.size()));
    EXPECT_EQ(scan, expected);
    // Unlike the comparison above, this looks at the whole trace, so a write after the scan fails
    // the test too.
    EXPECT_TRUE(run.traceLines("disk write").empty());
    int i = 0;
    // The names must stand in the same order as in the loop that filled before, since i is the
    // only link between a file and its copy.
    for (const char* f : {"p98.hdi", "gpt.nhd", "small.thd", "blank.img"})
        EXPECT_EQ(readFileBytes(path(f)), before[size_t(i++)]) << f;
}

TEST_F(DiskRunTest, AFailedReadPrintsThePaintedErrorLineAndTheDriveIsLeftOut) {
    writeImage(path("a.hdi"), ImageFormat::Hdi, chs(100, 8, 17, 512), pc98Start());
    writeImage(path("b.hdi"), ImageFormat::Hdi, chs(100, 8, 17, 512), pc98Start());
    // The long read covers sectors 0 to 17 at 512 bytes each, so a fault on sector 17 hits its
    // last sector and leaves the earlier read of sector 1 alone.
    KukakuRun run = runKukaku({"--disk", "80=" + path("a.hdi"), "--disk", "A3=" + path("b.hdi"),
                               "--fail", "80:17:read:E0"},
                              "ESC");
    EXPECT_EQ(run.status, 0) << run.hostStderr;
    int err = run.findRow("DISK I/O ERROR");
    ASSERT_GE(err, 0) << run.screenText();
    // The status E0 of the trace appears on the screen as 0E.
    EXPECT_EQ(run.rows[size_t(err)], u8"   DISK I/O ERROR OCCURRED. DAUA=80, SECTOR=0～, ErCode=  0E");
    // The colour runs on past the end of the text up to column 73; column 74 already has another
    // attribute, which pins the edge.
    for (int c = 0; c < 74; ++c) EXPECT_EQ(run.attr(c, err), 0xC5u) << c;
    EXPECT_EQ(run.attr(74, err), 0xE1u);
    // Drive A3 still counts, so one failed unit does not stop the scan of the next, and the report
    // follows directly below the error line.
    EXPECT_EQ(run.rows[size_t(err) + 1],
              u8"DISK BIOS で認識されている接続ドライブ数は以下の 1 台です.");
    // The failing read happened once: no retry.
    EXPECT_EQ(run.traceLines("disk read daua=80").size(), 2u);
    EXPECT_EQ(run.traceLines("disk read daua=80 sector=0 bytes=9216 status=E0").size(), 1u);

    // A unit whose sense fails is left out without a message; with no
    // other drive the program ends with 250.
    run = runKukaku({"--disk", "80=" + path("a.hdi"), "--fail", "80:sense"}, "ESC");
    EXPECT_EQ(run.status, 250);
    EXPECT_EQ(run.findRow("DISK I/O ERROR"), -1);
    // The whole disk trace is this one line: after a failed sense the unit is not read at all.
    EXPECT_EQ(run.traceLines("disk"), (std::vector<std::string>{"disk sense daua=80 status=B0"}));
}

TEST_F(DiskRunTest, NewImagesAreMadeBlankAndSensedWithTheirHeaderGeometry) {
    // The expected size is the format's header plus C x H x S sectors. For n.hdi that is 4096 +
    // 615 x 8 x 17 x 512, with 83640 sectors; the raw n.img has no header part.
    struct Made {
        const char* name;
        const char* geometry;
        uint64_t bytes;
    } made[] = {
        {"n.hdi", "615/8/17/512", 4096 + 83640ull * 512},
        {"n.nhd", "300/16/63/512", 512 + 302400ull * 512},
        {"n.thd", "200/8/33/256", 256 + 52800ull * 256},
        {"n.img", "50/4/32/1024", 6400ull * 1024},
    };
    for (const Made& m : made) {
        KukakuRun run = runKukaku({"--new-image", path(m.name), "--geometry", m.geometry}, "");
        EXPECT_EQ(run.status, 0) << m.name << run.hostStderr;
        EXPECT_EQ(std::filesystem::file_size(path(m.name)), m.bytes) << m.name;
    }
    // Never over an existing file.
    KukakuRun again = runKukaku({"--new-image", path("n.hdi"), "--geometry", "10/8/17/512"}, "");
    EXPECT_EQ(again.status, machine::FRONT_END_FAILURE);
    EXPECT_NE(again.hostStderr.find("exists already"), std::string::npos) << again.hostStderr;
    EXPECT_EQ(std::filesystem::file_size(path("n.hdi")), made[0].bytes);

    // The first three images carry their geometry in the header. The raw one does not, and its
    // 6553600 bytes are no whole number of 69632-byte cylinders, so A0 needs --geometry.
    KukakuRun run = runKukaku({"--disk", "80=" + path("n.hdi"), "--disk", "81=" + path("n.nhd"),
                               "--disk", "82=" + path("n.thd"), "--disk", "A0=" + path("n.img"),
                               "--geometry", "A0=50/4/32/1024"},
                              "ESC");
    EXPECT_EQ(run.status, 0) << run.hostStderr;
    EXPECT_GE(run.findRow(REPORT_4), 0) << run.screenText();
    EXPECT_EQ(run.traceLines("disk sense"),
              (std::vector<std::string>{"disk sense daua=80 status=00 geometry=615/8/17/512",
                                        "disk sense daua=81 status=00 geometry=300/16/63/512",
                                        "disk sense daua=82 status=00 geometry=200/8/33/256",
                                        "disk sense daua=A0 status=00 geometry=50/4/32/1024"}));
}

// --size: by bytes, the whole cylinders of 8 x 17 x 512 (a THD's 8 x 33 x
// 256) that fit; np2:N, the geometry Neko Project II gives its own new
// N MB disks, in each of its bands; --geometry wins.  Each image's header
// holds the geometry, as --list reads it back.
TEST_F(DiskRunTest, NewImagesTakeASize) {
    // A bare number counts MiB, and sizes round down to whole cylinders: 1 GiB / 69632 = 15420.2
    // gives 15420, and 40 MiB / 67584 = 620.6 gives 620 for a THD. The lower np2 band has 15
    // cylinders per MB: 200 gives 3000 and 4351 gives 65265. The last two rows put --geometry
    // after and before --size, since it wins in either order.
    struct Made {
        const char* name;
        std::vector<std::string> args;
        const char* geometry;
    } made[] = {
        {"mib.hdi", {"--size", "200MiB"}, "3011/8/17/512"},  // 209715200 / 69632 = 3011.7
        {"bare.nhd", {"--size", "200"}, "3011/8/17/512"},
        {"kib.img", {"--size", "69632k"}, "1024/8/17/512"},
        {"gib.hdi", {"--size", "1GiB"}, "15420/8/17/512"},
        {"mib.thd", {"--size", "40MiB"}, "620/8/33/256"},
        {"np2.hdi", {"--size", "np2:200"}, "3000/8/17/512"},
        {"np2top.nhd", {"--size", "NP2:4351"}, "65265/8/17/512"},
        {"np2mid.nhd", {"--size", "np2:8000"}, "16190/16/63/512"},
        {"np2big.nhd", {"--size", "np2:40000"}, "20000/16/255/512"},
        {"np2.thd", {"--size", "np2:40"}, "620/8/33/256"},
        {"wins.hdi", {"--size", "200MiB", "--geometry", "10/8/17/512"}, "10/8/17/512"},
        {"wins2.hdi", {"--geometry", "10/8/17/512", "--size", "np2:5"}, "10/8/17/512"},
    };
    for (const Made& m : made) {
        SCOPED_TRACE(m.name);
        std::vector<std::string> args = {"--new-image", path(m.name)};
        args.insert(args.end(), m.args.begin(), m.args.end());
        KukakuRun run = runHostTask(args);
        ASSERT_EQ(run.status, 0) << run.hostStderr;
        // The separators around the geometry matter: without the leading one, 10/8/17/512 would
        // also match inside 3010/8/17/512.
        EXPECT_NE(run.hostStdout.find(std::string(" image, ") + m.geometry + ", "), std::string::npos) << run.hostStdout;
        // A raw image has no header for --list to read, so only for .img is the geometry passed
        // along.
        std::string raw = std::string(m.name).find(".img") != std::string::npos ? m.geometry : "";
        std::vector<std::string> list = {"--list", path(m.name)};
        if (!raw.empty()) list = {"--list", "--geometry", "80=" + raw, path(m.name)};
        KukakuRun listed = runHostTask(list);
        EXPECT_NE(listed.hostStdout.find(std::string("Geometry: ") + m.geometry + " "), std::string::npos)
            << listed.hostStdout << listed.hostStderr;
    }
    // 5 GiB fails on the cylinder count, 77101 against 65535. np2:4351 passes that limit, but
    // 65265 x 69632 = 4544532480 bytes do not fit the 32-bit size of an HDI, while the NHD above
    // takes the same size. The --convert case uses the mib.hdi made by the first loop, so that
    // loop must run first.
    struct Refused {
        std::vector<std::string> args;
        const char* says;
    } refused[] = {
        {{"--new-image", path("r.hdi"), "--size", "1KiB"}, "--size: 1024 bytes makes 0 cylinders of 8 x 17 x 512 bytes"},
        {{"--new-image", path("r.hdi"), "--size", "5GiB"},
         "--size: 5368709120 bytes makes 77101 cylinders of 8 x 17 x 512 bytes; the BIOS counts 1 to 65535 (np2:N "
         "takes 16 heads from 4352 MB); give the geometry with --geometry C/H/S/LEN"},
        {{"--new-image", path("r.hdi"), "--size", "np2:4351"}, "an HDI image records its data size in 32 bits"},
        {{"--new-image", path("r.hdi"), "--size", "10MB,"}, "--size: a size is N, NKiB, NMiB or NGiB"},
        {{"--new-image", path("r.hdi"), "--size", "np2:0"}, "or np2:N"},
        {{"--new-image", path("r.hdi"), "--size", "np2:10MiB"}, "or np2:N"},
        {{"--size", "10MiB"}, "--size is for --new-image"},
        {{"--convert", path("mib.hdi"), path("r.hdi"), "--size", "10MiB"}, "--size is for --new-image"},
        {{"--new-image", path("r.hdi")}, "--new-image needs --geometry C/H/S/LEN or --size SIZE"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.says);
        KukakuRun run = runHostTask(r.args);
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE);
        EXPECT_NE(run.hostStderr.find(r.says), std::string::npos) << run.hostStderr;
        // The refused cases share the name r.hdi, so a file left behind by one would also disturb
        // those after it.
        EXPECT_FALSE(std::filesystem::exists(path("r.hdi")));
    }
}

TEST_F(DiskRunTest, ImagesThatCannotBeUsedEndTheRunBeforeTheProgramStarts) {
    writeImage(path("odd.img"), ImageFormat::Raw, chs(10, 8, 17, 512));
    // Three cylinders and 100 bytes: not a whole number, so the geometry cannot be derived from
    // the size and the user is asked for it.
    std::filesystem::resize_file(path("odd.img"), 69632 * 3 + 100);
    writeImage(path("bad.hdi"), ImageFormat::Hdi, chs(10, 8, 17, 512));
    // The header still describes 696320 bytes of data, but only one sector is left after it: 4096
    // + 512 = 4608.
    std::filesystem::resize_file(path("bad.hdi"), 4096 + 512);
    writeImage(path("ok.hdi"), ImageFormat::Hdi, chs(10, 8, 17, 512));
    std::filesystem::create_symlink(path("ok.hdi"), path("soft.hdi"));
    // A symbolic link can be resolved to its target's path. A hard link is an equal name for the
    // same inode, so comparing paths cannot reveal it.
    std::filesystem::create_hard_link(path("ok.hdi"), path("hard.hdi"));
    const std::string same = "DA/UA 80 and A3 would be the same image file " + path("ok.hdi");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--disk", "80=" + path("odd.img")}, "--geometry DAUA=C/H/S/LEN"},
        {{"--disk", "80=" + path("bad.hdi")}, "but the file holds 4608 bytes"},
        {{"--disk", "80=" + path("none.hdi")}, "No such file"},
        {{"--disk", "80=" + path("ok.hdi"), "--geometry", "80=10/8/17/512"}, "only for raw"},
        {{"--disk", "80=" + path("ok.hdi") + ",format=nhd"}, "no NHD signature"},
        {{"--disk", "88=" + path("ok.hdi")}, "80-83 (SASI/IDE) or A0-A7"},
        // One file under two DA/UAs, by whatever name, even read-only.
        {{"--disk", "80=" + path("ok.hdi"), "--disk", "A3=" + path("ok.hdi") + ",ro"}, same},
        {{"--disk", "80=" + path("ok.hdi"), "--disk", "A3=" + scratch.dir + "/./ok.hdi"}, same},
        {{"--disk", "80=" + path("ok.hdi"), "--disk", "A3=" + path("soft.hdi")},
         same + " (also named " + path("soft.hdi") + ")"},
        {{"--disk", "80=" + path("ok.hdi"), "--disk", "A3=" + path("hard.hdi")}, same},
    };
    for (const Case& c : cases) {
        KukakuRun run = runKukaku(c.args, "");
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE) << c.says;
        EXPECT_NE(run.hostStderr.find(c.says), std::string::npos) << run.hostStderr;
        // No disk request at all in the trace: the refusal comes before the program can sense a
        // drive.
        EXPECT_TRUE(run.traceLines("disk").empty());
    }
}

// The test process plays the other run by holding a flock on the image while kukaku tries to
// attach it. An exclusive lock keeps out everyone; a shared one keeps out only a run that wants to
// write.
TEST_F(DiskRunTest, AnImageThatAnotherRunHoldsOpenIsRefused) {
    writeImage(path("held.hdi"), ImageFormat::Hdi, chs(10, 8, 17, 512));
    const std::vector<uint8_t> before = readFileBytes(path("held.hdi"));
    struct Case {
        int held;       // the lock this process holds, as another run would
        bool readOnly;  // how kukaku attaches the image
        bool refused;
    } cases[] = {
        {LOCK_EX, false, true},
        {LOCK_EX, true, true},
        {LOCK_SH, false, true},
        {LOCK_SH, true, false},  // two runs that only read may share it
    };
    for (const Case& c : cases) {
        // Opening for reading is enough, as flock grants even LOCK_EX on such a descriptor. The
        // lock belongs to this open file, so it must stay open until the run has ended; closing it
        // frees the image for the next case.
        int fd = ::open(path("held.hdi").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, c.held), 0);
        // ESC is there for the one case that is let in and has to end by itself.
        KukakuRun run = runKukaku(
            {"--disk", "80=" + path("held.hdi") + (c.readOnly ? ",ro" : "")}, "ESC");
        ::close(fd);
        std::string what = std::string(c.held == LOCK_EX ? "held for writing" : "held shared") +
                           (c.readOnly ? ", ro" : "");
        if (c.refused) {
            EXPECT_EQ(run.status, machine::FRONT_END_FAILURE) << what;
            EXPECT_NE(run.hostStderr.find(path("held.hdi") + ": the image is in use"),
                      std::string::npos)
                << what << ": " << run.hostStderr;
            EXPECT_TRUE(run.trace.empty()) << what;
        } else {
            EXPECT_EQ(run.status, 0) << what << ": " << run.hostStderr;
        }
    }
    EXPECT_EQ(readFileBytes(path("held.hdi")), before);
}
