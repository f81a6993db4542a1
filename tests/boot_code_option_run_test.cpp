// kukaku --boot-code through the real program: a donor's IPL and boot menu
// written by --apply's `ipl` and by the IPL command, held against what a
// KUKAKU.EXE that SONAE set up writes; the donor kinds by name and by
// content; the refusals with SONAE's reasons and the warnings; and a disk
// made with the open boot code booted in build/pc98 --boot.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "boot_record.h"
#include "bootarea/boot_code_area.h"
#include "disk_images.h"
#include "donor_files.h"
#include "exe_search.h"
#include "guide_commands.h"
#include "key_paths.h"
#include "run_kukaku.h"

using namespace donor_files;

namespace {
const std::string CLOCK = "2024-01-02T03:04:05";
const std::string PLACEHOLDER_WARNING = "this boot code is KUKAKU.EXE's placeholder";

// Two FAT16 partitions and the boot code on a blank disk.
const std::string TWO_PARTITIONS = "init pc98\ncreate 18MiB fs=fat16 name=FIRST\ncreate rest fs=fat16 name=SECOND\nipl\n";
const std::string IPL_ONLY = "init pc98\nipl\n";

// About 40 MB in sectors of the size.
machine::Geometry fortyMegabytes(uint32_t sectorSize) { return chs(300 * 1024 / sectorSize, 8, 17, sectorSize); }

size_t headerBytes(const machine::Geometry& g) { return machine::buildHeader(machine::ImageFormat::Hdi, g).size(); }

// Where KUKAKU writes the boot menu.
size_t menuOffset(uint32_t sectorSize) { return sectorSize <= 512 ? 1024 : 2 * sectorSize; }

struct Work : Scratch {
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }
    std::string write(const std::string& name, const Bytes& b) const {
        exe_search::writeBytes(file(name), b);
        return file(name);
    }
    // A blank HDI, made afresh.
    std::string disk(const std::string& name, const machine::Geometry& g) const {
        ::unlink(file(name).c_str());
        writeImage(file(name), machine::ImageFormat::Hdi, g);
        return file(name);
    }
    // --apply of the description on the image, with the options before it.
    KukakuRun apply(std::vector<std::string> options, const std::string& description, const std::string& image) const {
        std::string path = write("layout.txt", description);
        options.insert(options.end(), {"--clock", CLOCK, "--apply", path, "--disk", "80=" + image});
        return runHostTask(options);
    }
    // KUKAKU.EXE as SONAE leaves it after OPENBOOT.BIN, with the answers.
    std::string setUpKukakuExe(const std::string& answers = "n ENTER") const {
        std::string dir = file("setup");
        ::mkdir(dir.c_str(), 0700);
        exe_search::writeBytes(dir + "/KUKAKU.EXE", readFileBytes(KUKAKU_EXE_IMAGE));
        exe_search::writeBytes(dir + "/OPENBOOT.BIN", builtOpenDonor());
        KukakuRun run = runProgram(SONAE_BINARY, dir, {"--clock", CLOCK}, answers);
        EXPECT_EQ(run.status, 0) << run.screenText();
        return dir + "/KUKAKU.EXE";
    }
};

Bytes imageData(const std::string& path, const machine::Geometry& g, size_t at, size_t n) {
    return readFileRange(path, headerBytes(g) + at, n);
}

Bytes placeholderIpl() {
    Bytes exe = readFileBytes(KUKAKU_EXE_IMAGE);
    return slice(exe, exe_search::partTable(exe).code, IPL_IMAGE_BYTES);
}
}  // namespace

// The open boot code through --apply on every sector size: sector 0 is the
// IPL (with zeros and 55 AA to 512 bytes), the menu's 7168 bytes lie where
// the writer puts them, and the whole disk equals the one a KUKAKU.EXE
// that SONAE set up from OPENBOOT.BIN makes of the same description.
TEST(BootCodeOption, OpenWritesWhatASetUpKukakuExeWrites) {
    Work w;
    std::string setUp = w.setUpKukakuExe();
    for (uint32_t size : {256u, 512u, 1024u, 2048u}) {
        SCOPED_TRACE("sector size " + std::to_string(size));
        machine::Geometry g = fortyMegabytes(size);
        std::string withOption = w.disk("option.hdi", g), withExe = w.disk("exe.hdi", g);
        KukakuRun a = w.apply({"--boot-code", "open"}, TWO_PARTITIONS, withOption);
        ASSERT_EQ(a.status, 0) << a.hostStderr;
        EXPECT_EQ(a.hostStderr, "");
        KukakuRun b = w.apply({"--exe", setUp}, TWO_PARTITIONS, withExe);
        ASSERT_EQ(b.status, 0) << b.hostStderr;
        EXPECT_EQ(a.hostStdout, b.hostStdout);

        Bytes sector0 = imageData(withOption, g, 0, size);
        EXPECT_EQ(slice(sector0, 0, IPL_IMAGE_BYTES), openIpl());
        if (size > 256) {
            EXPECT_EQ(slice(sector0, 256, 254), Bytes(254, 0));
            EXPECT_EQ(slice(sector0, size - 2, 2), Bytes({0x55, 0xAA}));
        }
        EXPECT_EQ(imageData(withOption, g, menuOffset(size), BOOT_MENU_CODE_BYTES),
                  slice(openMenu(), 0, BOOT_MENU_CODE_BYTES));
        EXPECT_TRUE(readFileBytes(withOption) == readFileBytes(withExe)) << "the two disks differ";
    }

    // Without the option the placeholder still goes on the disk, with the
    // warning that says so.
    machine::Geometry g = fortyMegabytes(512);
    std::string plain = w.disk("plain.hdi", g);
    KukakuRun run = w.apply({}, IPL_ONLY, plain);
    ASSERT_EQ(run.status, 0) << run.hostStderr;
    EXPECT_NE(run.hostStderr.find(PLACEHOLDER_WARNING), std::string::npos) << run.hostStderr;
    EXPECT_EQ(imageData(plain, g, 0, IPL_IMAGE_BYTES), placeholderIpl());
}

// The interactive IPL command writes it too; the settings block is left as
// the program image has it: the setup reminder of a KUKAKU.EXE that SONAE
// never saw, and the frames of one it set up.
TEST(BootCodeOption, InteractiveRunKeepsTheDisplaySettingsAndSetupCount) {
    Work w;
    std::string setUp = w.setUpKukakuExe("y g");  // rounded green frames
    Bytes hdformatDonor = hdformat(MenuShape());
    std::string donor = w.write("HDFORMAT.EXE", hdformatDonor);
    const std::string reminder = u8"このプログラムには未だ初期ｾｯﾄｱｯﾌﾟがなされていません.";
    const std::string roundedCorner = u8"╭";  // not Shift-JIS: the macros must not see it
    struct Case {
        std::vector<std::string> options;
        Bytes ipl, menu;
        bool reminded;
    };
    const Case cases[] = {
        {{"--boot-code", "open"}, openIpl(), slice(openMenu(), 0, BOOT_MENU_CODE_BYTES), true},
        {{"--exe", setUp, "--boot-code", donor}, slice(hdformatDonor, 32768 + 500, IPL_IMAGE_BYTES),
         slice(hdformatDonor, 32768 + 500 + 2048, BOOT_MENU_CODE_BYTES), false},
    };
    for (const Case& c : cases) {
        machine::Geometry g = chs(40, 8, 17, 512);
        std::string image = w.file("disk.img");
        ::unlink(image.c_str());
        writeImage(image, machine::ImageFormat::Raw, g, pc98TwoPartitionStart());
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--disk", "80=" + image, "--geometry", "80=40/8/17/512"});
        KukakuRun run = runKukaku(args, key_path::WRITE_IPL + "ESC");
        ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
        EXPECT_EQ(run.findRow(reminder) >= 0, c.reminded) << run.screenText();
        EXPECT_EQ(readFileRange(image, 0, IPL_IMAGE_BYTES), c.ipl);
        EXPECT_EQ(readFileRange(image, 1024, BOOT_MENU_CODE_BYTES), c.menu);
        if (!c.reminded) {
            int header = run.findRow(u8"装置");
            ASSERT_GE(header, 0) << run.screenText();
            EXPECT_EQ(run.rows[size_t(header)].rfind(roundedCorner, 0), 0u) << run.rows[size_t(header)];
            EXPECT_EQ(run.attr(0, header), 0x81u);
        }
    }
}

// Any donor SONAE takes, told by its name in any case or, under another
// name, by its content; the menu keeps the donor's numbering (no question,
// no patch).
TEST(BootCodeOption, EachDonorKindByNameOrByContent) {
    auto mz = [](Bytes b) {
        b[0] = 'M';
        b[1] = 'Z';
        return b;
    };
    Bytes hd = mz(hdformat(MenuShape())), di = mz(diskinit(MenuShape())), bsd = freebsd(MenuShape());
    Bytes open = builtOpenDonor();
    struct Case {
        std::string name;
        Bytes donor;
        size_t iplAt, menuAt;
    };
    const Case cases[] = {
        {"HDFORMAT.EXE", hd, 33268, 35316},
        {"hdformat.exe", hd, 33268, 35316},
        {"DiskInit.Exe", di, 1000, 3048},
        {"FREEBSD.MBR", bsd, 0, 512},
        {"OPENBOOT.BIN", open, 16, 272},
        // By content: an MZ file with an IPL past its first 32768 bytes is
        // HDFORMAT.EXE (the head before them is not taken), another one
        // DISKINIT.EXE, ours has its head, anything else is FREEBSD.MBR.
        {"format.exe", hd, 33268, 35316},
        {"init.exe", di, 1000, 3048},
        {"boot.mbr", bsd, 0, 512},
        {"mine.bin", open, 16, 272},
    };
    Work w;
    for (const Case& c : cases) {
        std::string donor = w.write(c.name, c.donor);
        machine::Geometry g = fortyMegabytes(512);
        std::string image = w.disk("d.hdi", g);
        KukakuRun run = w.apply({"--boot-code", donor}, IPL_ONLY, image);
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.hostStderr;
        EXPECT_EQ(run.hostStderr, "") << c.name;
        EXPECT_EQ(imageData(image, g, 0, IPL_IMAGE_BYTES), slice(c.donor, c.iplAt, IPL_IMAGE_BYTES)) << c.name;
        EXPECT_EQ(imageData(image, g, 1024, BOOT_MENU_CODE_BYTES), slice(c.donor, c.menuAt, BOOT_MENU_CODE_BYTES))
            << c.name;
        ::unlink(donor.c_str());
    }
}

// What SONAE refuses is refused with its reason, status 120 and the disk
// untouched; what it takes with a warning is taken with that warning.
TEST(BootCodeOption, RefusalsAndWarningsAreSonaes) {
    Work w;
    MenuShape v300, v250;
    v300.version = "3.00";
    v250.version = "2.50";
    Bytes noIpl = diskinit(MenuShape());
    noIpl[1004] = 'X';
    Bytes shortHdformat = hdformat(MenuShape());
    shortHdformat.resize(32768);
    Bytes bsdNoMenu = freebsd(MenuShape());
    bsdNoMenu[512] = 0x90;
    Bytes openCut = builtOpenDonor();
    openCut.resize(4000);
    Bytes noMenuSlot = readFileBytes(KUKAKU_EXE_IMAGE);
    noMenuSlot[exe_search::partTable(noMenuSlot).code + IPL_IMAGE_BYTES + 3] = 'X';
    std::string headless = w.write("HEADLESS.EXE", noMenuSlot);
    ::mkdir(w.file("folder").c_str(), 0700);

    // "--boot-code PATH" and the rest of the line SONAE's reason ends.
    auto named = [&](const std::string& name, const std::string& rest) { return "--boot-code " + w.file(name) + rest; };
    const std::string bsdTwice = u8"FreeBSD.MBRが正しくないようです. FreeBSD.MBRが正しくないようです.";
    struct Case {
        std::string name;  // the donor file written, "" for none
        Bytes donor;
        std::vector<std::string> options;
        std::string message;  // the line on stderr, after "kukaku: "
    };
    const Case refused[] = {
        {"", {}, {"--boot-code", w.file("absent.exe")},
         "--boot-code: cannot read the donor file '" + w.file("absent.exe") + "': No such file or directory"},
        {"", {}, {"--boot-code", w.file("folder")},
         "--boot-code: cannot read the donor file '" + w.file("folder") + "': a directory, not a file"},
        {"DISKINIT.EXE", noIpl, {},
         named("DISKINIT.EXE", u8" (taken as DISKINIT.EXE): SONAE refuses it: DISKINIT.EXEが正しくないようです.")},
        {"HDFORMAT.EXE", shortHdformat, {},
         named("HDFORMAT.EXE", u8" (taken as HDFORMAT.EXE): SONAE refuses it: HDFORMAT.EXEが正しくないようです.")},
        {"DISKINIT.EXE", diskinit(v300), {},
         named("DISKINIT.EXE",
               u8" (taken as DISKINIT.EXE): SONAE refuses it: 起動メニューのプログラムが適当でないようです.")},
        {"FREEBSD.MBR", bsdNoMenu, {},
         named("FREEBSD.MBR", u8" (taken as FREEBSD.MBR): SONAE refuses it: FreeBSD.MBRが正しくないようです.")},
        {"OPENBOOT.BIN", openCut, {},
         named("OPENBOOT.BIN", u8" (taken as OPENBOOT.BIN): SONAE refuses it: OPENBOOT.BINが正しくないようです.")},
        {"random.dat", donorFiller(5000), {},
         named("random.dat", " (taken as FREEBSD.MBR): SONAE refuses it: " + bsdTwice)},
        {"DISKINIT.EXE", diskinit(MenuShape()), {"--exe", headless},
         named("DISKINIT.EXE",
               u8": the program image has no slot for it: KUKAKUの中のBOOT MENUの位置を特定できませんでした.")},
    };
    machine::Geometry g = fortyMegabytes(512);
    for (const Case& c : refused) {
        std::vector<std::string> options = c.options;
        if (!c.name.empty()) options.insert(options.end(), {"--boot-code", w.write(c.name, c.donor)});
        std::string image = w.disk("d.hdi", g);
        Bytes before = readFileBytes(image);
        KukakuRun run = w.apply(options, IPL_ONLY, image);
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE) << c.message;
        EXPECT_EQ(run.hostStderr, "kukaku: " + c.message + "\n");
        EXPECT_EQ(run.hostStdout, "");
        EXPECT_TRUE(readFileBytes(image) == before) << c.message;
        if (!c.name.empty()) ::unlink(w.file(c.name).c_str());
    }

    // Taken, with SONAE's warnings: a menu of version 2.50; a FREEBSD.MBR
    // without an IPL, whose IPL template stays.
    struct Taken {
        std::string name;
        Bytes donor;
        std::string warning;
        Bytes ipl;
    };
    Bytes v250Donor = diskinit(v250), bsdNoIpl = freebsd(MenuShape(), false);
    const Taken taken[] = {
        {"DISKINIT.EXE", v250Donor,
         u8"(taken as DISKINIT.EXE): 起動メニューのバージョンは, 2.50です. 起動メニューのバージョンが "
         u8"2.70でないと数々の問題が発生します.",
         slice(v250Donor, 1000, IPL_IMAGE_BYTES)},
        {"FREEBSD.MBR", bsdNoIpl,
         u8"(taken as FREEBSD.MBR): FreeBSD.MBRが正しくないようです. (no IPL in it: the IPL stays as it was)",
         placeholderIpl()},
    };
    for (const Taken& t : taken) {
        std::string donor = w.write(t.name, t.donor);
        std::string image = w.disk("d.hdi", g);
        KukakuRun run = w.apply({"--boot-code", donor}, IPL_ONLY, image);
        EXPECT_EQ(run.status, 0) << run.hostStderr;
        EXPECT_EQ(run.hostStderr, "kukaku: warning: --boot-code " + donor + " " + t.warning + "\n");
        EXPECT_EQ(imageData(image, g, 0, IPL_IMAGE_BYTES), t.ipl) << t.name;
        ::unlink(donor.c_str());
    }

    // The listing and the conversion write no boot code.
    KukakuRun list = runHostTask({"--boot-code", "open", "--list", w.file("d.hdi")});
    EXPECT_EQ(list.status, machine::FRONT_END_FAILURE);
    EXPECT_NE(list.hostStderr.find("--list only reads, without the screen: it takes no --boot-code"), std::string::npos)
        << list.hostStderr;
}

// A blank image made into a disk with two FAT16 partitions and the open
// boot code boots in build/pc98 --boot on every sector size: the menu lists
// both, the first (KUKAKU's FAT16 boot sector, which comes back) brings the
// list back, and a boot sector put on the second is entered with the
// handover, also right after the first came back.
TEST(BootCodeOption, DiskMadeWithTheOpenBootCodeBoots) {
    Work w;
    for (uint32_t size : {256u, 512u, 1024u, 2048u}) {
        SCOPED_TRACE("sector size " + std::to_string(size));
        machine::Geometry g = fortyMegabytes(size);
        std::string image = w.disk("boot.hdi", g);
        KukakuRun made = w.apply({"--boot-code", "open"}, TWO_PARTITIONS, image);
        ASSERT_EQ(made.status, 0) << made.hostStderr;

        // The second entry's IPL address, and the record two sectors on.
        Bytes entry = imageData(image, g, size + 32, 32);
        uint32_t cylinder = uint32_t(entry[6] | entry[7] << 8);
        uint32_t boot = (cylinder * g.heads + entry[5]) * g.sectors + entry[4];
        Bytes program = recordEntryProgram(boot + 2);
        std::vector<uint8_t> bytes = readFileBytes(image);
        std::copy(program.begin(), program.end(), bytes.begin() + long(headerBytes(g) + size_t(boot) * size));
        exe_search::writeBytes(image, bytes);

        std::vector<std::string> args = {"--boot", "--disk", "80=" + image};
        KukakuRun first = runProgram(PC98_BINARY, "", args, "1 ENTER");
        EXPECT_EQ(first.status, 125) << first.screenText() << first.hostStderr;
        EXPECT_GE(first.findRow("FIRST"), 0) << first.screenText();
        EXPECT_GE(first.findRow("SECOND"), 0) << first.screenText();
        EXPECT_GE(first.findRow("no operating system on this partition"), 0) << first.screenText();
        // In one boot: the first comes back, then the second, read to the
        // same segment, runs its own bytes, not the first one's.
        KukakuRun second = runProgram(PC98_BINARY, "", args, "1 ENTER 2 ENTER");
        EXPECT_EQ(second.status, 125) << second.screenText() << second.hostStderr;
        EntryRecord r;
        std::string why;
        ASSERT_TRUE(readEntryRecord(image, headerBytes(g), size, boot + 2, r, why)) << why << "\n" << second.screenText();
        EXPECT_EQ(r.ax, 0x0080);
        EXPECT_EQ(r.bx, 2 * size);
        EXPECT_EQ(r.cx, cylinder);
        EXPECT_EQ(r.dx, uint16_t(entry[5] << 8 | entry[4]));
        EXPECT_EQ(r.si, size + 32);
        EXPECT_EQ(r.cs, uint16_t(0x1D00 - size / 4 - 0x100));
    }

    // A disk that has only the template still hands back at once.
    machine::Geometry g = fortyMegabytes(512);
    std::string plain = w.disk("plain.hdi", g);
    ASSERT_EQ(w.apply({}, IPL_ONLY, plain).status, 0);
    KukakuRun run = runProgram(PC98_BINARY, "", {"--boot", "--disk", "80=" + plain}, "");
    EXPECT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
    EXPECT_NE(run.hostStderr.find("pc98: the boot code returned to the BIOS"), std::string::npos) << run.hostStderr;
    EXPECT_TRUE(run.traceLines("disk").empty()) << run.traceLines("disk")[0];
}

namespace {
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    for (char c : line.substr(0, line.find('#'))) {
        if (c != ' ') word += c;
        else if (!word.empty()) out.push_back(word), word.clear();
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

bool isCommandBlock(const std::vector<std::string>& block) {
    return block[0].rfind("build/", 0) == 0 || block[0].rfind("cat ", 0) == 0;
}

// A command line that runs the screen: kukaku or pc98 with no mode that
// ends without it.
bool runsTheScreen(const std::vector<std::string>& line) {
    if (line.empty() || (line[0] != "build/kukaku" && line[0] != "build/pc98")) return false;
    for (const char* mode : {"--list", "--apply", "--new-image", "--convert", "--restore"})
        if (std::find(line.begin(), line.end(), mode) != line.end()) return false;
    return true;
}

// Whether the lines stand together, in order, somewhere in the output.
bool printedTogether(const std::vector<std::string>& output, const std::vector<std::string>& lines) {
    return std::search(output.begin(), output.end(), lines.begin(), lines.end()) != output.end();
}
}  // namespace

// The README's tour run as it stands, block by block in one directory: what
// each block of shell commands prints held to the block that follows it,
// KUKAKU's screen and the boot from the disk run with keys.
TEST(BootCodeOption, ReadmeTourRunsAsShown) {
    std::vector<std::vector<std::string>> blocks = codeBlocks(docSection("README.md", "## A short tour"));
    Work w;
    std::string output = w.file("output.txt");
    int shells = 0, held = 0, screens = 0, boots = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!isCommandBlock(blocks[i])) continue;  // an output, held below
        std::vector<std::string> line = words(blocks[i][0]);
        if (blocks[i].size() == 1 && runsTheScreen(line)) {
            std::vector<std::string> args(line.begin() + 1, line.end());
            bool boot = line[0] == "build/pc98";
            std::string binary = boot ? PC98_BINARY : KUKAKU_BINARY;
            // The boot menu as it first stands; KUKAKU's partition list of the drive.
            KukakuRun shown = runProgram(binary, w.dir, args, boot ? "" : "ENTER");
            EXPECT_EQ(shown.status, 125) << blocks[i][0] << "\n" << shown.screenText() << shown.hostStderr;
            EXPECT_GE(shown.findRow("MS-DOS"), 0) << shown.screenText();
            EXPECT_GE(shown.findRow("DATA"), 0) << shown.screenText();
            KukakuRun ended = runProgram(binary, w.dir, args, boot ? "ESC" : "ENTER ESC");
            EXPECT_EQ(ended.status, 0) << blocks[i][0] << "\n" << ended.screenText() << ended.hostStderr;
            ++(boot ? boots : screens);
            continue;
        }
        std::string script = shellScript(blocks[i]);
        ASSERT_EQ(runShell(w.dir, script, output), 0) << script << fileText(output);
        ++shells;
        if (i + 1 < blocks.size() && !isCommandBlock(blocks[i + 1])) {
            EXPECT_TRUE(printedTogether(textLines(fileText(output)), blocks[i + 1]))
                << script << "printed\n" << fileText(output);
            ++held;
        }
    }
    EXPECT_GE(shells, 2);
    EXPECT_EQ(held, shells);
    EXPECT_EQ(screens, 1);
    EXPECT_EQ(boots, 1);
}

// The guide's SONAE line with OPENBOOT.BIN sets KUKAKU.EXE up with the open
// boot code.
TEST(BootCodeOption, GuideSonaeLineTakesOpenBoot) {
    Work w;
    std::string sonaeLine;
    for (const auto& block : codeBlocks(docSection("docs/guide/04-sonae.md", "# Setting KUKAKU up with SONAE")))
        for (const std::string& line : block)
            if (line.find("OPENBOOT.BIN") != std::string::npos) sonaeLine = line;
    ASSERT_FALSE(sonaeLine.empty());
    std::string output = w.file("output.txt");
    std::ofstream(w.file("keys.txt")) << "n ENTER";
    ASSERT_EQ(runShell(w.dir, sonaeLine + " --script keys.txt\n", output), 0) << fileText(output);
    Bytes exe = readFileBytes(w.file("setup/KUKAKU.EXE"));
    EXPECT_EQ(slice(exe, exe_search::partTable(exe).code, IPL_IMAGE_BYTES), openIpl());
}
