// Files that cannot be used, given to the host programs: each run ends
// with the front end's failure status and one message on the host's stderr naming the file and
// what is wrong, before the program starts, and leaves every file of its
// directory as it was (no screen dump, no trace, no image written).
//
// The tests run as root on CI, where permission bits do not stop a read:
// "unreadable" is a directory, a FIFO (whose open must not wait for a
// writer) and a dangling symbolic link instead.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "disk_images.h"

using machine::ImageFormat;
namespace fs = std::filesystem;

namespace {
using Bytes = std::vector<uint8_t>;

void writeBytes(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

// What a directory holds: for each entry its kind, mode, time and, for a
// regular file, its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        struct stat st;
        std::string path = e.path().string();
        if (::lstat(path.c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) {
            Bytes b = readFileBytes(path);
            what += " " + std::string(b.begin(), b.end());
        }
        out[path.substr(dir.size())] = what;
    }
    return out;
}

class BadInputRun : public ::testing::Test {
protected:
    void SetUp() override {
        writeImage(path("good.hdi"), ImageFormat::Hdi, chs(10, 8, 17, 512));
        writeImage(path("ro.img"), ImageFormat::Raw, chs(3, 8, 17, 512));
        ::chmod(path("ro.img").c_str(), 0444);
        // HDI headers that cannot be: no heads; more cylinders than the file
        // holds; a header size past the end of the file.
        Bytes hdi = readFileBytes(path("good.hdi"));
        Bytes noHeads = hdi;
        std::memset(&noHeads[machine::hdi::HEADS], 0, 4);
        writeBytes(path("noheads.hdi"), noHeads);
        Bytes cut(hdi.begin(), hdi.begin() + 4096 + 5 * 8 * 17 * 512);
        writeBytes(path("cut.hdi"), cut);
        Bytes farHeader = hdi;
        machine::storeLe32(&farHeader[machine::hdi::HEADER_SIZE], 0x7FFFFFFF);
        writeBytes(path("far.hdi"), farHeader);
        writeImage(path("short.nhd"), ImageFormat::Nhd, chs(10, 8, 17, 512));
        fs::resize_file(path("short.nhd"), 0x100);
        // A raw image whose size is no whole number of 8 x 17 x 512 cylinders,
        // an empty one, and a text file that is no image at all.
        writeBytes(path("odd.img"), Bytes(69632 + 512, 0));
        writeBytes(path("empty.img"), Bytes());
        std::string text(300, 'x');
        writeBytes(path("notes.hdi"), Bytes(text.begin(), text.end()));
        writeBytes(path("notes.exe"), Bytes(text.begin(), text.end()));
        fs::create_directory(path("folder"));
        ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
        fs::create_symlink(path("nowhere.img"), path("dangling"));
        std::ofstream(path("badkeys.txt")) << "ENTER\nFOO\n";
        writeBytes(path("KUKAKU.EXE"), readFileBytes(KUKAKU_EXE_IMAGE));
    }
    std::string path(const std::string& name) const { return scratch.file(name); }
    Scratch scratch;
};
}  // namespace

TEST_F(BadInputRun, EachBadFileIsRefusedWithOneMessageAndTouchesNothing) {
    const std::string kukaku = KUKAKU_BINARY, sonae = SONAE_BINARY, pc98 = PC98_BINARY;
    struct Case {
        const std::string& binary;
        std::vector<std::string> args;
        std::string says;  // the file's name and the problem
    } cases[] = {
        {kukaku, {"--disk", "80=" + path("none.hdi")}, path("none.hdi") + ": No such file"},
        {kukaku, {"--disk", "80=" + path("dangling")}, path("dangling") + ": No such file"},
        {kukaku, {"--disk", "80=" + path("folder")}, path("folder") + ": Is a directory"},
        {kukaku, {"--disk", "80=" + path("folder") + ",ro"}, path("folder") + ": neither a regular file"},
        {kukaku, {"--disk", "80=" + path("fifo")}, path("fifo") + ": neither a regular file"},
        {kukaku, {"--disk", "80=" + path("fifo") + ",ro"}, path("fifo") + ": neither a regular file"},
        // A file nobody may write is refused, root or not, until it is
        // attached with ,ro.
        {kukaku, {"--disk", "80=" + path("ro.img")}, path("ro.img") + ": the file is read-only; attach it with ,ro"},
        {kukaku, {"--disk", "80=" + path("noheads.hdi")}, path("noheads.hdi") + ": HDI header: the head count"},
        {kukaku, {"--disk", "80=" + path("cut.hdi")}, path("cut.hdi") + ": HDI header gives 10/8/17/512"},
        {kukaku, {"--disk", "80=" + path("far.hdi")}, path("far.hdi") + ": HDI header gives"},
        {kukaku, {"--disk", "80=" + path("short.nhd")}, path("short.nhd") + ": the file is too short for an NHD header"},
        {kukaku, {"--disk", "80=" + path("notes.hdi")}, path("notes.hdi") + ": HDI header"},
        {kukaku, {"--disk", "80=" + path("odd.img")}, path("odd.img") + ": a raw image of 70144 bytes is not a whole number"},
        {kukaku, {"--disk", "80=" + path("empty.img")}, path("empty.img") + ": a raw image of 0 bytes"},
        // A suffix that is none, where no file has the whole name.
        {kukaku, {"--disk", "80=" + path("good.hdi") + ",rw"},
         "--disk 80=" + path("good.hdi") + ",rw: no file " + path("good.hdi") + ",rw, and ',rw' is no suffix: the path "
         "takes ,ro (read-only; without it the image is written) and ,format=raw|hdi|nhd|thd"},
        {kukaku, {"--disk", "80=" + path("good.hdi") + ",rw,format=hdi"}, "and ',rw' is no suffix"},
        {kukaku, {"--convert", path("good.hdi") + ",raw", path("new.nhd")},
         "--convert " + path("good.hdi") + ",raw: no file " + path("good.hdi") + ",raw, and ',raw' is no suffix: the "
         "path takes ,format=raw|hdi|nhd|thd"},
        // --convert and --new-image attach no disk: their geometry has no DA/UA.
        {kukaku, {"--convert", path("ro.img"), path("new.hdi"), "--geometry", "80=3/8/17/512"},
         "--geometry 80=3/8/17/512: --convert attaches no disk; it takes the geometry without a DA/UA, "
         "--geometry C/H/S/LEN (here --geometry 3/8/17/512)"},
        {kukaku, {"--new-image", path("new.hdi"), "--geometry", "80=406/16/63/512"},
         "--new-image attaches no disk; it takes the geometry without a DA/UA, --geometry C/H/S/LEN (here "
         "--geometry 406/16/63/512)"},
        {kukaku, {"--disk", "80=" + path("good.hdi"), "--disk", "80=" + path("ro.img") + ",ro"}, "two images for DA/UA 80"},
        {kukaku, {"--disk", "80=" + path("good.hdi"), "--disk", "81=" + path("good.hdi")}, "would be the same image file " + path("good.hdi")},
        {kukaku, {"--disk", "80=" + path("good.hdi"), "--script", path("badkeys.txt")}, "script '" + path("badkeys.txt") + "', line 2: unknown key 'FOO'"},
        {kukaku, {"--disk", "80=" + path("good.hdi"), "--exe", path("notes.exe")}, "'" + path("notes.exe") + "' is not a KUKAKU.EXE program image"},
        {kukaku, {"--disk", "80=" + path("good.hdi"), "--exe", path("fifo")}, "'" + path("fifo") + "': a FIFO, not a file"},
        {kukaku, {"--disk", "80=" + path("good.hdi"), "--exe", path("folder")}, "'" + path("folder") + "': a directory, not a file"},
        // Output files that would overwrite an attached image.
        {kukaku, {"--disk", "80=" + path("good.hdi"), "--trace", path("good.hdi")}, "the trace '" + path("good.hdi") + "' is the image attached"},
        {kukaku, {"--disk", "80=" + path("good.hdi"), "--screen", path("good.hdi")}, "the screen file '" + path("good.hdi") + "' is the image attached"},
        {kukaku, {"--disk", "80=" + path("good.hdi"), "--screen", path("none/screen.txt")}, "cannot write the screen file '" + path("none/screen.txt") + "'"},
        {sonae, {"--dir", path("notes.hdi")}, "--dir " + path("notes.hdi") + ": Not a directory"},
        {sonae, {"--dir", path("none")}, "--dir " + path("none") + ": No such file"},
        {sonae, {"--exe", path("KUKAKU.EXE")}, "--exe is kukaku's"},
        // SONAE takes no command tail, and none of the disk and environment
        // options: a word that would be a tail for kukaku is refused, with
        // the options after it.
        {sonae, {"/C", "--script", path("badkeys.txt")}, "'/C' is not an option, and sonae takes no command tail"},
        {sonae, {"--", "/C"}, "'/C' is not an option"},
        {sonae, {"--disk", "80=" + path("good.hdi")}, "--disk is kukaku's, not sonae's"},
        {sonae, {"--backup", path("undo")}, "--backup is kukaku's"},
        {sonae, {"--restore", path("folder")}, "--restore is kukaku's"},
        {sonae, {"--new-image", path("new.hdi"), "--geometry", "10/8/17/512"}, "--new-image is kukaku's"},
        {sonae, {"--machine", "at"}, "--machine is kukaku's"},
        {sonae, {"--no-dos-map"}, "--no-dos-map is kukaku's"},
        {sonae, {"--bogus"}, "unknown option '--bogus'"},
        {pc98, {"--exe", path("KUKAKU.EXE"), path("notes.exe")}, "--exe is kukaku's"},
        {pc98, {path("notes.exe")}, "'" + path("notes.exe") + "': not an MS-DOS executable"},
        {pc98, {path("fifo")}, "'" + path("fifo") + "': a FIFO, not a file"},
        {pc98, {path("folder")}, "'" + path("folder") + "': a directory, not a file"},
        {pc98, {path("none.exe")}, "'" + path("none.exe") + "': No such file"},
    };
    const std::string hint = "lists the options)\n";
    for (const Case& c : cases) {
        std::string name = fs::path(c.binary).filename().string();
        std::string what = name;
        for (const std::string& a : c.args) what += " " + a;
        std::map<std::string, std::string> before = snapshot(scratch.dir);
        // The screen dump and trace go into the directory too, so that a
        // run that made them shows here.
        std::vector<std::string> args = {"--screen", path("screen.txt"), "--trace", path("trace.txt")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        KukakuRun run = runProgram(c.binary, scratch.dir, args, "ESC");
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE) << what << "\n" << run.hostStderr;
        EXPECT_EQ(run.hostStderr.rfind(name + ": ", 0), 0u) << what << "\n" << run.hostStderr;
        EXPECT_NE(run.hostStderr.find(c.says), std::string::npos) << what << "\n" << run.hostStderr;
        // One message: a single line, and for a malformed option the pointer
        // to --help after it.
        size_t lines = size_t(std::count(run.hostStderr.begin(), run.hostStderr.end(), '\n'));
        bool hinted = run.hostStderr.size() >= hint.size() &&
                      run.hostStderr.compare(run.hostStderr.size() - hint.size(), hint.size(), hint) == 0;
        EXPECT_EQ(lines, hinted ? 2u : 1u) << what << "\n" << run.hostStderr;
        EXPECT_EQ(run.hostStdout, "") << what;
        EXPECT_EQ(snapshot(scratch.dir), before) << what;
    }
}
