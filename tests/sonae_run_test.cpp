// SONAE through the real program: build/sonae in a directory holding a copy
// of the built KUKAKU.EXE (the MS-DOS build's) and synthetic donor files, checked on the screen,
// by its exit code and on the bytes and file time of KUKAKU.EXE afterwards;
// then KUKAKU run with the file it wrote.
//
// The donors here are our own little files (donor_files.h).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "bootarea/exe_layout.h"
#include "disk_images.h"
#include "donor_files.h"
#include "exe_search.h"
#include "key_paths.h"
#include "machine/charset.h"
#include "run_kukaku.h"

namespace {
using namespace donor_files;

Bytes builtExe() { return readFileBytes(KUKAKU_EXE_IMAGE); }

// Where the built KUKAKU.EXE has its parts, as its MZ header says.
const exe_search::Parts BUILT = exe_search::partTable(builtExe());
const size_t IPL_AT = BUILT.code;
const size_t MENU_AT = BUILT.code + IPL_IMAGE_BYTES;
const size_t STYLE_AT = BUILT.style;  // the "TXTC" tag
const size_t MARKER_AT = BUILT.marker;
const size_t COUNT_AT = BUILT.marker + 8;
const size_t FRAME_BYTE = STYLE_AT + 6, CHOSEN_BYTE = STYLE_AT + 10, CORNER_BYTE = STYLE_AT + 14;

const std::string FAILED = u8"初期設定できませんでした.";
const std::string DONE = u8"固定ディスク起動メニューの吸い出しと初期設定が完了しました.";
const std::string NUMBERING_DONE = u8"ディスク番号表記の基底を＃０からとなるように変更しました.";

// A directory of the setup's files; removed at the end.
struct SetupDir : Scratch {
    std::string path(const std::string& name) const { return file(name); }
    void write(const std::string& name, const Bytes& b) const {
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    }
    Bytes read(const std::string& name) const { return readFileBytes(path(name)); }
    bool exists(const std::string& name) const {
        struct stat st;
        return ::stat(path(name).c_str(), &st) == 0;
    }
    // KUKAKU.EXE (as built unless given) with an old file time.
    void target(const Bytes& exe = builtExe()) const {
        write("KUKAKU.EXE", exe);
        struct timeval times[2] = {{OLD_TIME, 0}, {OLD_TIME, 0}};
        ::utimes(path("KUKAKU.EXE").c_str(), times);
    }
    // The built KUKAKU.EXE and a DISKINIT.EXE of the shape; the donor's bytes.
    Bytes withDiskinit(const MenuShape& shape = MenuShape()) const {
        target();
        Bytes donor = diskinit(shape);
        write("DISKINIT.EXE", donor);
        return donor;
    }
    time_t mtime(const std::string& name) const {
        struct stat st;
        return ::stat(path(name).c_str(), &st) == 0 ? st.st_mtime : 0;
    }
    KukakuRun run(const std::string& keys, std::vector<std::string> args = {}) const {
        return runProgram(SONAE_BINARY, dir, args, keys);
    }
    static constexpr time_t OLD_TIME = 981173106;  // 2001-02-03 04:05:06 UTC, an even second
};

// The rows from the banner to the last text row.
std::vector<std::string> shownRows(const KukakuRun& run) {
    std::vector<std::string> rows = run.rows;
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

const std::string BANNER = u8"KUKAKU.EXEの初期セットアップを行います.  Ver.0.92 (対応 ﾊﾞｰｼﾞｮﾝ 0.92～ )";
const std::string SEARCH = u8"MS-DOS 5.00/6.20 の HDformat.exe, DiskInit.exe または FreeBSD.MBRを検索します.";
}  // namespace

TEST(SonaeRun, DiskinitDonorGoesIntoKukakuExeWithTheAnswers) {
    SetupDir d;
    Bytes donor = d.withDiskinit();
    KukakuRun run = d.run("y y c");
    ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;

    std::vector<std::string> expected = {
        BANNER,
        "",
        SEARCH,
        u8"DISKINIT.EXEがみつかりました.ファイルサイズは 20000 バイトです.",
        u8"IPLコードをみつけました.",
        u8"固定ディスク起動メニューをみつけました.",
        NUMBERING_DONE,
        "",
        u8"表示ウィンドウ枠の形に丸みをつけますか？(y/n)　　はい",
        u8"表示ウィンドウ枠の色を次のうちから英字１文字で指定してください.",
        u8"　シアン=C , 緑色=G , マゼンタ=M , 赤色=R , 青色=B , 黄色=Y ==>",
        DONE,
    };
    EXPECT_EQ(shownRows(run), expected) << run.screenText();

    Bytes exe = d.read("KUKAKU.EXE");
    Bytes before = builtExe();
    ASSERT_EQ(exe.size(), before.size());
    EXPECT_EQ(slice(exe, IPL_AT, IPL_IMAGE_BYTES), slice(donor, 1000, IPL_IMAGE_BYTES));
    Bytes menu = slice(donor, 3048, BOOT_MENU_AREA_BYTES);
    menu[601] = 0x2F;  // numbering from #0
    EXPECT_EQ(slice(exe, MENU_AT, BOOT_MENU_AREA_BYTES), menu);
    EXPECT_EQ(slice(exe, CORNER_BYTE, 8), Bytes({0x9C, 0, 0x9D, 0, 0x9E, 0, 0x9F, 0}));
    EXPECT_EQ(exe[FRAME_BYTE], 0xA1);
    EXPECT_EQ(exe[CHOSEN_BYTE], 0xE5);
    EXPECT_EQ(exe[COUNT_AT], 1);
    // Nothing else of the file changed.
    for (size_t at : {IPL_AT, MENU_AT}) {
        size_t n = at == IPL_AT ? IPL_IMAGE_BYTES : BOOT_MENU_AREA_BYTES;
        std::copy(exe.begin() + long(at), exe.begin() + long(at + n), before.begin() + long(at));
    }
    before[FRAME_BYTE] = 0xA1;
    before[COUNT_AT] = 1;
    for (size_t i = 0; i < 4; ++i) before[CORNER_BYTE + 2 * i] = uint8_t(0x9C + i);
    EXPECT_EQ(exe, before);

    EXPECT_EQ(d.mtime("KUKAKU.EXE"), SetupDir::OLD_TIME);
    EXPECT_FALSE(d.exists("KUKAKU.$$$"));
    EXPECT_EQ(d.read("DISKINIT.EXE"), donor);
}

TEST(SonaeRun, DonorsAreTakenInTheirOrderOfPreference) {
    struct Case {
        std::vector<std::string> files;  // of HDFORMAT.EXE, DISKINIT.EXE, FREEBSD.MBR, in any case
        std::string found;
        uint8_t iplFill;
    };
    // OPENBOOT.BIN, ours, only when none of the others is there.
    const Case cases[] = {
        {{"HDFORMAT.EXE", "DISKINIT.EXE", "FREEBSD.MBR", "OPENBOOT.BIN"},
         u8"HDFORMAT.EXEがみつかりました. ファイルサイズは 44768 バイトです.", 0x22},
        {{"DISKINIT.EXE", "FREEBSD.MBR"}, u8"DISKINIT.EXEがみつかりました.ファイルサイズは 20000 バイトです.", 0x11},
        {{"hdformat.exe", "DiskInit.Exe"}, u8"HDFORMAT.EXEがみつかりました. ファイルサイズは 44768 バイトです.", 0x22},
        {{"FreeBSD.mbr", "openboot.bin"}, u8"FreeBSD.MBRがみつかりました.", 0x33},
        {{"DISKINIT.EXE", "OPENBOOT.BIN"}, u8"DISKINIT.EXEがみつかりました.ファイルサイズは 20000 バイトです.", 0x11},
    };
    for (const Case& c : cases) {
        SetupDir d;
        d.target();
        for (const std::string& f : c.files) {
            std::string upper = f;
            for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            if (upper == "HDFORMAT.EXE") d.write(f, hdformat(MenuShape()));
            if (upper == "DISKINIT.EXE") d.write(f, diskinit(MenuShape()));
            if (upper == "FREEBSD.MBR") d.write(f, freebsd(MenuShape()));
            if (upper == "OPENBOOT.BIN") d.write(f, builtOpenDonor());
        }
        bool nec = c.iplFill != 0x33;
        KukakuRun run = d.run(nec ? "n n ENTER" : "n ENTER");
        EXPECT_EQ(run.status, 0) << c.found << "\n" << run.screenText() << run.hostStderr;
        EXPECT_EQ(run.findRow(c.found), 3) << run.screenText();
        // Only the NEC donors ask about the numbering.
        EXPECT_EQ(run.findRow(u8"ディスク番号表記を＃０から始まるようにしますか？(y/n)") >= 0, nec)
            << run.screenText();
        Bytes exe = d.read("KUKAKU.EXE");
        EXPECT_EQ(exe[IPL_AT + 100], c.iplFill) << c.found;
    }
}

// The NEC donors are searched from the first byte read, and a DISKINIT.EXE
// only over its first 65520 bytes: a boot menu running past them takes the
// buffer's zeros there, never the file's later bytes.
TEST(SonaeRun, TheIplHeadIsFoundFromTheFirstByteReadAndDiskinitIsReadTo65520) {
    struct Case {
        const char* what;
        const char* name;
        Bytes donor;
        size_t iplAt;    // in the file
        size_t readEnd;  // the file's bytes the buffer holds end here
    };
    const Case cases[] = {
        {"HDFORMAT.EXE, the head at 32768", "HDFORMAT.EXE", hdformat(MenuShape(), 0x22, 0), 32768, 44768},
        {"DISKINIT.EXE, the head at 0", "DISKINIT.EXE", diskinit(MenuShape(), 0x11, 0), 0, 20000},
        {"DISKINIT.EXE of 72000 bytes, the menu past 65520", "DISKINIT.EXE",
         diskinit(MenuShape(), 0x11, 61000, 72000), 61000, 65520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupDir d;
        d.target();
        d.write(c.name, c.donor);
        KukakuRun run = d.run("n n ENTER");
        ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
        Bytes exe = d.read("KUKAKU.EXE");
        EXPECT_EQ(slice(exe, IPL_AT, IPL_IMAGE_BYTES), slice(c.donor, c.iplAt, IPL_IMAGE_BYTES));
        size_t menuAt = c.iplAt + 2048, fromFile = std::min<size_t>(BOOT_MENU_AREA_BYTES, c.readEnd - menuAt);
        Bytes menu = slice(c.donor, menuAt, fromFile);
        menu.resize(BOOT_MENU_AREA_BYTES, 0);
        EXPECT_EQ(slice(exe, MENU_AT, BOOT_MENU_AREA_BYTES), menu);
    }
}

TEST(SonaeRun, RefusalsLeaveKukakuExeAsItWas) {
    Bytes noIplSlot = builtExe(), noMenuSlot = builtExe();
    noIplSlot[IPL_AT + 4] = 'X';  // "XPL1": neither IPL head
    noMenuSlot[MENU_AT + 3] = 'X';
    MenuShape v271, v300;
    v271.version = "2.71";
    v300.version = "3.00";
    Bytes shortHdformat = hdformat(MenuShape());
    shortHdformat.resize(32768);  // only the part before the boot code, IPL head and all
    Bytes noHead = diskinit(MenuShape());
    noHead[1000 + 4] = 'X';
    Bytes bsdNoMenu = freebsd(MenuShape());
    bsdNoMenu[512] = 0x90;
    Bytes bsdNothing = freebsd(MenuShape(), false);
    bsdNothing[512] = 0x90;
    // Cut inside the menu slot: the donor's bytes that stay in the buffer
    // behind the file (a menu head among them) must not count as a slot.
    Bytes cutExe = builtExe();
    cutExe.resize(MENU_AT + 100);
    Bytes tooLong = builtExe();
    tooLong.resize(65536);

    struct Case {
        const char* what;
        bool target;
        Bytes exe;
        std::string donorName;
        Bytes donor;
        std::string keys;
        int status;
        std::vector<std::string> messages;  // in this order, the last one before the final line
    };
    const Case cases[] = {
        {"no KUKAKU.EXE", false, {}, "DISKINIT.EXE", diskinit(MenuShape()), "", 1,
         {u8"カレントディレクトリに KUKAKU.EXE がみつかりません."}},
        {"no donor", true, builtExe(), "", {}, "", 2,
         {u8"カレントディレクトリに, それらのファイルのいずれかを用意してください."}},
        {"HDFORMAT.EXE of 32768 bytes", true, builtExe(), "HDFORMAT.EXE", shortHdformat, "", 3,
         {u8"HDFORMAT.EXEが正しくないようです."}},
        {"DISKINIT.EXE without an IPL", true, builtExe(), "DISKINIT.EXE", noHead, "", 3,
         {u8"DISKINIT.EXEが正しくないようです."}},
        {"FREEBSD.MBR without a menu", true, builtExe(), "FREEBSD.MBR", bsdNoMenu, "", 3,
         {u8"FreeBSD.MBRがみつかりました.", u8"FreeBSD.MBRが正しくないようです."}},
        {"FREEBSD.MBR with neither", true, builtExe(), "FREEBSD.MBR", bsdNothing, "", 3,
         {u8"FreeBSD.MBRが正しくないようです.", u8"FreeBSD.MBRが正しくないようです."}},
        {"version 2.71", true, builtExe(), "DISKINIT.EXE", diskinit(v271), "n", 11,
         {u8"起動メニューのプログラムが適当でないようです."}},
        {"version 3.00", true, builtExe(), "HDFORMAT.EXE", hdformat(v300), "y", 11,
         {u8"起動メニューのプログラムが適当でないようです."}},
        {"no IPL slot", true, noIplSlot, "DISKINIT.EXE", diskinit(MenuShape()), "y", 8,
         {u8"KUKAKUの中のIPLの位置を特定できませんでした."}},
        {"no menu slot", true, noMenuSlot, "DISKINIT.EXE", diskinit(MenuShape()), "y", 9,
         {u8"KUKAKUの中のBOOT MENUの位置を特定できませんでした."}},
        {"KUKAKU.EXE cut in the menu", true, cutExe, "DISKINIT.EXE", diskinit(MenuShape()), "y", 9,
         {u8"KUKAKUの中のBOOT MENUの位置を特定できませんでした."}},
        {"KUKAKU.EXE over 65535 bytes", true, tooLong, "DISKINIT.EXE", diskinit(MenuShape()), "y", 255,
         {u8"KUKAKU.EXEが大きすぎます (65535 バイトまで)."}},
    };
    for (const Case& c : cases) {
        SetupDir d;
        if (c.target) d.target(c.exe);
        if (!c.donorName.empty()) d.write(c.donorName, c.donor);
        KukakuRun run = d.run(c.keys);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.screenText() << run.hostStderr;
        std::vector<std::string> rows = shownRows(run);
        ASSERT_GE(rows.size(), c.messages.size() + 1) << c.what;
        EXPECT_EQ(rows.back(), FAILED) << c.what << "\n" << run.screenText();
        for (size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(rows[rows.size() - 1 - c.messages.size() + i], c.messages[i])
                << c.what << "\n" << run.screenText();
        if (c.status == 1) {
            // Only the banner, the message and the final line.
            EXPECT_EQ(rows, std::vector<std::string>({BANNER, "", c.messages[0], FAILED})) << run.screenText();
            EXPECT_FALSE(d.exists("KUKAKU.EXE"));
        } else {
            EXPECT_EQ(d.read("KUKAKU.EXE"), c.exe) << c.what;
            EXPECT_EQ(d.mtime("KUKAKU.EXE"), SetupDir::OLD_TIME) << c.what;
        }
        EXPECT_FALSE(d.exists("KUKAKU.$$$")) << c.what;
    }
}

// OPENBOOT.BIN, the donor the build makes of our own IPL and boot menu,
// alone in the directory: found after the other makers' three, no
// numbering question, both parts as they were assembled.
TEST(SonaeRun, OpenDonorAloneGoesInWithoutTheNumberingQuestion) {
    // The file as laid out: the head, the IPL, the menu.
    const std::string head = "KUKAKU OPENBOOT\x1A";
    Bytes layout(head.begin(), head.end());
    Bytes ipl = openIpl(), menu = openMenu();
    layout.insert(layout.end(), ipl.begin(), ipl.end());
    layout.insert(layout.end(), menu.begin(), menu.end());
    ASSERT_EQ(builtOpenDonor(), layout);

    SetupDir d;
    d.target();
    d.write("OPENBOOT.BIN", builtOpenDonor());
    KukakuRun run = d.run("y c");
    ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
    std::vector<std::string> expected = {
        BANNER,
        "",
        SEARCH,
        u8"OPENBOOT.BINがみつかりました.",
        u8"表示ウィンドウ枠の形に丸みをつけますか？(y/n)　　はい",
        u8"表示ウィンドウ枠の色を次のうちから英字１文字で指定してください.",
        u8"　シアン=C , 緑色=G , マゼンタ=M , 赤色=R , 青色=B , 黄色=Y ==>",
        DONE,
    };
    EXPECT_EQ(shownRows(run), expected) << run.screenText();
    Bytes exe = d.read("KUKAKU.EXE");
    EXPECT_EQ(slice(exe, IPL_AT, IPL_IMAGE_BYTES), ipl);
    EXPECT_EQ(slice(exe, MENU_AT, BOOT_MENU_AREA_BYTES), menu);
    EXPECT_EQ(exe[FRAME_BYTE], 0xA1);
    EXPECT_EQ(exe[CORNER_BYTE], 0x9C);
    EXPECT_EQ(exe[COUNT_AT], 1);
    EXPECT_EQ(d.mtime("KUKAKU.EXE"), SetupDir::OLD_TIME);
}

// Ours is held to its own layout, not to the version rule of the other
// makers' menus; none of the four files ends as it always did.
TEST(SonaeRun, OpenDonorIsTakenByItsHeadsAndRefusedWhenNotWhole) {
    const size_t IPL = 16, MENU = 272;
    auto donor = [](std::function<void(Bytes&)> change) {
        Bytes b = builtOpenDonor();
        change(b);
        return b;
    };
    MenuShape v300;
    v300.version = "3.00";
    struct Case {
        const char* what;
        Bytes donor;  // empty: no OPENBOOT.BIN at all
        int status;
        size_t menuAt;  // where the menu was taken from, for a run that succeeds
    };
    const Case cases[] = {
        {"no donor at all", {}, 2, 0},
        {"version 3.00", donor([&](Bytes& b) { put(b, MENU, donorMenu(v300)); }), 0, MENU},
        {"64 bytes between the IPL and the menu",
         donor([&](Bytes& b) { b.insert(b.begin() + long(MENU), 64, 0x90); }), 0, MENU + 64},
        {"head broken", donor([](Bytes& b) { b[3] = 'X'; }), 3, 0},
        {"IPL head broken", donor([&](Bytes& b) { b[IPL + 4] = 'X'; }), 3, 0},
        {"menu head broken", donor([&](Bytes& b) { b[MENU + 1] = 0; }), 3, 0},
        {"cut inside the menu", donor([&](Bytes& b) { b.resize(MENU + 7000); }), 3, 0},
        {"menu head only inside the IPL",
         donor([&](Bytes& b) {
             put(b, IPL + 100, MENU_HEAD);
             b[MENU] = 0;
         }),
         3, 0},
    };
    for (const Case& c : cases) {
        SetupDir d;
        d.target();
        if (!c.donor.empty()) d.write("OPENBOOT.BIN", c.donor);
        KukakuRun run = d.run("n ENTER");
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.screenText() << run.hostStderr;
        std::vector<std::string> rows = shownRows(run);
        Bytes exe = d.read("KUKAKU.EXE");
        if (c.status == 0) {
            EXPECT_EQ(slice(exe, IPL_AT, IPL_IMAGE_BYTES), slice(c.donor, IPL, IPL_IMAGE_BYTES)) << c.what;
            EXPECT_EQ(slice(exe, MENU_AT, BOOT_MENU_AREA_BYTES), slice(c.donor, c.menuAt, BOOT_MENU_AREA_BYTES))
                << c.what;
            EXPECT_EQ(run.findRow(u8"バージョン"), -1) << run.screenText();
            continue;
        }
        EXPECT_EQ(exe, builtExe()) << c.what;
        std::vector<std::string> expected = {BANNER, "", SEARCH};
        if (c.status == 2) {
            expected.push_back(u8"カレントディレクトリに, それらのファイルのいずれかを用意してください.");
        } else {
            expected.push_back(u8"OPENBOOT.BINがみつかりました.");
            expected.push_back(u8"OPENBOOT.BINが正しくないようです.");
        }
        expected.push_back(FAILED);
        EXPECT_EQ(rows, expected) << c.what << "\n" << run.screenText();
    }
}

TEST(SonaeRun, VersionOfTheFormTwoPointXZeroIsTakenWithAWarning) {
    SetupDir d;
    d.target();
    MenuShape shape;
    shape.version = "2.50";
    d.write("DISKINIT.EXE", diskinit(shape));
    KukakuRun run = d.run("n n ENTER");
    EXPECT_EQ(run.status, 0) << run.screenText();
    int row = run.findRow(u8"起動メニューのバージョンは, 2.50です.");
    ASSERT_GE(row, 0) << run.screenText();
    EXPECT_EQ(run.rows[size_t(row + 1)], u8"起動メニューのバージョンが 2.70でないと数々の問題が発生します.");
    // The version in cyan, the warning in yellow, the rest as before.
    EXPECT_EQ(run.attr(28, row), 0xA1u);
    EXPECT_EQ(run.attr(32, row), 0xE1u);
    EXPECT_EQ(run.attr(0, row + 1), 0xC1u);
    EXPECT_EQ(run.attr(0, row + 2), 0xE1u);
    EXPECT_EQ(d.read("KUKAKU.EXE")[MENU_AT + BOOT_MENU_VERSION_OFFSET + 2], '5');

    // "2.70" passes without a word.
    SetupDir quiet;
    quiet.target();
    quiet.write("DISKINIT.EXE", diskinit(MenuShape()));
    run = quiet.run("n n ENTER");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.findRow(u8"バージョン"), -1) << run.screenText();
}

TEST(SonaeRun, NumberingPatchChangesTheFirstPairBelow6144Only) {
    struct Case {
        std::vector<size_t> pairs;
        std::string key;
        std::vector<size_t> changed;  // the bytes that become 2Fh
        bool confirmed;
    };
    const Case cases[] = {
        {{600, 700}, "y", {601}, true},
        {{6143, 6500}, "ENTER", {6144}, true},  // the pair may end at 6144
        {{6144}, "Y", {}, false},
        {{600}, "n", {}, false},
    };
    for (const Case& c : cases) {
        SetupDir d;
        d.target();
        MenuShape shape;
        shape.pairs = c.pairs;
        d.write("DISKINIT.EXE", diskinit(shape));
        KukakuRun run = d.run(c.key + " n ENTER");
        ASSERT_EQ(run.status, 0) << run.screenText();
        Bytes menu = donorMenu(shape);
        for (size_t at : c.changed) menu[at] = 0x2F;
        EXPECT_EQ(slice(d.read("KUKAKU.EXE"), MENU_AT, BOOT_MENU_AREA_BYTES), menu) << c.key << c.pairs[0];
        EXPECT_EQ(run.findRow(NUMBERING_DONE) >= 0, c.confirmed) << run.screenText();
        bool refused = c.key == "n";
        EXPECT_EQ(run.findRow(u8"ディスク番号表記を＃０から始まるようにしますか？(y/n)   しません.") >= 0, refused)
            << run.screenText();
    }
}

TEST(SonaeRun, FrameShapeAndColourAnswers) {
    // Each run starts from the file the previous one wrote.
    struct Step {
        std::string keys;  // shape, colour
        std::vector<uint8_t> corners;
        uint8_t frame, chosen;
        std::string shapeEcho, colourEcho;
    };
    const std::string shapeQ = u8"表示ウィンドウ枠の形に丸みをつけますか？(y/n)";
    const std::string colourQ = u8"　シアン=C , 緑色=G , マゼンタ=M , 赤色=R , 青色=B , 黄色=Y ==>";
    const Step steps[] = {
        {"Y a", {0x9C, 0x9D, 0x9E, 0x9F}, 0xE5, 0x81, u8"　　はい", ""},
        {"ENTER C", {0x98, 0x99, 0x9A, 0x9B}, 0xA1, 0x81, u8"　　いいえ", ""},  // chosen stays 81h
        {"y ENTER", {0x9C, 0x9D, 0x9E, 0x9F}, 0xE1, 0x81, u8"　　はい", u8" 白です."},
        {"n x", {0x98, 0x99, 0x9A, 0x9B}, 0xE1, 0x81, u8"　　いいえ", ""},
    };
    SetupDir d;
    d.target();
    d.write("FREEBSD.MBR", freebsd(MenuShape()));
    uint8_t count = 0;
    for (const Step& s : steps) {
        KukakuRun run = d.run(s.keys);
        ASSERT_EQ(run.status, 0) << s.keys << "\n" << run.screenText();
        Bytes exe = d.read("KUKAKU.EXE");
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(exe[CORNER_BYTE + 2 * i], s.corners[i]) << s.keys;
            EXPECT_EQ(exe[CORNER_BYTE + 2 * i + 1], 0) << s.keys;
        }
        EXPECT_EQ(exe[FRAME_BYTE], s.frame) << s.keys;
        EXPECT_EQ(exe[CHOSEN_BYTE], s.chosen) << s.keys;
        EXPECT_EQ(exe[COUNT_AT], ++count);
        EXPECT_GE(run.findRow(shapeQ + s.shapeEcho), 0) << run.screenText();
        int colour = run.findRow(colourQ);
        ASSERT_GE(colour, 0) << run.screenText();
        EXPECT_EQ(run.rows[size_t(colour)], colourQ + s.colourEcho);
        bool invalid = s.keys == "n x";
        EXPECT_EQ(run.rows[size_t(colour + 1)], invalid ? u8"無効な指定の場合は 白 です." : DONE) << run.screenText();
    }
}

TEST(SonaeRun, SetupCountAndTheSettingsThatMayBeMissing) {
    struct Case {
        const char* what;
        size_t breakAt;  // a byte made 'X' to take a tag away; 0 for none
        uint8_t countBefore, countAfter;
        bool questions;
    };
    const Case cases[] = {
        {"count 255", 0, 255, 255, true},
        {"count 254", 0, 254, 255, true},
        {"no first-start marker", MARKER_AT, 0, 0, true},
        {"no display style record", STYLE_AT, 0, 1, false},
    };
    for (const Case& c : cases) {
        SetupDir d;
        Bytes exe = builtExe();
        exe[COUNT_AT] = c.countBefore;
        if (c.breakAt) exe[c.breakAt] = 'X';
        d.target(exe);
        d.write("FREEBSD.MBR", freebsd(MenuShape()));
        KukakuRun run = d.run(c.questions ? "y b" : "");
        ASSERT_EQ(run.status, 0) << c.what << "\n" << run.screenText() << run.hostStderr;
        Bytes after = d.read("KUKAKU.EXE");
        EXPECT_EQ(after[COUNT_AT], c.countAfter) << c.what;
        bool noMarker = c.breakAt == MARKER_AT;
        EXPECT_EQ(run.findRow(u8"初回起動マーカがみつかりません.") >= 0, noMarker) << run.screenText();
        EXPECT_EQ(run.findRow(u8"表示ウィンドウ枠") >= 0, c.questions) << run.screenText();
        EXPECT_EQ(slice(after, STYLE_AT, DISPLAY_STYLE_BYTES) == slice(exe, STYLE_AT, DISPLAY_STYLE_BYTES),
                  !c.questions)
            << c.what;
        EXPECT_EQ(shownRows(run).back(), DONE) << c.what;
    }
}

TEST(SonaeRun, FreeBsdIplIsFoundAgainByItsZeroHead) {
    SetupDir d;
    d.target();
    MenuShape first;
    d.write("FREEBSD.MBR", freebsd(first));
    KukakuRun run = d.run("n ENTER");
    ASSERT_EQ(run.status, 0) << run.screenText();
    Bytes exe = d.read("KUKAKU.EXE");
    EXPECT_EQ(slice(exe, IPL_AT, 8), IPL_ZERO);

    // Again, with another menu: the slots are found through the zero head
    // and the menu head the first import brought.
    MenuShape second;
    second.fill = 0x55;
    d.write("FREEBSD.MBR", freebsd(second, true, 0x66));
    run = d.run("n ENTER");
    ASSERT_EQ(run.status, 0) << run.screenText();
    exe = d.read("KUKAKU.EXE");
    EXPECT_EQ(slice(exe, IPL_AT, IPL_IMAGE_BYTES), donorIpl(IPL_ZERO, 0x66));
    EXPECT_EQ(slice(exe, MENU_AT, BOOT_MENU_AREA_BYTES), donorMenu(second));
    EXPECT_EQ(exe[COUNT_AT], 2);
}

TEST(SonaeRun, FreeBsdWithoutIplKeepsTheTemplate) {
    SetupDir d;
    d.target();
    MenuShape shape;
    d.write("FREEBSD.MBR", freebsd(shape, false));
    KukakuRun run = d.run("n ENTER");
    ASSERT_EQ(run.status, 0) << run.screenText();
    EXPECT_EQ(run.rows[4], u8"FreeBSD.MBRが正しくないようです.") << run.screenText();
    Bytes exe = d.read("KUKAKU.EXE");
    EXPECT_EQ(slice(exe, IPL_AT, IPL_IMAGE_BYTES), slice(builtExe(), IPL_AT, IPL_IMAGE_BYTES));
    EXPECT_EQ(slice(exe, MENU_AT, BOOT_MENU_AREA_BYTES), donorMenu(shape));
}

TEST(SonaeRun, NoMemoryForTheBufferTouchesNoFile) {
    SetupDir d;
    d.withDiskinit();
    KukakuRun run = d.run("", {"--memory", "136"});
    EXPECT_EQ(run.status, 255) << run.screenText();
    EXPECT_EQ(shownRows(run), std::vector<std::string>({u8"ファイルバッファ用のメモリを確保できませんでした.", FAILED}))
        << run.screenText();
    EXPECT_TRUE(run.traceLines("file").empty()) << run.traceLines("file")[0];
    EXPECT_EQ(d.read("KUKAKU.EXE"), builtExe());
}

// The whole road: SONAE over the built KUKAKU.EXE, then KUKAKU with that
// file writes the donor's boot code to a PC-98 disk and draws its lists
// with the chosen frames, without the setup reminder.
TEST(SonaeEndToEnd, KukakuUsesWhatSonaeWrote) {
    SetupDir d;
    Bytes donor = d.withDiskinit();
    KukakuRun setup = d.run("ENTER y g");
    ASSERT_EQ(setup.status, 0) << setup.screenText();

    std::string image = d.path("80.img");
    DiskStart start;
    putPc98Ipl(start);
    putPc98Entry(start, 512, 0, 0xA0, 0xA1, 1, 20, "MS-DOS 6.20");
    writeImage(image, machine::ImageFormat::Raw, chs(40, 8, 17, 512), start);
    std::vector<std::string> args = {"--exe", d.path("KUKAKU.EXE"), "--disk", "80=" + image,
                                     "--geometry", "80=40/8/17/512"};

    KukakuRun list = runKukaku(args, "ESC");
    EXPECT_EQ(list.status, 0) << list.screenText() << list.hostStderr;
    EXPECT_EQ(list.findRow(u8"このプログラムには未だ初期ｾｯﾄｱｯﾌﾟがなされていません."), -1) << list.screenText();
    int header = list.findRow(u8"装置");
    ASSERT_GT(header, 0) << list.screenText();
    // Rounded corners (not Shift-JIS: the macros must not see them).
    const std::string topLeft = u8"╭", bottomLeft = u8"╰";
    EXPECT_EQ(list.rows[size_t(header)].rfind(topLeft, 0), 0u) << list.rows[size_t(header)];
    EXPECT_EQ(list.rows[size_t(header + 2)].rfind(bottomLeft, 0), 0u) << list.rows[size_t(header + 2)];
    EXPECT_EQ(list.attr(0, header), 0x81u);  // green frame
    EXPECT_EQ(list.attr(0, header + 1), 0x81u);

    // The IPL command, ESC at the pause.
    KukakuRun ipl = runKukaku(args, key_path::WRITE_IPL + "ESC");
    EXPECT_EQ(ipl.status, 0) << ipl.screenText() << ipl.hostStderr;
    Bytes disk = readFileRange(image, 0, 9216);
    EXPECT_EQ(slice(disk, 0, IPL_IMAGE_BYTES), slice(donor, 1000, IPL_IMAGE_BYTES));
    Bytes menu = slice(donor, 3048, BOOT_MENU_CODE_BYTES);
    menu[601] = 0x2F;
    EXPECT_EQ(slice(disk, 1024, BOOT_MENU_CODE_BYTES), menu);
}

// A part table that names the DisplayStyle record outside the file or over
// another part: SONAE refuses the file before asking anything, as KUKAKU's
// loader refuses it, and leaves it as it was.
TEST(SonaeEndToEnd, APartTableKukakuRefusesIsRefusedBySonae) {
    const Bytes built = builtExe();
    const struct {
        const char* what;
        size_t at;
    } cases[] = {
        {"at FFFFh", 0xFFFF},
        {"in the file's last bytes", built.size() - 10},
        {"inside the boot menu", MENU_AT + 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetupDir d;
        const Bytes exe = exe_search::withStyleRecordAt(built, c.at);
        d.target(exe);
        d.write("DISKINIT.EXE", diskinit(MenuShape()));
        KukakuRun setup = d.run("n y b");
        EXPECT_EQ(setup.status, 8) << setup.screenText();
        EXPECT_EQ(setup.findRow(u8"表示ウィンドウ枠"), -1) << setup.screenText();
        EXPECT_GE(setup.findRow(u8"KUKAKUの中のIPLの位置を特定できませんでした."), 0) << setup.screenText();
        EXPECT_EQ(d.read("KUKAKU.EXE"), exe);
        KukakuRun kukaku = runKukaku({"--exe", d.path("KUKAKU.EXE")}, "ESC");
        EXPECT_EQ(kukaku.status, machine::FRONT_END_FAILURE) << kukaku.hostStderr;
        EXPECT_NE(kukaku.hostStderr.find("is not a KUKAKU.EXE program image"), std::string::npos)
            << kukaku.hostStderr;
    }
}

TEST(SonaeRun, FailedReplacementKeepsTheOldFile) {
    const std::string KEPT = u8"KUKAKU.EXEは元のままです.";
    struct Case {
        std::string fault;
        std::vector<std::string> messages;  // before the final line
    };
    const Case cases[] = {
        {"KUKAKU.$$$:create", {u8"新しいKUKAKU.EXEを作成できませんでした.", KEPT}},
        {"kukaku.$$$:write:4096", {u8"新しいKUKAKU.EXEを書き込めませんでした.", KEPT}},
        {"KUKAKU.$$$:write", {u8"新しいKUKAKU.EXEを書き込めませんでした.", KEPT}},
        {"KUKAKU.$$$:close", {u8"新しいKUKAKU.EXEを閉じられませんでした.", KEPT}},
        {"KUKAKU.EXE:delete", {u8"KUKAKU.EXEを置き換えられませんでした.", KEPT}},
    };
    for (const Case& c : cases) {
        SetupDir d;
        d.withDiskinit();
        KukakuRun run = d.run("y y c", {"--fail-file", c.fault});
        EXPECT_EQ(run.status, 255) << c.fault << "\n" << run.screenText() << run.hostStderr;
        std::vector<std::string> rows = shownRows(run);
        std::vector<std::string> tail(rows.end() - long(std::min(rows.size(), c.messages.size() + 1)), rows.end());
        std::vector<std::string> expected = c.messages;
        expected.push_back(FAILED);
        EXPECT_EQ(tail, expected) << c.fault << "\n" << run.screenText();
        EXPECT_EQ(d.read("KUKAKU.EXE"), builtExe()) << c.fault;
        EXPECT_EQ(d.mtime("KUKAKU.EXE"), SetupDir::OLD_TIME) << c.fault;
        EXPECT_FALSE(d.exists("KUKAKU.$$$")) << c.fault;
    }

    // The last step failing: the old file is gone, the new one is whole
    // under the other name, and the user is told.
    SetupDir d;
    d.withDiskinit();
    KukakuRun run = d.run("y y c", {"--fail-file", "KUKAKU.$$$:rename"});
    EXPECT_EQ(run.status, 255) << run.screenText();
    std::vector<std::string> rows = shownRows(run);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(rows.end() - 3, rows.end()),
              std::vector<std::string>({u8"新しいKUKAKU.EXEは KUKAKU.$$$ の名前で残っています.",
                                        u8"その名前を KUKAKU.EXE に変えてください.", FAILED}))
        << run.screenText();
    EXPECT_FALSE(d.exists("KUKAKU.EXE"));
    Bytes kept = d.read("KUKAKU.$$$");
    ASSERT_EQ(kept.size(), builtExe().size());
    EXPECT_EQ(kept[COUNT_AT], 1);
    EXPECT_EQ(d.mtime("KUKAKU.$$$"), SetupDir::OLD_TIME);
}

namespace {
// The first offset at which the files differ (the shorter one's length when
// one is the start of the other); -1 when they are equal.
long firstDifference(const Bytes& a, const Bytes& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return long(i);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}
}  // namespace

// After a run the donor's code lies in KUKAKU.EXE, and its bytes (or the
// program's own) may hold any head or tag: the slots are where the part
// table of the MZ header says, the menu right behind the IPL, and nothing
// else is taken for them.
TEST(SonaeRun, PartsAreWhereThePartTableSaysWhateverHeadsLieElsewhere) {
    const Bytes built = builtExe();
    auto withBootCode = [&](const Bytes& ipl, const Bytes& menu) {
        Bytes exe = built;
        put(exe, IPL_AT, ipl);
        put(exe, MENU_AT, menu);
        return exe;
    };
    // A FREEBSD.MBR import with a whole decoy (an IPL with the NOP head and
    // a menu head 256 bytes on) inside its menu.
    Bytes decoyMenu = donorMenu(MenuShape());
    put(decoyMenu, 500, donorIpl(IPL_NOP, 0x77));
    put(decoyMenu, 756, MENU_HEAD);
    const Bytes afterFreeBsd = withBootCode(donorIpl(IPL_ZERO, 0x33), decoyMenu);
    // An imported menu without the head at its start but with one inside.
    Bytes headlessMenu = donorMenu(MenuShape());
    headlessMenu[0] = 0x90;
    put(headlessMenu, 300, MENU_HEAD);
    // An imported IPL with a menu head inside it.
    Bytes iplWithMenuHead = donorIpl(IPL_NOP, 0x11);
    put(iplWithMenuHead, 16, MENU_HEAD);
    // Heads planted in the program's code, in front of the real parts.
    Bytes planted = built;
    put(planted, 0x100, IPL_NOP);
    put(planted, 0x200, MENU_HEAD);
    Bytes noTable = built;
    noTable[EXE_PART_TABLE_OFFSET] = 'X';
    Bytes tableOff = built;
    tableOff[EXE_PART_TABLE_OFFSET + 8] ^= 0x10;  // the boot-code word, 16 bytes away
    Bytes overlapping = built;  // the record inside the boot code
    overlapping[EXE_PART_TABLE_OFFSET + 4] = uint8_t(MENU_AT + 1000);
    overlapping[EXE_PART_TABLE_OFFSET + 5] = uint8_t((MENU_AT + 1000) >> 8);
    // The table names an IPL whose menu would run past the end of the file.
    Bytes menuPastEnd = built;
    size_t lateIpl = built.size() - 300;
    put(menuPastEnd, lateIpl, donorIpl(IPL_NOP, 0x99));
    menuPastEnd[EXE_PART_TABLE_OFFSET + 8] = uint8_t(lateIpl);
    menuPastEnd[EXE_PART_TABLE_OFFSET + 9] = uint8_t(lateIpl >> 8);
    // The settings block damaged, its tags inside the donor's menu instead.
    Bytes settingsGone = built;
    settingsGone[STYLE_AT] = 'X';
    settingsGone[MARKER_AT] = 'X';
    Bytes donorWithTags = diskinit(MenuShape());
    put(donorWithTags, 3048 + 2000, {'T', 'X', 'T', 'C'});
    put(donorWithTags, 3048 + 3000, slice(built, MARKER_AT, FIRST_START_BYTES));

    struct Case {
        const char* what;
        Bytes exe;
        Bytes donor;  // DISKINIT.EXE
        std::string keys;
        int status;
        std::string message;  // shown before the final line; "" for none
    };
    const Case cases[] = {
        {"decoy in a FREEBSD.MBR menu", afterFreeBsd, diskinit(MenuShape()), "n n ENTER", 0, ""},
        {"menu head inside an imported IPL", withBootCode(iplWithMenuHead, donorMenu(MenuShape())),
         diskinit(MenuShape()), "n n ENTER", 0, ""},
        {"heads planted in the code", planted, diskinit(MenuShape()), "n n ENTER", 0, ""},
        {"tags only inside the donor's menu", settingsGone, donorWithTags, "n", 0,
         u8"初回起動マーカがみつかりません."},
        {"menu head only inside the imported menu", withBootCode(donorIpl(IPL_NOP, 0x11), headlessMenu),
         diskinit(MenuShape()), "n", 9, u8"KUKAKUの中のBOOT MENUの位置を特定できませんでした."},
        {"no part table", noTable, diskinit(MenuShape()), "n", 8, u8"KUKAKUの中のIPLの位置を特定できませんでした."},
        {"table beside the IPL", tableOff, diskinit(MenuShape()), "n", 8,
         u8"KUKAKUの中のIPLの位置を特定できませんでした."},
        {"parts of the table overlap", overlapping, diskinit(MenuShape()), "n", 8,
         u8"KUKAKUの中のIPLの位置を特定できませんでした."},
        {"menu past the end of the file", menuPastEnd, diskinit(MenuShape()), "n", 9,
         u8"KUKAKUの中のBOOT MENUの位置を特定できませんでした."},
    };
    for (const Case& c : cases) {
        SetupDir d;
        d.target(c.exe);
        d.write("DISKINIT.EXE", c.donor);
        KukakuRun run = d.run(c.keys);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.screenText() << run.hostStderr;
        if (run.status != c.status) continue;
        std::vector<std::string> rows = shownRows(run);
        if (!c.message.empty()) {
            EXPECT_EQ(rows.at(rows.size() - 2), c.message) << c.what << "\n" << run.screenText();
        }
        Bytes after = d.read("KUKAKU.EXE");
        if (c.status != 0) {
            EXPECT_EQ(firstDifference(after, c.exe), -1) << c.what;
            continue;
        }
        // The donor's boot code in the real slots; apart from the answers
        // and the count, nothing else changed.
        Bytes expected = c.exe;
        put(expected, IPL_AT, slice(c.donor, 1000, IPL_IMAGE_BYTES));
        put(expected, MENU_AT, slice(c.donor, 3048, BOOT_MENU_AREA_BYTES));
        put(expected, STYLE_AT, slice(after, STYLE_AT, DISPLAY_STYLE_BYTES));
        expected[COUNT_AT] = after[COUNT_AT];
        EXPECT_EQ(firstDifference(after, expected), -1) << c.what;
        bool settings = c.exe[STYLE_AT] == 'T';
        EXPECT_EQ(after[COUNT_AT], settings ? 1 : 0) << c.what;
        EXPECT_EQ(run.findRow(u8"表示ウィンドウ枠") >= 0, settings) << c.what << "\n" << run.screenText();
    }
}

namespace {
// What went to the console by which service, in order: runs of calls of
// one service joined, INT DCh's characters as the text they spell.
struct ConsoleText {
    std::string service;  // "int21 09", "int21 02" or "intdc 00"
    std::string text;     // UTF-8, control characters as they are
    bool operator==(const ConsoleText& o) const { return service == o.service && text == o.text; }
};
std::ostream& operator<<(std::ostream& os, const ConsoleText& c) { return os << c.service << ": " << c.text; }

std::string unescaped(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char e = s[++i];
        out += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 'e' ? '\x1b' : e;
    }
    return out;
}

std::vector<ConsoleText> consoleTexts(const KukakuRun& run) {
    std::vector<ConsoleText> out;
    std::string sjis;  // the characters of the INT DCh run so far
    auto endCharacters = [&] {
        if (!out.empty() && out.back().service != "int21 09") out.back().text = machine::sjisToUtf8(sjis);
        sjis.clear();
    };
    for (const std::string& l : run.traceLines("console ")) {
        std::string service = l.substr(8, 5) + " " + l.substr(23, 2);  // "console int21 function=09 ..."
        if (out.empty() || out.back().service != service) {
            endCharacters();
            out.push_back({service, ""});
        }
        size_t text = l.find(" text="), ch = l.find(" char=");
        if (text != std::string::npos)
            out.back().text += unescaped(l.substr(text + 6));
        else if (ch != std::string::npos)
            sjis += char(std::stoi(l.substr(ch + 6, 2), nullptr, 16));
    }
    endCharacters();
    return out;
}
}  // namespace

// The questions and what is echoed after the answers go out by character
// through INT DCh, every other line through MS-DOS's string output, a '$'
// of a text by MS-DOS's character output.
TEST(SonaeRun, QuestionsAndEchoesGoThroughIntDchTheOtherLinesThroughMsDos) {
    const std::string head =
        u8"KUKAKU.EXEの初期セットアップを行います.  Ver.0.92 (対応 ﾊﾞｰｼﾞｮﾝ 0.92～ )\r\n\r\n" + SEARCH +
        "\r\n" + u8"DISKINIT.EXEがみつかりました.ファイルサイズは 20000 バイトです.\r\n" +
        u8"IPLコードをみつけました.\r\n固定ディスク起動メニューをみつけました.\r\n";
    const std::string numberingQ = u8"ディスク番号表記を＃０から始まるようにしますか？(y/n) ";
    const std::string shapeQ = u8"表示ウィンドウ枠の形に丸みをつけますか？(y/n)";
    const std::string colourQ = u8"表示ウィンドウ枠の色を次のうちから英字１文字で指定してください.\r\n"
                                u8"　シアン=C , 緑色=G , マゼンタ=M , 赤色=R , 青色=B , 黄色=Y ==>";
    struct Case {
        std::string keys;
        std::vector<ConsoleText> texts;
    };
    const Case cases[] = {
        {"y y c",
         {{"int21 09", head},
          {"intdc 00", numberingQ + "\r" + NUMBERING_DONE + "\r\n\r\n" + shapeQ + u8"　　はい\r\n" + colourQ + "\r\n"},
          {"int21 09", DONE + "\r\n"}}},
        {"n ENTER x",
         {{"int21 09", head},
          {"intdc 00", numberingQ},
          {"int21 09", u8"  しません.\r\n"},
          {"intdc 00", shapeQ + u8"　　いいえ\r\n" + colourQ + u8"\r\n無効な指定の場合は 白 です.\r\n"},
          {"int21 09", DONE + "\r\n"}}},
    };
    for (const Case& c : cases) {
        SetupDir d;
        d.withDiskinit();
        KukakuRun run = d.run(c.keys);
        ASSERT_EQ(run.status, 0) << run.screenText();
        EXPECT_EQ(consoleTexts(run), c.texts) << c.keys;
    }

    // The '$' of KUKAKU.$$$, after a failed rename.
    SetupDir d;
    d.withDiskinit();
    KukakuRun run = d.run("y y c", {"--fail-file", "KUKAKU.$$$:rename"});
    ASSERT_EQ(run.status, 255) << run.screenText();
    std::vector<ConsoleText> texts = consoleTexts(run);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(std::vector<ConsoleText>(texts.end() - 3, texts.end()),
              (std::vector<ConsoleText>{{"int21 09", u8"新しいKUKAKU.EXEは KUKAKU."},
                                        {"int21 02", "$$$"},
                                        {"int21 09", u8" の名前で残っています.\r\nその名前を KUKAKU.EXE に変えてください.\r\n" +
                                                         FAILED + "\r\n"}}));
}

// The new KUKAKU.EXE is on the host's disk, under its own name, before the
// old one is deleted, and the delete before the rename.
TEST(SonaeRun, NewFileIsSyncedBeforeTheOldOneIsDeleted) {
    SetupDir d;
    d.withDiskinit();
    KukakuRun run = d.run("y y c");
    ASSERT_EQ(run.status, 0) << run.screenText();
    std::vector<std::string> calls;
    bool creating = false;
    for (const std::string& l : run.traceLines("file ")) {
        creating = creating || l.rfind("file create name=KUKAKU.$$$", 0) == 0;
        if (creating && l.rfind("file time", 0) != 0 && l.rfind("file creation", 0) != 0) calls.push_back(l);
    }
    size_t size = builtExe().size();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "file create name=KUKAKU.$$$ attribute=20 handle=5",
                         "file write handle=5 bytes=" + std::to_string(size),
                         "file sync handle=5",
                         "file sync directory",
                         "file close handle=5",
                         "file flush",
                         "file delete name=KUKAKU.EXE",
                         "file sync directory",
                         "file rename name=KUKAKU.$$$ new=KUKAKU.EXE",
                         "file sync directory",
                     }));
}
