// The real program, headless, on disk images: the drive list, the three
// command bars, the pause, and ESC at every level.
#include <gtest/gtest.h>

#include "disk_images.h"
#include "key_paths.h"
#include "run_kukaku.h"

namespace {
using key_path::BACK_TO_DRIVES;
using key_path::FIRST_DRIVE;
using key_path::FREE_BLOCKS;
using key_path::INITIALISE;
using key_path::RELEASE;
using key_path::STATE_BAR;
using key_path::TOGGLE_ACTIVE;
using key_path::VOLUME_BAR;
using key_path::WRITE_IPL;

const std::string END = u8"プログラムを終了します.";
const std::string STOPPED_AND_END = u8"処理を中止します.   プログラムを終了します.";
const std::string TOP_HELP = u8"ディスク領域管理のコマンドを←→キーで選択し,ENTERを押して下さい. [ESC]で終了.";
const std::string PAUSE = u8"*** 続けるにはどれかのキーを押して下さい. (ESCで終了)";

DiskStart pc98Start() { return pc98TwoPartitionStart(); }

DiskStart pcatStart() {
    DiskStart d;
    putMbrEntry(d, 0, 0x80, 0x06, 63, 20097);
    return d;
}

struct Disks {
    Scratch scratch;
    std::vector<std::string> args;
    void add(const char* daua, const DiskStart& start, const char* geometry = "40/8/17/512") {
        std::string path = scratch.file(std::string(daua) + ".img");
        unsigned c, h, s, len;
        std::sscanf(geometry, "%u/%u/%u/%u", &c, &h, &s, &len);
        writeImage(path, machine::ImageFormat::Raw, chs(c, h, s, len), start);
        args.insert(args.end(), {"--disk", std::string(daua) + "=" + path, "--geometry",
                                 std::string(daua) + "=" + geometry});
    }
};

// One PC-98 disk at 80h and the keys.
KukakuRun runOnPc98(const std::string& keys) {
    Disks disks;
    disks.add("80", pc98Start());
    return runKukaku(disks.args, keys);
}

// Columns of a UTF-8 row text do not match byte offsets; frames are found
// by their characters.
bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
bool endsWith(const std::string& s, const std::string& p) {
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}
}  // namespace

TEST(CommandLoopRun, EscAtTheDriveListEnds) {
    KukakuRun run = runOnPc98("ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    int header = run.findRow(u8"装置────[DA/UA]──総容量──");
    ASSERT_GE(header, 0) << run.screenText();
    EXPECT_TRUE(startsWith(run.rows[size_t(header)], u8"┌───────装置")) << run.rows[size_t(header)];
    EXPECT_TRUE(endsWith(run.rows[size_t(header)], u8"Len───┐"));
    EXPECT_TRUE(startsWith(run.rows[size_t(header + 1)], u8"│ *内蔵固定1台目 [80]"));
    EXPECT_TRUE(endsWith(run.rows[size_t(header + 1)], u8"│"));
    // After ESC the prompt has been replaced by the plain bottom line.
    EXPECT_TRUE(startsWith(run.rows[size_t(header + 2)], u8"└────"));
    EXPECT_TRUE(endsWith(run.rows[size_t(header + 2)], u8"┘"));
    for (int c = 0; c < 78; ++c) EXPECT_EQ(run.attr(c, header), 0xE1u) << c;
    EXPECT_EQ(run.attr(2, header + 1), 0xE1u);  // ESC paints the row back
    EXPECT_EQ(run.rows[size_t(header + 3)], END);
}

TEST(CommandLoopRun, ChosenDriveIsMarkedSummarisedAndOffersTheTopBar) {
    KukakuRun run = runOnPc98(FIRST_DRIVE + "ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    int selected = run.findRow(u8"選択中*内蔵固定1台目 [80]");
    ASSERT_GE(selected, 0) << run.screenText();
    for (int c = 0; c < 6; ++c) EXPECT_EQ(run.attr(c, selected), 0xE5u) << c;
    for (int c = 6; c < 80; ++c) EXPECT_EQ(run.attr(c, selected), 0xA5u) << c;
    // The summary: the partition list without choosing.
    EXPECT_NE(run.rows[size_t(selected + 1)].find(u8"パーティションのリスト"), std::string::npos);
    EXPECT_NE(run.rows[size_t(selected + 2)].find(u8"領域〔 0〕MS-DOS 6.20"), std::string::npos);
    EXPECT_NE(run.rows[size_t(selected + 3)].find(u8"領域〔 1〕DATA"), std::string::npos);
    EXPECT_TRUE(startsWith(run.rows[size_t(selected + 4)], u8"└──"));
    // The top bar under its help line, the arrows green, item 1 reverse.
    int help = run.findRow(TOP_HELP);
    ASSERT_EQ(help, selected + 5) << run.screenText();
    for (int c = 28; c < 32; ++c) EXPECT_EQ(run.attr(c, help), 0x81u) << c;
    EXPECT_EQ(run.attr(27, help), 0xE1u);
    EXPECT_EQ(run.rows[size_t(help + 1)], u8"  装置選択に戻る     領域確保     領域解放     領域状態変更     ボリウム管理");
    for (int c = 0; c < 80; ++c) EXPECT_NE(run.attr(c, help + 1), 0xA5u) << c;  // ESC: no choice mark
    EXPECT_EQ(run.rows[size_t(help + 2)], STOPPED_AND_END);
}

TEST(CommandLoopRun, EscAtEveryBarEnds) {
    const std::string keys[] = {FIRST_DRIVE + "ESC", STATE_BAR + "ESC", VOLUME_BAR + "ESC"};
    for (const std::string& k : keys) {
        KukakuRun run = runOnPc98(k);
        EXPECT_EQ(run.status, 0) << k;
        int last = int(run.rows.size()) - 1;
        while (last > 0 && run.rows[size_t(last)].empty()) --last;
        EXPECT_EQ(run.rows[size_t(last)], STOPPED_AND_END) << k << "\n" << run.screenText();
        EXPECT_EQ(run.findRow(PAUSE), -1) << k;
    }
}

TEST(CommandLoopRun, StateBarHasFiveEntriesOnPc98AndTwoOnPcat) {
    struct Case {
        const char* name;
        DiskStart start;
        bool pc98;
    } cases[] = {{"pc98", pc98Start(), true}, {"pcat", pcatStart(), false}};
    for (const Case& c : cases) {
        Disks disks;
        disks.add("80", c.start);
        KukakuRun run = runKukaku(disks.args, STATE_BAR + "ESC");
        EXPECT_EQ(run.status, 0) << c.name << run.screenText();
        int bar = run.findRow(u8"装置選択に戻る   アクティブ切替");
        ASSERT_GE(bar, 0) << c.name << run.screenText();
        bool five = run.rows[size_t(bar)].find(u8"ブート可切替   領域名変更   FSIDの直接変更") != std::string::npos;
        EXPECT_EQ(five, c.pc98) << c.name << ": " << run.rows[size_t(bar)];
        EXPECT_EQ(run.rows[size_t(bar + 1)], STOPPED_AND_END) << c.name;
    }
}

TEST(CommandLoopRun, ReservedVolumeEntryShowsTheBarAgainAndBackPauses) {
    // Volume bar: right twice from item 1 is "（将来予約）"; then, on the
    // bar shown again, right three times is "戻る"; ESC at the pause.
    KukakuRun run = runOnPc98(VOLUME_BAR + " RIGHT RIGHT ENTER  RIGHT RIGHT RIGHT ENTER  ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    int bar = run.findRow(u8"IPL･起動ﾒﾆｭｰ更新");
    ASSERT_GE(bar, 0) << run.screenText();
    // The hidden command echo (24h = 36) over the help line, the volume bar
    // below it with "戻る" chosen, then the pause, answered with ESC.
    EXPECT_NE(run.rows[size_t(bar - 1)].find(u8"選択されたコマンドは 24"), std::string::npos);
    for (int c = 0; c < 80; ++c) EXPECT_EQ(run.attr(c, bar - 1), 0x00u) << c;
    unsigned lastItem = 0;
    for (int c = 70; c < 80; ++c) lastItem |= run.attr(c, bar) == 0xA5u ? 1u : 0u;
    EXPECT_EQ(lastItem, 1u) << "\"戻る\" is marked";
    EXPECT_EQ(run.rows[size_t(bar + 1)], END);  // the pause line gave way to the end line
    EXPECT_EQ(run.findRow(PAUSE), -1);
}

TEST(CommandLoopRun, InitialiseVolumeWarningBlinksRed) {
    // ESC at the form bar, then at the pause.
    KukakuRun run = runOnPc98(INITIALISE + "ESC ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    int warning = run.findRow(u8"ボリウム全体初期化では, 以前のデータがすべてなくなります.");
    ASSERT_GE(warning, 0) << run.screenText();
    for (int c = 0; c < 80; ++c) EXPECT_EQ(run.attr(c, warning), 0x43u) << c;
}

TEST(CommandLoopRun, RefusedCommandsOfferTheBarsAgain) {
    struct Case {
        const char* name;
        DiskStart start;
        std::string keys;
        std::vector<std::string> lines;  // in this order, each on its own row
    } cases[] = {
        {"toggle active on an unformatted drive", DiskStart(), TOGGLE_ACTIVE + "ESC",
         {u8"このディスクドライブは未フォーマット状態です.", u8"処理を中止します.", TOP_HELP}},
        // Allocation offers the bars again at once, with no stop line.
        {"allocate on an unformatted drive", DiskStart(), FREE_BLOCKS + "ESC",
         {u8"このディスクドライブは未フォーマット状態です.",
          u8"ディスク管理→ﾌｫｰﾏｯﾄ形式初期化 でﾌｫｰﾏｯﾄ形式を確定させてからにしてください.", TOP_HELP}},
        {"IPL on an unformatted drive", DiskStart(), WRITE_IPL + "ESC",
         {u8"未フォーマットのときはこの機能は使用できません.", TOP_HELP}},
        {"release on an unformatted drive", DiskStart(), RELEASE + "ESC",
         {u8"このディスクドライブは未フォーマット状態です.", u8"処理を中止します.", TOP_HELP}},
    };
    for (const Case& c : cases) {
        Disks disks;
        disks.add("80", c.start);
        KukakuRun run = runKukaku(disks.args, c.keys);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.screenText();
        int at = -1;  // the last time it was shown: the summary may say it too
        for (int r = 0; r < int(run.rows.size()); ++r)
            if (run.rows[size_t(r)].find(c.lines[0]) != std::string::npos) at = r;
        ASSERT_GE(at, 0) << c.name << "\n" << run.screenText();
        EXPECT_EQ(run.attr(0, at), 0xC1u) << c.name;  // a yellow one-line message
        for (size_t i = 1; i < c.lines.size(); ++i)
            EXPECT_EQ(run.rows[size_t(at) + i].rfind(c.lines[i], 0), 0u) << c.name << " line " << i;
        EXPECT_EQ(run.findRow(PAUSE), -1) << c.name;  // still with the same drive
    }
}

TEST(CommandLoopRun, PauseLeadsBackToTheDriveListAndTheDriveIsReadAgain) {
    Disks disks;
    disks.add("80", pc98Start());
    disks.add("A3", pcatStart(), "20/16/63/512");
    // Back to the drive list twice through "装置選択に戻る", the same drive
    // each time, then ESC at the list.
    KukakuRun run = runKukaku(disks.args, BACK_TO_DRIVES + "SPACE  " + BACK_TO_DRIVES + "SPACE  ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    EXPECT_EQ(run.rows[0].find(u8" PC-9821/9801 ディスク領域管理ツール［KUKAKU］"), 0u);
    EXPECT_EQ(run.attr(0, 0), 0xE5u);
    EXPECT_EQ(run.rows[1], u8"  領域の確保／解放／状態変更／初期化などを行いたいﾃﾞｨｽｸﾄﾞﾗｲﾌﾞを選択して下さい.");
    EXPECT_TRUE(startsWith(run.rows[2], u8"┌───────装置")) << run.screenText();
    EXPECT_NE(run.rows[4].find(u8" SCSI固定 ID=３[A3]"), std::string::npos);
    EXPECT_EQ(run.rows[6], END);
    // Each choice read the drive's first sectors again, right after the
    // ENTER that chose it.
    std::vector<std::string> reads;
    for (size_t i = 1; i < run.trace.size(); ++i)
        if (run.trace[i] == "disk read daua=80 sector=2 bytes=7680 status=00") {
            reads.push_back(run.trace[i]);
            EXPECT_EQ(run.trace[i - 3], "key scan=1C char=0D") << i;
            EXPECT_EQ(run.trace[i - 2], "disk read daua=80 sector=0 bytes=512 status=00") << i;
            EXPECT_EQ(run.trace[i - 1], "disk read daua=80 sector=1 bytes=512 status=00") << i;
        }
    EXPECT_EQ(reads.size(), 2u);
    EXPECT_TRUE(run.traceLines("disk write").empty());
}
