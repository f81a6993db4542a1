// KUKAKU.EXE beside kukaku: the MS-DOS build's own file, with the shipped
// placeholder bytes where its part table says, and kukaku taking its boot
// code and settings from such a file (and refusing other files) without
// writing to it, found where the search order says.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>

#include "bootarea/exe_layout.h"
#include "disk_images.h"
#include "exe_search.h"
#include "run_kukaku.h"

namespace {
using namespace exe_search;

Bytes shippedImage() { return readFileBytes(KUKAKU_EXE_IMAGE); }
Parts shippedParts() { return partTable(shippedImage()); }

const std::string REMINDER = u8"このプログラムには未だ初期ｾｯﾄｱｯﾌﾟがなされていません.";
}  // namespace

TEST(ExeImage, IsTheMsDosBuildsKukakuExe) {
    Bytes exe = shippedImage();
    ASSERT_GT(exe.size(), size_t(BOOT_CODE_AREA_BYTES));
    EXPECT_EQ(exe, readFileBytes(dosProgram("KUKAKU.EXE")));
    EXPECT_NE(shippedParts().code, 0u) << "no part table";
}

TEST(ExeImage, ShippedIplTemplate) {
    Bytes ipl = slice(shippedImage(), shippedParts().code, 256);
    ASSERT_EQ(ipl.size(), 256u);
    EXPECT_EQ(slice(ipl, 0, 12), (Bytes{0xEB, 0x0A, 0x90, 0x90, 0x49, 0x50, 0x4C, 0x31, 0x00, 0x00, 0x00, 0x1E}));
    EXPECT_EQ(slice(ipl, 12, 180), Bytes(180, 0x90));
    EXPECT_EQ(slice(ipl, 192, 32),
              (Bytes{0x50, 0x51, 0xB4, 0x40, 0xCD, 0x18, 0xB5, 0xC0, 0xB4, 0x42, 0xCD,
                     0x18, 0xB0, 0x00, 0xE6, 0xA8, 0xB0, 0x00, 0xE6, 0xAA, 0xB0, 0x00,
                     0xE6, 0xAC, 0xB0, 0x04, 0xE6, 0xAE, 0x59, 0x58, 0x90, 0xCB}));
    EXPECT_EQ(slice(ipl, 224, 30), Bytes(30, 0));
    EXPECT_EQ(slice(ipl, 254, 2), (Bytes{0x55, 0xAA}));
}

TEST(ExeImage, ShippedBootMenuPlaceholder) {
    Bytes menu = slice(shippedImage(), shippedParts().code + 256, 7680);
    ASSERT_EQ(menu.size(), 7680u);
    auto text = [](const char* s) { return Bytes(s, s + std::strlen(s)); };  // Shift-JIS
    const Bytes title = text("NEC PC-9821 仮ブートローダ（起動メニュープログラム）ﾊﾞｰｼﾞｮﾝ 2.70 ");
    const Bytes note = text(
        "SONAEにてKUKAKUを最初にセットアップしてから使用してください。その際カレントディレクトリに "
        "DOS 6.20のHDFORMAT.EXEとKUKAKU.EXEを置いておく必要があります。またMS-DOS 6.2の"
        "HDFORMAT.EXEのバージョンは6.30以上にしておいてください。MS-DOS 5.0AのHDFORMAT.EXEの場合は、"
        "必ずバージョン5.50と表示されるもの以上を用意して下さい。そうでないバージョンでは、1GB以上の"
        "領域からブートできないバグが存在します。MS-DOS 3.30Dは1GB以上の領域からブートできるかわかっていません。");

    EXPECT_EQ(slice(menu, 0, 3), (Bytes{0xE9, 0xD1, 0x02}));
    EXPECT_EQ(slice(menu, 3, 80), Bytes(80, 0x20));
    EXPECT_EQ(slice(menu, 83, title.size()), title);
    EXPECT_EQ(slice(menu, BOOT_MENU_VERSION_OFFSET, 4), text("2.70"));
    EXPECT_EQ(BOOT_MENU_VERSION_OFFSET, 143);
    // The attribution text fills the title up to offset 177, NUL at 178.
    for (size_t i = 83 + title.size(); i < 178; ++i) EXPECT_GE(menu[i], 0x20) << i;
    EXPECT_EQ(slice(menu, 178, 30), Bytes(30, 0));
    EXPECT_EQ(slice(menu, 208, note.size()), note);
    EXPECT_EQ(slice(menu, 208 + note.size(), 672 - 208 - note.size()), Bytes(672 - 208 - note.size(), 0));
    EXPECT_EQ(slice(menu, 672, 13), text("2021年1月20日"));
    EXPECT_EQ(slice(menu, 685, 39), Bytes(39, 0));
    EXPECT_EQ(slice(menu, 724, 27),
              (Bytes{0x50, 0x51, 0xB4, 0x40, 0xCD, 0x18, 0xB5, 0xC0, 0xB4, 0x40, 0xCD, 0x18, 0xB0, 0x00,
                     0xE6, 0xA8, 0xE6, 0xAA, 0xE6, 0xAC, 0xB0, 0x03, 0xE6, 0xAE, 0x59, 0x58, 0xCB}));
    EXPECT_EQ(slice(menu, 751, 7680 - 751), Bytes(7680 - 751, 0));
}

TEST(ExeImage, ShippedSettingsBlock) {
    Bytes exe = shippedImage();
    Parts at = partTable(exe);
    Bytes style = slice(exe, at.style, 26);
    Bytes marker = slice(exe, at.marker, 9);
    ASSERT_EQ(style.size(), 26u);
    ASSERT_EQ(marker.size(), 9u);
    EXPECT_EQ(slice(style, 0, 4), STYLE_TAG);
    const unsigned words[11] = {0xE1, 0xE1, 0xC5, 0xE5, 0x21, 0x98, 0x99, 0x9A, 0x9B, 0x95, 0x96};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(le16(style, 4 + 2 * size_t(i)), words[i]) << "word " << i;
    EXPECT_EQ(slice(marker, 0, 8), FIRST_START);
    EXPECT_EQ(marker[8], 0);  // setupCount: SONAE never applied
}

namespace {
// A PC-98 disk for the drive list, and a copy of KUKAKU.EXE to patch.
struct ImageRun : Scratch {
    std::vector<std::string> disk;
    ImageRun() {
        DiskStart d;
        putPc98Ipl(d);
        putPc98Entry(d, 512, 0, 0xA0, 0xA1, 1, 20, "MS-DOS 6.20");
        std::string path = file("80.img");
        writeImage(path, machine::ImageFormat::Raw, chs(40, 8, 17, 512), d);
        disk = {"--disk", "80=" + path, "--geometry", "80=40/8/17/512"};
    }
    std::string copy(const std::string& name, const Bytes& bytes) {
        std::string path = file(name);
        writeBytes(path, bytes);
        return path;
    }
    KukakuRun run(const std::string& exe, const std::string& keys = "ESC") {
        std::vector<std::string> args = {"--exe", exe};
        args.insert(args.end(), disk.begin(), disk.end());
        return runKukaku(args, keys);
    }
};

void setByte(Bytes& exe, size_t offset, uint8_t v) { exe.at(offset) = v; }
}  // namespace

TEST(ExeImageRun, SetupCountInTheFileDecidesTheReminder) {
    ImageRun r;
    Bytes exe = shippedImage();
    std::string fresh = r.copy("fresh.exe", exe);
    KukakuRun run = r.run(fresh);
    EXPECT_EQ(run.status, 0) << run.hostStderr;
    EXPECT_EQ(run.findRow(REMINDER), 1) << run.screenText();

    for (uint8_t count : {1, 255}) {
        Bytes patched = exe;
        setByte(patched, shippedParts().marker + 8, count);
        std::string path = r.copy("set-up.exe", patched);
        run = r.run(path);
        EXPECT_EQ(run.status, 0) << run.hostStderr;
        EXPECT_EQ(run.findRow(REMINDER), -1) << int(count) << "\n" << run.screenText();
        EXPECT_EQ(readFileBytes(path), patched);  // only read
    }
}

TEST(ExeImageRun, ListsUseTheStoredColoursAndFrameCharacters) {
    ImageRun r;
    Bytes exe = shippedImage();
    size_t style = partTable(exe).style + 4;
    setByte(exe, style + 0, 0xA1);   // itemAttribute: cyan
    setByte(exe, style + 2, 0xC1);   // frameAttribute: yellow
    for (int i = 0; i < 4; ++i) setByte(exe, style + 10 + 2 * size_t(i), uint8_t(0x9C + i));  // rounded
    std::string path = r.copy("styled.exe", exe);

    KukakuRun run = r.run(path);
    EXPECT_EQ(run.status, 0) << run.hostStderr;
    int header = run.findRow(u8"装置");
    ASSERT_GT(header, 0) << run.screenText();
    const std::string& top = run.rows[size_t(header)];
    const std::string& bottom = run.rows[size_t(header + 2)];
    // Rounded corners (the macros below must not see them: they are not
    // Shift-JIS).
    const std::string topLeft = u8"╭", topRight = u8"╮", bottomLeft = u8"╰", bottomRight = u8"╯";
    auto ends = [](const std::string& s, const std::string& e) {
        return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
    };
    EXPECT_EQ(top.rfind(topLeft, 0), 0u) << top;
    EXPECT_TRUE(ends(top, topRight)) << top;
    EXPECT_EQ(bottom.rfind(bottomLeft, 0), 0u) << bottom;
    EXPECT_TRUE(ends(bottom, bottomRight)) << bottom;
    for (int c : {0, 1, 40, 76, 77}) {
        EXPECT_EQ(run.attr(c, header), 0xC1u) << c;
        EXPECT_EQ(run.attr(c, header + 2), 0xC1u) << c;
    }
    EXPECT_EQ(run.attr(0, header + 1), 0xC1u);  // the side line
    EXPECT_EQ(run.attr(2, header + 1), 0xA1u);  // ESC paints the row in the item colour
    EXPECT_EQ(readFileBytes(path), exe);
}

TEST(ExeImageRun, RefusesFilesThatAreNotProgramImages) {
    ImageRun r;
    const Bytes exe = shippedImage();
    const Parts at = partTable(exe);
    auto changed = [&](size_t offset, uint8_t v) {
        Bytes b = exe;
        b.at(offset) ^= v;
        return b;
    };
    Bytes longer = exe;
    longer.resize(65536, 0);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* says;
    } cases[] = {
        {"text.exe", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "no MZ header"},
        {"empty.exe", Bytes{}, "no MZ header"},
        {"short.exe", slice(exe, 0, at.code + BOOT_CODE_AREA_BYTES - 1), "too short for the parts"},
        {"long.exe", longer, "longer than 65535 bytes"},
        // SONAE.EXE, or any other MS-DOS program, has no parts to give.
        {"no-table.exe", changed(EXE_PART_TABLE_OFFSET + 1, 1), "no part table"},
        {"header-only.exe", slice(exe, 0, EXE_PART_TABLE_OFFSET + 6), "no part table"},
        {"sonae.exe", readFileBytes(dosProgram("SONAE.EXE")), "no part table"},
        {"no-style.exe", changed(at.style, 1), "display style"},
        {"no-marker.exe", changed(at.marker + 7, 1), "first-start marker"},
        {"no-ipl.exe", changed(at.code + 5, 1), "no IPL"},
        // The record, tag and all, where the table names it, which is
        // where no part may be.
        {"style-past-end.exe", withStyleRecordAt(exe, 0xFFFF), "too short for the parts its part table names"},
        {"style-at-end.exe", withStyleRecordAt(exe, exe.size() - 10), "too short for the parts"},
        {"style-in-menu.exe", withStyleRecordAt(exe, at.code + 1256), "its part table names parts that overlap"},
    };
    for (const Case& c : cases) {
        std::string path = r.copy(c.name, c.bytes);
        KukakuRun run = r.run(path);
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE) << c.name;
        EXPECT_NE(run.hostStderr.find("kukaku: '" + path + "' is not a KUKAKU.EXE program image ("),
                  std::string::npos)
            << c.name << ": " << run.hostStderr;
        EXPECT_NE(run.hostStderr.find(c.says), std::string::npos) << c.name << ": " << run.hostStderr;
        EXPECT_TRUE(run.traceLines("disk").empty()) << c.name;  // the program never started
        EXPECT_EQ(readFileBytes(path), c.bytes) << c.name;
    }

    // A file that is not there, or a directory, cannot be read.
    for (const std::string& path : {r.dir + "/missing.exe", r.dir}) {
        KukakuRun run = r.run(path);
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE) << path;
        EXPECT_NE(run.hostStderr.find("kukaku: cannot read the program image '" + path + "'"),
                  std::string::npos)
            << run.hostStderr;
    }

    // A processed image keeps working: a donor's IPL with the zero head and a
    // boot menu that does not start with the shipped head.
    Bytes processed = exe;
    std::memcpy(&processed[at.code], IPL_ZERO.data(), IPL_ZERO.size());
    processed[at.code + 256] = 0xEB;
    KukakuRun run = r.run(r.copy("processed.exe", processed));
    EXPECT_EQ(run.status, 0) << run.hostStderr;
}

TEST(ExeImageRun, DefaultImageIsInTheCurrentDirectoryThenBesideTheBinaryThenInstalled) {
    // kukaku copied into prefix/bin/, run from prefix; each step adds an
    // image earlier in the order, set up or fresh by turns, so that the
    // reminder tells which one was taken.
    ImageRun r;
    Bytes fresh = shippedImage(), setUp = fresh;
    setByte(setUp, shippedParts().marker + 8, 1);
    std::string bin = r.dir + "/bin";
    ASSERT_EQ(std::system(("mkdir -p '" + bin + "' '" + r.dir + "/share/kukaku' && cp '" KUKAKU_BINARY "' '" +
                           bin + "/kukaku'")
                              .c_str()),
              0);
    r.copy("keys.txt", Bytes{'E', 'S', 'C', '\n'});
    auto start = [&](const std::string& extra) {
        std::string screen = r.dir + "/screen.txt";
        std::string cmd = "cd '" + r.dir + "' && bin/kukaku --script keys.txt --screen screen.txt " +
                          extra + " " + r.disk[0] + " '" + r.disk[1] + "' " + r.disk[2] + " " +
                          r.disk[3] + " >/dev/null 2>&1 </dev/null";
        int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
        std::string text;
        for (uint8_t b : readFileBytes(screen)) text += char(b);
        return text.find(REMINDER) != std::string::npos;
    };
    auto help = [&] {
        std::string out = r.dir + "/help.txt";
        int rc = std::system(("cd '" + r.dir + "' && bin/kukaku --help > help.txt 2>&1").c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
        Bytes b = readFileBytes(out);
        return std::string(b.begin(), b.end());
    };

    EXPECT_TRUE(start("")) << "the built-in copy";
    EXPECT_NE(help().find("This run would use the built-in copy"), std::string::npos) << help();
    r.copy("share/kukaku/KUKAKU.EXE", setUp);
    EXPECT_FALSE(start("")) << "the installed image, ../share/kukaku from the binary";
    EXPECT_NE(help().find("bin/../share/kukaku/KUKAKU.EXE'"), std::string::npos) << help();
    r.copy("bin/KUKAKU.EXE", fresh);
    EXPECT_TRUE(start("")) << "the image beside the binary comes before the installed one";
    r.copy("KUKAKU.EXE", setUp);
    EXPECT_FALSE(start("")) << "the image in the current directory comes first";
    EXPECT_TRUE(start("--exe bin/KUKAKU.EXE")) << "--exe comes before all";
}
