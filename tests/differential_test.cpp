// The same sessions through both builds of each program: the host build
// (build/kukaku, build/sonae) and the MS-DOS build run on the machine by
// build/pc98 (build/dos/KUKAKU.EXE, build/dos/SONAE.EXE).  Each session
// gets its files (disk images, KUKAKU.EXE and donors) made fresh in a
// directory of its own for each side, and both sides must leave the same
// screen text and attributes, the same trace, the same exit status and the
// same files behind, byte for byte.
//
// The trace is compared whole: the CPU runner writes no lines of its own,
// so every line is a machine event (disk, file, key, beeper, exit) that the
// program asked for, and both builds ask for the same ones in the same
// order.  What may differ is what the host adds around the run: its own
// messages on stderr name the host program ("kukaku:", "pc98:"), so those
// are not compared; the sessions here end without any.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <functional>

#include "bootarea/exe_layout.h"
#include "disk_images.h"
#include "exe_search.h"
#include "key_paths.h"
#include "run_kukaku.h"

using machine::ImageFormat;

namespace {
using Bytes = std::vector<uint8_t>;

enum Program { KUKAKU, SONAE };

struct Session {
    const char* name;
    Program program;
    std::vector<std::string> options;  // machine options; "@/" starts a path in the session's directory
    std::vector<std::string> tail;     // the program's command tail
    std::string keys;
    std::function<void(const std::string& dir)> files;  // what the directory holds at the start
    // KUKAKU.EXE the session runs, "" for the built one; for the host build
    // it is the --exe file.
    std::string kukakuExe = "";
};

// Every file the setup made gets this time, so that a file the run leaves
// alone, or writes back with its old time, shows it.
const time_t OLD_TIME = 981173106;  // 2001-02-03 04:05:06 UTC

std::string expand(const std::string& word, const std::string& dir) {
    std::string out = word;
    for (size_t at; (at = out.find("@/")) != std::string::npos;) out.replace(at, 2, dir + "/");
    return out;
}

// What one side left: the run, and each file of its directory with its
// bytes and whether it kept its old time.
struct Outcome {
    KukakuRun run;
    std::vector<std::string> names;
    std::vector<Bytes> contents;
    std::vector<bool> keptTime;
};

Outcome runSide(const Session& s, bool dosBuild) {
    Scratch scratch;
    const std::string& dir = scratch.dir;
    if (s.files) s.files(dir);
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        struct timeval times[2] = {{OLD_TIME, 0}, {OLD_TIME, 0}};
        ::utimes(entry.path().c_str(), times);
    }
    std::string exe = s.kukakuExe.empty() ? exe_search::dosProgram("KUKAKU.EXE") : expand(s.kukakuExe, dir);
    std::vector<std::string> args;
    if (!dosBuild && s.program == KUKAKU) args = {"--exe", exe};
    for (const std::string& o : s.options) args.push_back(expand(o, dir));
    if (dosBuild) args.push_back(s.program == KUKAKU ? exe : exe_search::dosProgram("SONAE.EXE"));
    for (const std::string& t : s.tail) args.push_back(expand(t, dir));
    const char* binary = dosBuild ? PC98_BINARY : s.program == KUKAKU ? KUKAKU_BINARY : SONAE_BINARY;

    Outcome o;
    o.run = runProgram(binary, dir, args, s.keys);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        struct stat st;
        std::string path = dir + "/" + n;
        o.names.push_back(n);
        o.contents.push_back(readFileBytes(path));
        o.keptTime.push_back(::stat(path.c_str(), &st) == 0 && st.st_mtime == OLD_TIME);
    }
    return o;
}

// --- The sessions' files ---------------------------------------------------

void image(const std::string& path, ImageFormat f, const machine::Geometry& g, const DiskStart& d = DiskStart()) {
    writeImage(path, f, g, d);
}

std::function<void(const std::string&)> raw(const std::string& name, const machine::Geometry& g,
                                             std::function<DiskStart()> start) {
    return [=](const std::string& dir) { image(dir + "/" + name, ImageFormat::Raw, g, start()); };
}

// A PC-98 disk of 40x8x17: three partitions, the IPL word release clears,
// and an old boot menu behind the table.
DiskStart pc98Three() {
    DiskStart d = pc98ThreePartitionStart();
    d.resize(9216, 0x5A);
    return d;
}

// The four disks of the scan: a PC-98 HDI, a GPT-guarded NHD, a 256-byte
// THD attached read-only, a blank raw image.
void fourDisks(const std::string& dir) {
    DiskStart p98;
    putPc98Ipl(p98);
    putPc98Entry(p98, 512, 0, 0xA0, 0xA1, 1, 50);
    DiskStart gpt;
    putBytes(gpt, 0x1BE, {0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                          0xFF});
    putBootMark(gpt);
    putText(gpt, 512, "EFI PART");
    DiskStart small;
    putPc98Ipl(small);
    putPc98Entry(small, 256, 0, 0xA0, 0xA1, 1, 50);
    image(dir + "/p98.hdi", ImageFormat::Hdi, chs(100, 8, 17, 512), p98);
    image(dir + "/gpt.nhd", ImageFormat::Nhd, chs(100, 8, 32, 512), gpt);
    image(dir + "/small.thd", ImageFormat::Thd, chs(100, 8, 33, 256), small);
    image(dir + "/blank.img", ImageFormat::Raw, chs(10, 8, 17, 512));
}
const std::vector<std::string> FOUR_DISKS = {"--disk", "A3=@/gpt.nhd", "--disk", "80=@/p98.hdi",
                                             "--disk", "A5=@/blank.img", "--disk", "81=@/small.thd,ro"};

// Synthetic SONAE donors: an IPL with the NOP head and, 2048 bytes after
// it, a boot menu of version 2.70 with one 03h 30h numbering pair.
Bytes donorIpl(const Bytes& head, uint8_t fill) {
    Bytes ipl(IPL_IMAGE_BYTES, fill);
    std::copy(head.begin(), head.end(), ipl.begin());
    ipl[254] = 0x55;
    ipl[255] = 0xAA;
    return ipl;
}
Bytes donorMenu() {
    Bytes menu(BOOT_MENU_AREA_BYTES, 0x44);
    std::copy(exe_search::MENU_HEAD.begin(), exe_search::MENU_HEAD.end(), menu.begin());
    const char version[] = "2.70";
    std::copy(version, version + 4, menu.begin() + BOOT_MENU_VERSION_OFFSET);
    menu[600] = 0x03;
    menu[601] = 0x30;
    return menu;
}
Bytes diskinitDonor() {
    Bytes b(20000);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 7 + 3) % 251);
    Bytes ipl = donorIpl(exe_search::IPL_NOP, 0x11), menu = donorMenu();
    std::copy(ipl.begin(), ipl.end(), b.begin() + 1000);
    std::copy(menu.begin(), menu.end(), b.begin() + 3048);
    return b;
}
Bytes freebsdDonor() {
    Bytes b(8192, 0x77);
    Bytes ipl = donorIpl(exe_search::IPL_ZERO, 0x33), menu = donorMenu();
    std::copy(ipl.begin(), ipl.end(), b.begin());
    std::copy(menu.begin(), menu.end(), b.begin() + 512);
    return b;
}

void setupDir(const std::string& dir, const std::string& donorName, const Bytes& donor) {
    exe_search::writeBytes(dir + "/KUKAKU.EXE", readFileBytes(exe_search::dosProgram("KUKAKU.EXE")));
    if (!donorName.empty()) exe_search::writeBytes(dir + "/" + donorName, donor);
}

// KUKAKU.EXE as SONAE leaves it after the DISKINIT.EXE donor, rounded
// green frames: made by the host build of SONAE, which the SONAE sessions
// hold against the MS-DOS build.
void setUpKukakuExe(const std::string& dir) {
    std::string work = dir + "/setup";
    std::filesystem::create_directory(work);
    setupDir(work, "DISKINIT.EXE", diskinitDonor());
    KukakuRun r = runProgram(SONAE_BINARY, work, {"--clock", "2024-01-02T03:04:05"}, "y y g");
    ASSERT_EQ(r.status, 0) << r.screenText();
    std::filesystem::rename(work + "/KUKAKU.EXE", dir + "/KUKAKU.EXE");
    std::filesystem::remove_all(work);
}

using key_path::ALLOCATE;
using key_path::CHOOSE_AGAIN;
using key_path::FIRST_DRIVE;
using key_path::FORM_PC98;
using key_path::FORM_PCAT;
using key_path::FORM_UNUSED;
using key_path::FREE_BLOCKS;
using key_path::INITIALISE;
using key_path::RELEASE;
using key_path::WRITE_IPL;
// The IPL command, then ESC at the pause.
const std::string IPL_COMMAND = WRITE_IPL + "ESC";

std::vector<std::string> disk80(const std::string& name, const std::string& geometry) {
    return {"--disk", "80=@/" + name, "--geometry", "80=" + geometry};
}

std::vector<Session> sessions() {
    const machine::Geometry g40 = chs(40, 8, 17, 512);
    auto pc98Two = [] { return pc98TwoPartitionStart(); };
    return {
        // Start-up and its refusals.
        {"NoFixedDisk", KUKAKU, {}, {"/C"}, "", nullptr},
        {"RefusedInWindows", KUKAKU, {"--machine", "win"}, {}, "", nullptr},
        {"RefusedOnAPcAt", KUKAKU, {"--machine", "at"}, {}, "", nullptr},
        {"RefusedInNtCommandBox", KUKAKU, {"--machine", "nt"}, {}, "", nullptr},
        {"NoMemoryForTheSectorBuffer", KUKAKU, {"--memory", "200"}, {}, "", nullptr},
        // The scan.
        {"ScanOfFourImages", KUKAKU, FOUR_DISKS, {}, "ESC", fourDisks},
        {"ScanWithAFailedRead", KUKAKU, {"--disk", "80=@/p98.hdi", "--disk", "81=@/blank.img", "--fail",
                                          "80:17:read:E0"},
         {}, "ESC", fourDisks},
        // The lists.
        {"Pc98PartitionList", KUKAKU, disk80("d.img", "40/8/17/512"), {}, FIRST_DRIVE + "ESC",
         raw("d.img", g40, pc98Two)},
        {"PcatPartitionList", KUKAKU, disk80("d.img", "20/16/63/512"), {}, FIRST_DRIVE + "ESC",
         raw("d.img", chs(20, 16, 63, 512), pcatThreePartitionStart)},
        {"FreeBlockList", KUKAKU, disk80("d.img", "40/8/17/512"), {"/C"}, FREE_BLOCKS + "ESC",
         raw("d.img", g40, pc98Three)},
        // Creation and the FAT16 format in both forms, and the raw FAT12.
        {"CreatePc98Fat16", KUKAKU, disk80("d.img", "615/8/17/512"), {}, ALLOCATE + "\"11\" ENTER ENTER y ESC",
         raw("d.img", chs(615, 8, 17, 512), pc98Empty)},
        {"CreatePc98Fat12Raw", KUKAKU, disk80("d.img", "615/8/17/512"), {}, ALLOCATE + "\"10\" ENTER ENTER y ESC",
         raw("d.img", chs(615, 8, 17, 512), pc98Empty)},
        {"CreatePcatFat16", KUKAKU, disk80("d.img", "2000/8/8/512"), {}, ALLOCATE + "\"20\" ENTER y ESC",
         raw("d.img", chs(2000, 8, 8, 512), mbrEmpty)},
        // Release.
        {"ReleasePc98", KUKAKU, disk80("d.img", "40/8/17/512"), {}, RELEASE + "ENTER y ESC",
         raw("d.img", g40, pc98Three)},
        {"ReleasePcat", KUKAKU, disk80("d.img", "20/16/63/512"), {}, RELEASE + "DOWN ENTER y ESC",
         raw("d.img", chs(20, 16, 63, 512), pcatThreePartitionStart)},
        // IPL writing.
        {"IplPc98", KUKAKU, disk80("d.img", "40/8/17/512"), {}, IPL_COMMAND, raw("d.img", g40, pc98Three)},
        {"IplPcat", KUKAKU, disk80("d.img", "20/16/63/512"), {}, IPL_COMMAND,
         raw("d.img", chs(20, 16, 63, 512), pcatThreePartitionStart)},
        // Each initialisation form.
        {"InitialisePc98", KUKAKU, disk80("d.img", "40/8/17/512"), {},
         INITIALISE + FORM_PC98 + "\"y\"" + CHOOSE_AGAIN,
         raw("d.img", g40, [] { return DiskStart(); })},
        {"InitialisePcat", KUKAKU, disk80("d.img", "40/8/17/512"), {},
         INITIALISE + FORM_PCAT + "\"y\"" + CHOOSE_AGAIN, raw("d.img", g40, pc98Two)},
        {"InitialiseUnused", KUKAKU, disk80("d.img", "40/8/17/512"), {},
         INITIALISE + FORM_UNUSED + "\"y\"" + CHOOSE_AGAIN, raw("d.img", g40, pc98Two)},
        // SONAE with synthetic donors, and a refusal.
        {"SonaeDiskinit", SONAE, {}, {}, "y y c",
         [](const std::string& dir) { setupDir(dir, "DISKINIT.EXE", diskinitDonor()); }},
        {"SonaeFreebsd", SONAE, {}, {}, "y ENTER",
         [](const std::string& dir) { setupDir(dir, "FreeBSD.mbr", freebsdDonor()); }},
        {"SonaeWithoutDonor", SONAE, {}, {}, "", [](const std::string& dir) { setupDir(dir, "", {}); }},
        {"SonaeOpenDonor", SONAE, {}, {}, "y c",
         [](const std::string& dir) {
             setupDir(dir, "OPENBOOT.BIN", readFileBytes(exe_search::dosProgram("OPENBOOT.BIN")));
         }},
        // KUKAKU with what SONAE wrote: no reminder, its frames, its boot code.
        {"IplFromASetUpKukakuExe", KUKAKU, disk80("d.img", "40/8/17/512"), {}, IPL_COMMAND,
         [=](const std::string& dir) {
             setUpKukakuExe(dir);
             image(dir + "/d.img", ImageFormat::Raw, g40, pc98Three());
         },
         "@/KUKAKU.EXE"},
    };
}

// gtest names a session by its name, not its bytes.
void PrintTo(const Session& s, std::ostream* os) { *os << s.name; }

class DifferentialRun : public ::testing::TestWithParam<Session> {};

std::string firstDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return std::to_string(a.size()) + " bytes against " + std::to_string(b.size());
    auto at = std::mismatch(a.begin(), a.end(), b.begin());
    return at.first == a.end() ? "" : "first at offset " + std::to_string(at.first - a.begin());
}
}  // namespace

TEST_P(DifferentialRun, BothBuildsLeaveTheSameScreenTraceStatusAndFiles) {
    const Session& s = GetParam();
    std::vector<std::string> clock = {"--clock", "2024-01-02T03:04:05"};
    Session fixed = s;
    fixed.options.insert(fixed.options.begin(), clock.begin(), clock.end());
    Outcome host = runSide(fixed, false);
    Outcome dos = runSide(fixed, true);
    ASSERT_EQ(host.run.rows.size(), 25u) << host.run.hostStderr;
    EXPECT_TRUE(host.run.hostStderr.empty()) << host.run.hostStderr;
    EXPECT_TRUE(dos.run.hostStderr.empty()) << dos.run.hostStderr;

    EXPECT_EQ(dos.run.status, host.run.status);
    EXPECT_EQ(dos.run.rows, host.run.rows) << "MS-DOS build:\n" << dos.run.screenText() << "host build:\n"
                                           << host.run.screenText();
    EXPECT_EQ(dos.run.attributes, host.run.attributes);
    EXPECT_EQ(dos.run.trace, host.run.trace);
    ASSERT_EQ(dos.names, host.names);
    for (size_t i = 0; i < host.names.size(); ++i) {
        EXPECT_EQ(firstDifference(dos.contents[i], host.contents[i]), "") << host.names[i];
        EXPECT_EQ(dos.keptTime[i], host.keptTime[i]) << host.names[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, DifferentialRun, ::testing::ValuesIn(sessions()),
                         [](const ::testing::TestParamInfo<Session>& info) { return std::string(info.param.name); });

// The table means something only if the sessions do what they are named
// for: a few marks of each on the host side.
TEST(DifferentialSessions, EachSessionReachesWhatItIsNamedFor) {
    struct Mark {
        const char* session;
        int status;
        std::string row;  // a row the screen shows, "" for none
        bool writes;      // whether the disk or KUKAKU.EXE is written
        std::string absent = "";  // a row the screen must not show
    } marks[] = {
        {"NoFixedDisk", 250, u8"ディスクドライブは１台も接続されていません", false},
        {"RefusedOnAPcAt", 64, "This machine is not NEC PC-9800 series.", false},
        {"NoMemoryForTheSectorBuffer", 255, u8"メモリの確保ができません.", false},
        {"ScanOfFourImages", 0, u8"DISK BIOS で認識されている接続ドライブ数は以下の 4 台です.", false},
        {"ScanWithAFailedRead", 0, "DISK I/O ERROR", false},
        {"CreatePc98Fat16", 0, u8"FAT16で領域をフォーマットしました.", true},
        {"CreatePc98Fat12Raw", 0, u8"FAT12(RAW)で確保しました.", true},
        {"CreatePcatFat16", 0, u8"FAT16で領域をフォーマットしました.", true},
        {"ReleasePc98", 0, u8"ディスクドライブに変更を書き込みました.", true},
        {"ReleasePcat", 0, u8"ディスクドライブに変更を書き込みました.", true},
        {"IplPc98", 0, u8"固定ディスク起動メニュー（ﾌﾞｰﾄｾﾚｸﾀ）を書き込みました.", true},
        {"IplPcat", 0, u8"PC/ATのIPLコードを書き入れます.", true},
        // The pause clears the screen: the drive line shows the new form.
        {"InitialisePc98", 0, u8"2MB            PC98 ", true},
        {"InitialisePcat", 0, u8"2MB    ---     IBM ", true},
        {"InitialiseUnused", 0, u8"このディスクドライブは未フォーマット状態です.", true},
        {"SonaeDiskinit", 0, u8"固定ディスク起動メニューの吸い出しと初期設定が完了しました.", true},
        {"SonaeFreebsd", 0, u8"固定ディスク起動メニューの吸い出しと初期設定が完了しました.", true},
        {"SonaeWithoutDonor", 2, u8"初期設定できませんでした.", false},
        {"SonaeOpenDonor", 0, u8"OPENBOOT.BINがみつかりました.", true,
         u8"ディスク番号表記を＃０から始まるようにしますか？(y/n)"},
        {"IplFromASetUpKukakuExe", 0, u8"固定ディスク起動メニュー（ﾌﾞｰﾄｾﾚｸﾀ）を書き込みました.", true,
         u8"このプログラムには未だ初期ｾｯﾄｱｯﾌﾟがなされていません."},
    };
    std::vector<Session> all = sessions();
    for (const Mark& m : marks) {
        auto s = std::find_if(all.begin(), all.end(), [&](const Session& x) { return m.session == std::string(x.name); });
        ASSERT_NE(s, all.end()) << m.session;
        Outcome host = runSide(*s, false);
        EXPECT_EQ(host.run.status, m.status) << m.session << "\n" << host.run.screenText() << host.run.hostStderr;
        EXPECT_GE(host.run.findRow(m.row), 0) << m.session << "\n" << host.run.screenText();
        if (!m.absent.empty()) {
            EXPECT_EQ(host.run.findRow(m.absent), -1) << m.session;
        }
        bool wrote = !host.run.traceLines("disk write").empty() || !host.run.traceLines("file write").empty();
        EXPECT_EQ(wrote, m.writes) << m.session;
    }
}
