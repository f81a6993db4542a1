// KUKAKU started headless: title, refusals, reminder, options, the end.
#include <gtest/gtest.h>

#include <fstream>

#include "disk_images.h"
#include "host_tools.h"
#include "run_kukaku.h"

namespace {
const std::string REMINDER[3] = {
    u8"このプログラムには未だ初期ｾｯﾄｱｯﾌﾟがなされていません. カレントディレクトリに",
    u8"本プログラムと, HDFORMAT, DISKINIT または FreeBSD.MBR いずれかとを用意し,",
    u8"SONAEを適用して 固定ディスク起動メニューのコードを取り込んでください.",
};
const std::string CYLINDER_NOTICE = u8"シリンダ番号表示のモードです.";
const std::string NO_DRIVE = u8"ディスクドライブは１台も接続されていません";
}  // namespace

TEST(StartupRun, TitleRowIsPaintedReverseWhite) {
    KukakuRun run = runKukaku({}, "");
    ASSERT_EQ(run.rows.size(), 25u);
    EXPECT_EQ(run.rows[0].find(u8" PC-9821/9801 ディスク領域管理ツール［KUKAKU］ V0.92   "), 0u);
    for (int c = 0; c < 80; ++c) EXPECT_EQ(run.attr(c, 0), 0xE5u) << c;
}

TEST(StartupRun, RefusedEnvironmentsShowTheirMessageAndExitWith64) {
    struct Case {
        const char* machine;
        std::vector<std::string> lines;
    } cases[] = {
        {"win", {u8"MS-Windowsの DOS互換BOXでは, このプログラムは動作しません.",
                 u8"MS-DOSモード起動下で走らせて下さい."}},
        {"at", {"This machine is not NEC PC-9800 series."}},
        {"nt", {"", u8"Windows NT/2000/XP の DOS互換BOX(CMD)からは実行できません."}},
    };
    for (const Case& c : cases) {
        KukakuRun run = runKukaku({"--machine", c.machine}, "");
        EXPECT_EQ(run.status, 64) << c.machine;
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(run.rows[1 + i], c.lines[i]) << c.machine << "\n" << run.screenText();
        // Refused before anything else: no reminder, no scan, no sound.
        EXPECT_EQ(run.findRow(REMINDER[0]), -1) << c.machine;
        EXPECT_TRUE(run.traceLines("beeper").empty()) << c.machine;
        EXPECT_TRUE(run.traceLines("disk").empty()) << c.machine;
    }
}

TEST(StartupRun, ChecksRunInOrderWindowsThenPc98ThenNt) {
    // Where several would refuse, the earlier check speaks: the NT command
    // box is tested only after the other two have passed.
    struct Case {
        const char* machine;
        const char* says;
    } cases[] = {
        {"win,at,nt", u8"MS-Windowsの DOS互換BOXでは"},
        {"at,nt", "This machine is not NEC PC-9800 series."},
        {"nt", "Windows NT/2000/XP"},
    };
    for (const Case& c : cases) {
        KukakuRun run = runKukaku({"--machine", c.machine}, "");
        EXPECT_EQ(run.status, 64) << c.machine;
        EXPECT_GE(run.findRow(c.says), 1) << c.machine << "\n" << run.screenText();
    }
}

TEST(StartupRun, SetupReminderIsRedWithOneAlertAndTheRunEndsWithNoDrive) {
    KukakuRun run = runKukaku({}, "");
    EXPECT_EQ(run.status, 250);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run.rows[1 + i], REMINDER[i]) << run.screenText();
    // Red from the first cell of the first line to the end of the last.
    EXPECT_EQ(run.attr(0, 1), 0x41u);
    EXPECT_EQ(run.attr(68, 3), 0x41u);
    EXPECT_EQ(run.attr(69, 3), 0xE1u);  // ESC[m comes right after the text
    EXPECT_EQ(run.traceLines("beeper divisor=02E7").size(), 1u);
    int noDrive = run.findRow(NO_DRIVE);
    ASSERT_GT(noDrive, 3);
    EXPECT_EQ(run.rows[size_t(noDrive)], NO_DRIVE);
    EXPECT_EQ(run.attr(0, noDrive), 0xC1u);
    EXPECT_EQ(run.attr(41, noDrive), 0xC1u);  // 42 bytes painted
    EXPECT_EQ(run.attr(42, noDrive), 0xE1u);
    EXPECT_EQ(run.traceLines("exit status=250").size(), 1u);
}

TEST(StartupRun, CylinderModeTokens) {
    struct Case {
        std::vector<std::string> tail;
        bool mode;
        size_t alerts;  // the reminder's one plus one per option token
    } cases[] = {
        {{"/C"}, true, 2},      {{"-c"}, true, 2},  {{"?c"}, true, 2},
        {{"/cx"}, true, 2},     {{"/xc"}, false, 1}, {{"/C", "/C"}, true, 3},
        {{"c"}, false, 1},      {{"/c,/x"}, true, 2},
    };
    for (const Case& c : cases) {
        KukakuRun run = runKukaku(c.tail, "");
        std::string name = c.tail[0];
        int row = run.findRow(CYLINDER_NOTICE);
        EXPECT_EQ(row >= 0, c.mode) << name << "\n" << run.screenText();
        if (row >= 0) {
            EXPECT_EQ(row, 4);
            for (int col = 0; col < 30; ++col) EXPECT_EQ(run.attr(col, row), 0xA3u) << name;
        }
        EXPECT_EQ(run.traceLines("beeper divisor=02E7").size(), c.alerts) << name;
        EXPECT_EQ(run.status, 250);
    }
}

TEST(StartupRun, NoMemoryForTheSectorBufferEndsWith255) {
    KukakuRun run = runKukaku({"--memory", "200"}, "");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.rows[1], u8"メモリの確保ができません.");
}

TEST(StartupRun, BadMachineOptionsAreRefusedAndSayWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--machine", "amiga"}, "--machine"},
        {{"--dos-version", "6"}, "--dos-version"},
        {{"--bogus"}, "unknown option"},
        {{"--script"}, "needs a value"},
        {{"--script", KUKAKU_SOURCE_DIR}, "Is a directory"},
        {{"--script", KUKAKU_SOURCE_DIR "/no-such-keys.txt"}, "No such file"},
    };
    for (const Case& c : cases) {
        KukakuRun run = runKukaku(c.args, "");
        EXPECT_EQ(run.status, machine::FRONT_END_FAILURE) << c.says;
        EXPECT_NE(run.hostStderr.find(c.says), std::string::npos) << run.hostStderr;
    }
}

// An image named where the command tail goes, as --list takes it: the run
// still has no drive, and standard error says how to attach the file.  A
// tail that names no file, or a run with a disk, gets no such word.
TEST(StartupRun, AnImageInTheCommandTailIsNamedWithTheOptionThatAttachesIt) {
    Scratch s;
    writeImage(s.file("pc98.hdi"), machine::ImageFormat::Hdi, chs(10, 8, 17, 512), pc98Empty());
    const std::string hint = "kukaku: no disk is attached; 'pc98.hdi' is a file in the command tail, which goes to "
                             "the program: attach it with --disk 80=pc98.hdi\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string stderrText;
    } cases[] = {
        {{"pc98.hdi"}, 250, hint},
        {{"/C", "pc98.hdi"}, 250, hint},
        {{"--", "pc98.hdi"}, 250, hint},
        {{"/C", "other.hdi"}, 250, ""},
        {{"--disk", "80=pc98.hdi", "pc98.hdi"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        KukakuRun run = runProgram(KUKAKU_BINARY, s.dir, c.args, "ESC");
        EXPECT_EQ(run.status, c.status) << run.screenText();
        EXPECT_EQ(run.hostStderr, c.stderrText);
        EXPECT_EQ(run.findRow(NO_DRIVE) >= 0, c.status == 250) << run.screenText();
    }
}

// pc98 takes its options before the program: one written after it is the
// program's command tail, and a run that then has no key script and no
// terminal says where the option goes.  kukaku takes it wherever it stands.
TEST(StartupRun, Pc98OptionsAfterTheProgramAreNamedWhenTheRunHasNoTerminal) {
    Scratch s;
    std::ofstream(s.file("keys")) << "ESC\n";
    int status = 0;
    std::string pc98 = tool(std::string(PC98_BINARY) + " " + KUKAKU_EXE_IMAGE + " /C --script " + s.file("keys") +
                                " </dev/null",
                            status, true);
    EXPECT_EQ(status, machine::FRONT_END_FAILURE);
    EXPECT_EQ(pc98, "pc98: no terminal: run in a terminal, or give the keys with --script FILE; '--script' after " +
                        std::string(KUKAKU_EXE_IMAGE) +
                        " is the program's own command tail: pc98's options go before the program\n"
                        "(pc98 --help lists the options)\n");
    std::string kukaku =
        tool(std::string(KUKAKU_BINARY) + " /C --script " + s.file("keys") + " </dev/null", status);
    EXPECT_EQ(status, 250) << kukaku;
}
