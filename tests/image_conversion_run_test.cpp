// kukaku --convert with the real program: round trips through every format
// keep each data byte and the geometry (read back from the headers), the
// copy is sparse where the input is, refused and failed runs leave no file
// behind, and disks KUKAKU made stay sound for fsck.fat and sfdisk after
// conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "disk_images.h"
#include "host_tools.h"
#include "key_paths.h"

namespace {
using machine::Geometry;
using machine::ImageFormat;
using Bytes = std::vector<uint8_t>;

std::string quote(const std::string& s) { return "'" + s + "'"; }

std::string text(const Geometry& g) {
    return std::to_string(g.cylinders) + "/" + std::to_string(g.heads) + "/" + std::to_string(g.sectors) +
           "/" + std::to_string(g.sectorSize);
}

// The geometry and data offset its header gives, as the image reader takes them.
struct Header {
    Geometry geometry;
    uint64_t dataOffset = 0;
};
Header readHeader(const std::string& path, ImageFormat format) {
    Bytes head = readFileRange(path, 0, 512);
    Header h;
    std::string error;
    EXPECT_TRUE(machine::parseHeader(format, head.data(), head.size(), std::filesystem::file_size(path),
                                     h.geometry, h.dataOffset, error))
        << path << ": " << error;
    return h;
}

void expectGeometry(const Geometry& got, const Geometry& want) {
    EXPECT_EQ(text(got), text(want));
}

// Bytes put at the data offsets of an image made blank.
void putAt(const std::string& path, uint64_t offset, const Bytes& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(f.good()) << path;
}

// A blank image with data in scattered places: the first sectors, one byte
// at the end of a 64 KiB block and one at the start of the next, a run in
// the middle and the last sector, with zeros between.
Bytes scatteredDisk(const std::string& path, ImageFormat format, const Geometry& g) {
    writeImage(path, format, g);
    uint64_t header = machine::buildHeader(format, g).size();
    Bytes data(size_t(g.dataBytes()), 0);
    auto put = [&](uint64_t at, size_t n, uint8_t seed) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7 + 1);
        std::copy(b.begin(), b.end(), data.begin() + long(at));
        putAt(path, header + at, b);
    };
    put(0, 3 * g.sectorSize, 0x10);
    put(65535, 2, 0x20);
    put(g.dataBytes() / 2, 5 * g.sectorSize + 3, 0x30);
    put(g.dataBytes() - g.sectorSize, g.sectorSize, 0x40);
    return data;
}

Bytes dataArea(const std::string& path, ImageFormat format) {
    Header h = format == ImageFormat::Raw ? Header() : readHeader(path, format);
    Bytes all = readFileBytes(path);
    return Bytes(all.begin() + long(h.dataOffset), all.end());
}

std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

KukakuRun convert(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--convert"};
    all.insert(all.end(), args.begin(), args.end());
    return runKukaku(all, "");
}
}  // namespace

TEST(ConvertRun, RoundTripsKeepEverySectorAndTheGeometry) {
    struct Step {
        const char* to;
        ImageFormat format;
    };
    struct Trip {
        const char* name;
        const char* from;
        ImageFormat format;
        Geometry geometry;
        std::vector<Step> steps;
    } trips[] = {
        {"raw -> hdi -> nhd -> raw, 1 KiB sectors", "a.img", ImageFormat::Raw, chs(60, 4, 32, 1024),
         {{"b.hdi", ImageFormat::Hdi}, {"c.nhd", ImageFormat::Nhd}, {"d.img", ImageFormat::Raw}}},
        {"thd -> raw -> thd", "a.thd", ImageFormat::Thd, chs(120, 8, 33, 256),
         {{"b.img", ImageFormat::Raw}, {"c.thd", ImageFormat::Thd}}},
        {"nhd -> hdi, 4 KiB sectors, by option", "a.nhd", ImageFormat::Nhd, chs(30, 2, 15, 4096),
         {{"b.dat,format=hdi", ImageFormat::Hdi}}},
    };
    for (const Trip& t : trips) {
        SCOPED_TRACE(t.name);
        Scratch s;
        const Geometry& g = t.geometry;
        Bytes data = scatteredDisk(s.file(t.from), t.format, g);
        std::string from = s.file(t.from);
        ImageFormat fromFormat = t.format;
        for (const Step& step : t.steps) {
            std::string to = s.file(step.to);
            std::string toPath = to.substr(0, to.find(','));
            std::vector<std::string> args = {from, to};
            if (fromFormat == ImageFormat::Raw) args.insert(args.end(), {"--geometry", text(g)});
            KukakuRun run = convert(args);
            ASSERT_EQ(run.status, 0) << run.hostStderr;
            std::string line = from + " (" + machine::formatName(fromFormat) + " " + text(g) + ") -> " +
                               toPath + " (" + machine::formatName(step.format) + "), " +
                               std::to_string(g.totalSectors()) + " sectors";
            if (step.format == ImageFormat::Raw)
                line += "; a raw image keeps no geometry: read it back with --geometry DAUA=" + text(g) +
                        " (--geometry " + text(g) + " for --convert)";
            EXPECT_EQ(run.hostStdout, line + "\n");
            if (step.format != ImageFormat::Raw) {
                Header h = readHeader(toPath, step.format);
                expectGeometry(h.geometry, g);
                EXPECT_EQ(std::filesystem::file_size(toPath), h.dataOffset + g.dataBytes());
            } else {
                EXPECT_EQ(std::filesystem::file_size(toPath), g.dataBytes());
            }
            EXPECT_TRUE(dataArea(toPath, step.format) == data) << toPath << ": the data differ";
            from = toPath;
            fromFormat = step.format;
        }
        // Back in the format it started in, the image is the one it was.
        if (fromFormat == t.format) {
            EXPECT_TRUE(readFileBytes(from) == readFileBytes(s.file(t.from)));
        }
    }
}

TEST(ConvertRun, TheCopyIsSparseWhereTheInputIs) {
    Scratch s;
    const Geometry g = chs(200, 16, 64, 512);  // 100 MiB
    std::string in = s.file("big.img");
    Bytes data = scatteredDisk(in, ImageFormat::Raw, g);
    for (const char* out : {"big.hdi", "big.thd,format=nhd"}) {
        SCOPED_TRACE(out);
        KukakuRun run = convert({in, s.file(out), "--geometry", text(g)});
        ASSERT_EQ(run.status, 0) << run.hostStderr;
        std::string path = s.file(std::string(out).substr(0, std::string(out).find(',')));
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_LT(uint64_t(st.st_blocks) * 512, 1024u * 1024) << "a 100 MiB image of a few sectors is not sparse";
        ImageFormat format = std::string(out) == "big.hdi" ? ImageFormat::Hdi : ImageFormat::Nhd;
        expectGeometry(readHeader(path, format).geometry, g);
        EXPECT_TRUE(dataArea(path, format) == data);
    }
}

TEST(ConvertRun, RefusalsNameTheReasonAndLeaveNoFile) {
    Scratch s;
    writeImage(s.file("p98.img"), ImageFormat::Raw, chs(20, 8, 17, 512), pc98Empty());
    writeImage(s.file("d.hdi"), ImageFormat::Hdi, chs(20, 8, 17, 512));
    writeImage(s.file("taken.nhd"), ImageFormat::Nhd, chs(5, 8, 17, 512));
    std::filesystem::create_hard_link(s.file("p98.img"), s.file("same.img"));
    std::filesystem::create_directory(s.file("dir.img"));
    std::filesystem::create_symlink("taken.nhd", s.file("link.hdi"));
    std::filesystem::create_symlink("gone.hdi", s.file("dangling.hdi"));
    std::filesystem::resize_file(s.file("d.hdi"), 4000);  // its header points past the end
    { std::ofstream(s.file("odd.img")) << "not a whole cylinder"; }
    // 65535 cylinders of 8 x 17 x 512: more than an HDI's 32-bit data size.
    { std::ofstream(s.file("huge.img")); }
    std::filesystem::resize_file(s.file("huge.img"), 65535ull * 8 * 17 * 512);
    const Bytes taken = readFileBytes(s.file("taken.nhd"));
    const std::set<std::string> before = filesIn(s.dir);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {"OUT exists", {s.file("p98.img"), s.file("taken.nhd")}, "taken.nhd: the file exists already; it is not overwritten"},
        {"OUT is IN by another name", {s.file("p98.img"), s.file("same.img")}, "same.img: is " + s.file("p98.img") + " itself"},
        {"OUT is IN", {s.file("p98.img"), s.file("p98.img,format=hdi")}, "itself"},
        {"a THD holds only C/8/33/256", {s.file("p98.img"), s.file("new.thd")},
         "new.thd: cannot hold the geometry of " + s.file("p98.img") +
             ": a THD image always has 8 heads, 33 sectors per track and 256-byte sectors (C/8/33/256), not C/8/17/512"},
        {"an HDI holds at most 4 GiB", {s.file("huge.img"), s.file("new.hdi")}, "records its data size in 32 bits"},
        {"IN missing", {s.file("none.hdi"), s.file("new.img")}, "none.hdi: No such file or directory"},
        {"IN a directory", {s.file("dir.img"), s.file("new.hdi")}, "neither a regular file nor a block device"},
        {"IN's header past its end", {s.file("d.hdi"), s.file("new.nhd")}, "but the file holds 4000 bytes"},
        {"raw IN of no default geometry", {s.file("odd.img"), s.file("new.hdi")},
         "is not a whole number of 8 x 17 x 512-byte cylinders; give its geometry with --geometry C/H/S/LEN"},
        {"raw IN smaller than its geometry", {s.file("p98.img"), s.file("new.hdi"), "--geometry", "21/8/17/512"},
         "the geometry needs"},
        {"a geometry for an HDI", {s.file("taken.nhd"), s.file("new.hdi"), "--geometry", "5/8/17/512"},
         "--geometry is only for raw images"},
        {"an option taken for OUT", {s.file("p98.img"), "--geometry", "20/8/17/512"}, "'--geometry' is an option's name"},
        {"a command tail", {s.file("p98.img"), s.file("new.hdi"), "/C"}, "takes no command tail"},
        {"OUT a directory's name", {s.file("p98.img"), s.file("newdir/")}, "names a directory"},
        {"OUT in no directory", {s.file("p98.img"), s.file("nowhere/new.hdi")}, "cannot make the new image"},
        {"IN with ,ro", {s.file("p98.img") + ",ro", s.file("new.hdi")},
         "--convert " + s.file("p98.img") + ",ro: ',ro' is --disk's: IN is only ever read, and OUT is made new"},
        {"OUT with ,ro among its options", {s.file("p98.img"), s.file("new.dat") + ",ro,format=hdi"},
         "',ro' is --disk's"},
        {"OUT a link to a file", {s.file("p98.img"), s.file("link.hdi")}, "link.hdi: the file exists already"},
        {"OUT a link to nothing", {s.file("p98.img"), s.file("dangling.hdi")}, "dangling.hdi: the file exists already"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KukakuRun run = convert(c.args);
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE);
        EXPECT_NE(run.hostStderr.find(c.reason), std::string::npos) << run.hostStderr;
        EXPECT_EQ(run.hostStdout, "");
        EXPECT_EQ(filesIn(s.dir), before);
    }
    EXPECT_TRUE(readFileBytes(s.file("taken.nhd")) == taken);
}

// A copy that cannot be finished, here for the file-size limit, leaves no
// file: neither when the write fails nor when the limit's signal ends the run.
TEST(ConvertRun, AFailedOrInterruptedCopyLeavesNoFile) {
    Scratch s;
    writeImage(s.file("in.hdi"), ImageFormat::Hdi, chs(20, 8, 17, 512), pc98Empty());
    struct Case {
        const char* name;
        const char* ignore;  // the shell's trap for SIGXFSZ
        std::string shown;
    } cases[] = {
        {"the write fails", "trap \"\" XFSZ; ", "kukaku: " + s.file("out.img") + ": writing the new image failed: File too large\nstatus=120\n"},
        {"the run is ended by the signal", "", "status=153\n"},  // 128 + SIGXFSZ
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        std::string out = tool("sh -c " +
                                   quote(std::string(c.ignore) + "ulimit -c 0; ulimit -f 64; " + KUKAKU_BINARY + " --convert \"$0\" \"$1\"; echo status=$?") +
                                   " " + quote(s.file("in.hdi")) + " " + quote(s.file("out.img")) + " 2>&1",
                               status, true);
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        EXPECT_EQ(filesIn(s.dir), std::set<std::string>{"in.hdi"});
    }
}

// Disks KUKAKU set up: the PC-98 one's FAT16 volume passes fsck.fat at its
// offset in every format, and a raw copy of the PC/AT one gives sfdisk the
// table KUKAKU wrote.
TEST(ConvertRun, DisksKukakuMadeStaySound) {
    ASSERT_NO_FATAL_FAILURE(requireTool("fsck.fat"));
    ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
    using namespace key_path;
    Scratch s;
    int status = 0;
    auto fsckAt = [&](const std::string& image, uint64_t offset, uint64_t bytes) {
        std::string part = s.file("part.img");
        std::filesystem::remove(part);
        tool("dd if=" + quote(image) + " of=" + quote(part) + " bs=512 skip=" + std::to_string(offset / 512) +
                 " count=" + std::to_string(bytes / 512) + " status=none",
             status);
        ASSERT_EQ(status, 0);
        std::string report = tool("fsck.fat -n " + quote(part), status, true);
        EXPECT_EQ(status, 0) << image << ":\n" << report;
    };

    // PC-98: one FAT16 partition over the whole disk, from sector 88h to 140E0h.
    const std::string hdi = s.file("p98.hdi");
    writeImage(hdi, ImageFormat::Hdi, chs(615, 8, 17, 512));
    KukakuRun made = runKukaku({"--disk", "80=" + hdi},
                               INITIALISE + FORM_PC98 + "\"y\" SPACE ENTER ENTER ENTER ENTER ENTER y ESC");
    ASSERT_EQ(made.status, 0) << made.screenText();
    ASSERT_GE(made.findRow(u8"000088~  0140E0"), 0) << made.screenText();
    const uint64_t start = 0x88 * 512, bytes = (0x140E0 - 0x88) * 512ull;
    fsckAt(hdi, 4096 + start, bytes);
    const Bytes data = dataArea(hdi, ImageFormat::Hdi);
    struct Copy {
        const char* name;
        ImageFormat format;
        uint64_t header;
    } copies[] = {{"p98.nhd", ImageFormat::Nhd, 512}, {"p98.img", ImageFormat::Raw, 0}};
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(convert({hdi, s.file(c.name)}).status, 0);
        EXPECT_TRUE(dataArea(s.file(c.name), c.format) == data);
        fsckAt(s.file(c.name), c.header + start, bytes);
    }

    // PC/AT: a 20 MiB FAT16 partition at sector 2048, on an NHD.
    const std::string nhd = s.file("at.nhd");
    writeImage(nhd, ImageFormat::Nhd, chs(200, 8, 32, 512));
    made = runKukaku({"--disk", "80=" + nhd},
                     INITIALISE + FORM_PCAT + "\"y\" SPACE ENTER ENTER ENTER \"20\" ENTER y ESC");
    ASSERT_EQ(made.status, 0) << made.screenText();
    const std::string raw = s.file("at.img");
    ASSERT_EQ(convert({nhd, raw}).status, 0);
    Bytes mbr = readFileRange(nhd, 512 + 0x1BE, 16);
    uint32_t first = machine::loadLe32(&mbr[8]), count = machine::loadLe32(&mbr[12]);
    ASSERT_EQ(first, 2048u);
    char want[128];
    std::snprintf(want, sizeof want, "%s1 : start=%12u, size=%12u, type=%x\n", raw.c_str(), first, count, mbr[4]);
    std::string table = tool("sfdisk -d " + quote(raw), status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(table.find("sector-size: 512\n\n" + std::string(want)), std::string::npos) << table;
    fsckAt(raw, uint64_t(first) * 512, uint64_t(count) * 512);
}

// --new-image asks the same of a format as --convert: an HDI's 32-bit data
// size refuses a disk of 4 GiB or more, as a THD refuses any but C/8/33/256.
TEST(ConvertRun, NewImagesAreRefusedWhatTheirHeaderCannotRecord) {
    Scratch s;
    struct Case {
        const char* name;
        const char* geometry;
        std::string reason;
    } cases[] = {
        {"big.hdi", "65535/8/17/512", "records its data size in 32 bits"},
        {"small.thd", "10/8/17/512", "(C/8/33/256), not C/8/17/512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KukakuRun run = runKukaku({"--new-image", s.file(c.name), "--geometry", c.geometry}, "");
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE);
        EXPECT_NE(run.hostStderr.find(c.reason), std::string::npos) << run.hostStderr;
        EXPECT_FALSE(std::filesystem::exists(s.file(c.name)));
    }
    // Just under the limit it is made, sparse.
    EXPECT_EQ(runKukaku({"--new-image", s.file("most.hdi"), "--geometry", "61680/8/17/512"}, "").status, 0);
}

// A report that does not reach standard output (a full disk) fails the
// run; the image, whole by then, stays and the message says so.
TEST(ConvertRun, AReportThatCannotBeWrittenFails) {
    Scratch s;
    writeImage(s.file("in.hdi"), ImageFormat::Hdi, chs(20, 8, 17, 512), pc98Empty());
    int status = 0;
    std::string shown = tool("sh -c " + quote("\"$0\" --convert \"$1\" \"$2\" > /dev/full; echo status=$?") + " " +
                                 KUKAKU_BINARY + " " + quote(s.file("in.hdi")) + " " + quote(s.file("out.nhd")),
                             status, true);
    EXPECT_EQ(shown, "kukaku: " + s.file("out.nhd") +
                         " is made, but its report could not be written to standard output: No space left on device\n"
                         "status=" + std::to_string(machine::FRONT_END_FAILURE) + "\n");
    EXPECT_TRUE(dataArea(s.file("out.nhd"), ImageFormat::Nhd) == dataArea(s.file("in.hdi"), ImageFormat::Hdi));
}

// OUT's name as long as a directory entry may be: the copy is made under a
// shorter temporary name, and OUT gets its name.
TEST(ConvertRun, AnOutNameAtTheLengthLimit) {
    Scratch s;
    writeImage(s.file("in.hdi"), ImageFormat::Hdi, chs(20, 8, 17, 512), pc98Empty());
    const long nameMax = ::pathconf(s.dir.c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 8);
    const std::string name = std::string(size_t(nameMax) - 4, 'o') + ".nhd";
    KukakuRun run = convert({s.file("in.hdi"), s.file(name)});
    ASSERT_EQ(run.status, 0) << run.hostStderr;
    EXPECT_EQ(filesIn(s.dir), (std::set<std::string>{"in.hdi", name}));
    EXPECT_TRUE(dataArea(s.file(name), ImageFormat::Nhd) == dataArea(s.file("in.hdi"), ImageFormat::Hdi));
}

// Bytes after the last sector (a raw file longer than the geometry given,
// an image with something appended) are not part of the disk: the copy
// leaves them out and the report says how many.
TEST(ConvertRun, BytesAfterTheLastSectorAreLeftOutAndCounted) {
    Scratch s;
    const Geometry g = chs(20, 8, 17, 512);
    struct Case {
        const char* in;
        ImageFormat format;
        std::vector<std::string> options;
        std::string note;
    } cases[] = {
        {"long.img", ImageFormat::Raw, {"--geometry", text(g)}, "; the 1234 bytes after the last sector are left out"},
        {"long.hdi", ImageFormat::Hdi, {}, "; the 1234 bytes after the last sector are left out"},
        {"exact.hdi", ImageFormat::Hdi, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        Bytes data = scatteredDisk(s.file(c.in), c.format, g);
        if (!c.note.empty()) {
            std::ofstream(s.file(c.in), std::ios::binary | std::ios::app) << std::string(1234, '\x5A');
        }
        std::string out = s.file(std::string(c.in) + ".nhd");
        std::vector<std::string> args = {s.file(c.in), out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        KukakuRun run = convert(args);
        ASSERT_EQ(run.status, 0) << run.hostStderr;
        EXPECT_EQ(run.hostStdout, s.file(c.in) + " (" + machine::formatName(c.format) + " " + text(g) + ") -> " +
                                      out + " (" + machine::formatName(ImageFormat::Nhd) + "), " +
                                      std::to_string(g.totalSectors()) + " sectors" + c.note + "\n");
        EXPECT_TRUE(dataArea(out, ImageFormat::Nhd) == data);
    }
}

namespace {
// A conversion killed during its copy (here before its second write)
// leaves its temporary file; the next conversion to that OUT names it and
// makes nothing, and once it is removed the copy is made, with IN's
// permission bits whatever the umask.
TEST(ConvertRun, AKilledCopyIsNamedByTheNextAndTheCopyKeepsInsPermissions) {
    Scratch s;
    const std::string in = s.file("in.hdi"), out = s.file("out.img");
    writeImage(in, ImageFormat::Hdi, chs(20, 8, 17, 512), pc98Empty());
    ASSERT_EQ(::chmod(in.c_str(), 0600), 0);
    KukakuRun killed = convert({in, out, "--exit-before-write", "2"});
    EXPECT_EQ(killed.status, machine::KILLED_AT_WRITE_STATUS) << killed.hostStderr;
    std::set<std::string> left = filesIn(s.dir);
    ASSERT_EQ(left.size(), 2u);
    left.erase("in.hdi");
    const std::string temporary = s.file(*left.begin());
    EXPECT_EQ(left.begin()->rfind(".out.img.kukaku-", 0), 0u) << *left.begin();

    KukakuRun refused = convert({in, out});
    EXPECT_EQ(refused.status, machine::FRONT_END_FAILURE);
    EXPECT_NE(refused.hostStderr.find(out + ": " + temporary + " is left by an earlier --convert to it that was killed"),
              std::string::npos) << refused.hostStderr;
    EXPECT_EQ(filesIn(s.dir).size(), 2u);

    ASSERT_EQ(::unlink(temporary.c_str()), 0);
    mode_t before = ::umask(022);
    KukakuRun made = convert({in, out});
    ::umask(before);
    EXPECT_EQ(made.status, 0) << made.hostStderr;
    struct stat st;
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
}  // namespace
