// The partition state commands and release, run headless on image files:
// what the screen shows after each, the bytes on the disk, and the list a
// second run reads back.
#include <gtest/gtest.h>

#include <algorithm>

#include "disk_images.h"
#include "key_paths.h"
#include "run_kukaku.h"
#include "host_tools.h"

namespace {
const std::string TOP_HELP = u8"ディスク領域管理のコマンドを←→キーで選択し,ENTERを押して下さい. [ESC]で終了.";
const std::string WRITTEN = u8"ディスクドライブに変更を書き込みました.";
const std::string STOPPED = u8"処理を中止します.";
const std::string PC98_HEADER = u8"┌───パーティションのリスト";
const std::string PCAT_HEADER = u8"┌───パーティション────容量";

using key_path::CHANGE_FSID;
using key_path::CHANGE_SIGNATURE;
using key_path::FIRST_DRIVE;
using key_path::RELEASE;
using key_path::RENAME;
using key_path::TOGGLE_ACTIVE;
using key_path::TOGGLE_BOOTABLE;

const size_t TABLE = 512;  // sector 1 of a 512-byte-sector disk
const size_t MBR_ENTRIES = 0x1BE;

// Three partitions on each form (disk_images.h): PC-98 40x8x17 with the
// first and last active and bootable; PC/AT 20x16x63 with an active FAT16,
// Linux and an extended one.
DiskStart pc98Three() { return pc98ThreePartitionStart(); }
DiskStart pcatThree() { return pcatThreePartitionStart(); }

// One image at 80h that lives across several runs.
struct Image : Scratch {
    std::string path = file("80.img");
    std::string geometry;
    Image(const DiskStart& start, const std::string& g = "40/8/17/512") : geometry(g) {
        unsigned c, h, s, len;
        std::sscanf(g.c_str(), "%u/%u/%u/%u", &c, &h, &s, &len);
        writeImage(path, machine::ImageFormat::Raw, chs(c, h, s, len), start);
    }
    KukakuRun run(const std::string& keys) const {
        return runKukaku({"--disk", "80=" + path, "--geometry", "80=" + geometry}, keys);
    }
    std::vector<uint8_t> bytes(size_t offset, size_t count) const {
        return readFileRange(path, offset, count);
    }
    std::vector<uint8_t> all() const { return readFileBytes(path); }
};

// The rows of the last list on the screen: its header and then one row
// per partition.
std::vector<std::string> lastList(const KukakuRun& run, const std::string& header, int* at = nullptr) {
    int h = -1;
    for (int r = 0; r < int(run.rows.size()); ++r)
        if (run.rows[size_t(r)].rfind(header, 0) == 0) h = r;
    if (at) *at = h;
    std::vector<std::string> out;
    if (h < 0) return out;
    for (size_t r = size_t(h) + 1; r < run.rows.size() && run.rows[r].rfind(u8"│", 0) == 0; ++r)
        out.push_back(run.rows[r]);
    return out;
}

bool has(const std::string& row, const std::string& part) { return row.find(part) != std::string::npos; }

std::vector<std::string> diskWrites(const KukakuRun& run) { return run.traceLines("disk write"); }
}  // namespace

TEST(StateCommandsRun, Pc98ActiveSwitchesFlagAndSidAndSeveralCanBeActive) {
    Image img(pc98Three());
    std::vector<uint8_t> before = img.bytes(TABLE, 96);

    // Partition 1 (21h) becomes active beside 0 and 2; ESC at the pause.
    KukakuRun run = img.run(TOGGLE_ACTIVE + "DOWN ENTER ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    int header = -1;
    std::vector<std::string> list = lastList(run, PC98_HEADER, &header);
    ASSERT_EQ(list.size(), 3u) << run.screenText();
    for (const std::string& row : list) EXPECT_TRUE(has(row, "[A]")) << row;
    EXPECT_TRUE(has(list[1], "ID=A1")) << list[1];
    // Drawn in place: the state bar stays right above the header, the
    // write line right below the list.
    EXPECT_TRUE(has(run.rows[size_t(header - 1)], u8"アクティブ切替")) << run.screenText();
    EXPECT_EQ(run.rows[size_t(header + 5)].rfind(WRITTEN, 0), 0u) << run.screenText();
    EXPECT_EQ(diskWrites(run), std::vector<std::string>{"disk write daua=80 sector=1 bytes=512 status=00"});
    std::vector<uint8_t> after = img.bytes(TABLE, 96);
    std::vector<uint8_t> want = before;
    want[32 + 1] = 0xA1;
    EXPECT_EQ(after, want);

    // Partition 0 (A1h) off again: 21h, "[ ]"; the others stay active.
    run = img.run(TOGGLE_ACTIVE + "ENTER ESC");
    want[1] = 0x21;
    EXPECT_EQ(img.bytes(TABLE, 96), want);

    // What a new selection reads back is what was shown.
    run = img.run(FIRST_DRIVE + "ESC");
    list = lastList(run, PC98_HEADER);
    ASSERT_EQ(list.size(), 3u) << run.screenText();
    EXPECT_TRUE(has(list[0], "[ ][B] ID=21")) << list[0];
    EXPECT_TRUE(has(list[1], "[A][ ] ID=A1")) << list[1];
    EXPECT_TRUE(has(list[2], "[A][B] ID=A1")) << list[2];
}

TEST(StateCommandsRun, PcatActiveLeavesOnePartitionActiveAndNoneForTheExtended) {
    Image img(pcatThree(), "20/16/63/512");
    struct Step {
        const char* keys;        // list keys after the command
        uint8_t boot[3];         // boot indicators on the disk afterwards
        const char* marks[3];
    } steps[] = {
        {"DOWN ENTER", {0x00, 0x80, 0x00}, {"[ ]", "[A]", "[X]"}},
        {"DOWN ENTER", {0x00, 0x00, 0x00}, {"[ ]", "[ ]", "[X]"}},  // the active one off
        {"ENTER", {0x80, 0x00, 0x00}, {"[A]", "[ ]", "[X]"}},
        {"DOWN DOWN ENTER", {0x00, 0x00, 0x00}, {"[ ]", "[ ]", "[X]"}},  // extended: none
    };
    for (const Step& s : steps) {
        KukakuRun run = img.run(TOGGLE_ACTIVE + s.keys + " ESC");
        EXPECT_EQ(run.status, 0) << s.keys << run.screenText();
        std::vector<std::string> list = lastList(run, PCAT_HEADER);
        ASSERT_EQ(list.size(), 3u) << run.screenText();
        std::vector<uint8_t> mbr = img.bytes(0, 512);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(mbr[MBR_ENTRIES + 16 * size_t(i)], s.boot[i]) << s.keys << " entry " << i;
            EXPECT_TRUE(has(list[size_t(i)], s.marks[i])) << list[size_t(i)];
        }
        EXPECT_EQ(mbr[MBR_ENTRIES + 32 + 4], 0x05);  // the extended entry's type kept
        EXPECT_EQ(mbr[0x1FE], 0x55);
    }
    // Boot code untouched by the writes.
    std::vector<uint8_t> code = img.bytes(0, 440);
    DiskStart start = pcatThree();
    EXPECT_TRUE(std::equal(code.begin(), code.end(), start.begin()));
}

TEST(StateCommandsRun, Pc98BootableNameAndFsidChangeOnlyTheirBytes) {
    struct Case {
        const char* name;
        std::string keys;
        size_t offset;  // in the table sector
        std::vector<uint8_t> bytes;
        const char* row1;  // what the redrawn line of partition 1 shows
        const char* reread1;  // and a second run's
    } cases[] = {
        {"bootable on", TOGGLE_BOOTABLE + "DOWN ENTER ESC", 32, {0xA0}, "[ ][B] ID=21", "[ ][B] ID=21"},
        {"rename", RENAME + "DOWN ENTER \"NEWNAME\" ENTER ESC", 48,
         {'N', 'E', 'W', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
         u8"領域〔 1〕NEWNAME ", u8"領域〔 1〕NEWNAME "},
        {"empty name", RENAME + "DOWN ENTER ENTER ESC", 48,
         {'M', 'S', '-', 'D', 'O', 'S', ' ', '6', '.', '2', '0', ' ', ' ', ' ', ' ', ' '},
         u8"領域〔 1〕MS-DOS 6.20 ", u8"領域〔 1〕MS-DOS 6.20 "},
        // Only the byte is kept; an active sid, the flags unchanged.
        {"FSID 123", CHANGE_FSID + "DOWN ENTER \"123\" ENTER ESC", 33, {0x23}, "[ ][ ] ID=23", "[ ][ ] ID=23"},
        {"FSID A1 on an inactive one", CHANGE_FSID + "DOWN ENTER \"a1\" ENTER ESC", 33, {0xA1},
         "[ ][ ] ID=A1", "[A][ ] ID=A1"},
    };
    for (const Case& c : cases) {
        Image img(pc98Three());
        std::vector<uint8_t> want = img.bytes(0, 9216);
        std::copy(c.bytes.begin(), c.bytes.end(), want.begin() + long(TABLE + c.offset));
        KukakuRun run = img.run(c.keys);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.screenText();
        int header = -1;
        std::vector<std::string> list = lastList(run, PC98_HEADER, &header);
        ASSERT_EQ(list.size(), 3u) << c.name << "\n" << run.screenText();
        EXPECT_TRUE(has(list[1], c.row1)) << c.name << ": " << list[1];
        // Drawn over the old list: the bar, or the FSID question, above it.
        EXPECT_TRUE(has(run.rows[size_t(header - 1)], u8"FSIDの直接変更")) << c.name << "\n" << run.screenText();
        EXPECT_EQ(img.bytes(0, 9216), want) << c.name;
        EXPECT_EQ(diskWrites(run).size(), 1u) << c.name;

        KukakuRun again = img.run(FIRST_DRIVE + "ESC");
        list = lastList(again, PC98_HEADER);
        ASSERT_EQ(list.size(), 3u) << c.name;
        EXPECT_TRUE(has(list[1], c.reread1)) << c.name << ": " << list[1];
    }
}

TEST(StateCommandsRun, FsidQuestionStandsAboveTheListAndTheMessageKeepsTheTypedValue) {
    Image img(pc98Three());
    KukakuRun run = img.run(CHANGE_FSID + "ENTER \"123\" ENTER ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    int header = -1;
    std::vector<std::string> list = lastList(run, PC98_HEADER, &header);
    ASSERT_EQ(list.size(), 3u) << run.screenText();
    EXPECT_EQ(run.rows[size_t(header - 1)].rfind(u8"新しいFile system IDを16進数二桁で入力してください ==>123", 0), 0u)
        << run.screenText();
    EXPECT_TRUE(has(list[0], "[A][B] ID=23")) << list[0];  // "[A]" from the flags
    const std::string& after = run.rows[size_t(header + 5)];
    EXPECT_EQ(after.rfind(WRITTEN, 0), 0u) << run.screenText();
    EXPECT_TRUE(has(after, u8"FSIDを123に変更")) << after;
    EXPECT_EQ(img.bytes(TABLE + 1, 1), std::vector<uint8_t>{0x23});
}

TEST(StateCommandsRun, SignatureIsSetKeptAndDeletedInBothForms) {
    struct Form {
        const char* name;
        DiskStart start;
        const char* geometry;
        size_t at;       // where the value is on the disk
        size_t tail;     // the PC-98 mark word, or 0
    } forms[] = {{"pc98", pc98Three(), "40/8/17/512", 16 * 512, 16 * 512 + 508},
                 {"pcat", pcatThree(), "20/16/63/512", 0x1B8, 0}};
    struct Step {
        const char* answer;
        std::vector<uint8_t> value, tail;
        const char* listed;
    } steps[] = {
        {"12345678", {0x78, 0x56, 0x34, 0x12}, {0, 0, 0x55, 0xAA}, "12345678"},
        {"ffffffff", {0x78, 0x56, 0x34, 0x12}, {0, 0, 0x55, 0xAA}, "12345678"},  // kept
        {"0", {0, 0, 0, 0}, {0, 0, 0, 0}, "---"},
    };
    for (const Form& f : forms) {
        Image img(f.start, f.geometry);
        for (const Step& s : steps) {
            KukakuRun run = img.run(CHANGE_SIGNATURE + "\"" + s.answer + "\" ENTER ESC");
            EXPECT_EQ(run.status, 0) << f.name << " " << s.answer << "\n" << run.screenText();
            EXPECT_EQ(img.bytes(f.at, 4), s.value) << f.name << " " << s.answer;
            if (f.tail) {
                EXPECT_EQ(img.bytes(f.tail, 4), s.tail) << f.name << " " << s.answer;
            }
            // Written every time, also when the value was kept.
            std::string sector = f.tail ? "sector=16 " : "sector=0 ";
            int writes = 0;
            for (const std::string& w : diskWrites(run)) writes += has(w, sector) ? 1 : 0;
            EXPECT_EQ(writes, 1) << f.name << " " << s.answer;
            // The drive list, rebuilt, names it.
            KukakuRun again = img.run("ESC");
            int line = again.findRow(u8"内蔵固定1台目 [80]");
            ASSERT_GE(line, 0) << again.screenText();
            EXPECT_TRUE(has(again.rows[size_t(line)], s.listed)) << f.name << " " << again.rows[size_t(line)];
        }
    }
}

TEST(StateCommandsRun, SignatureIsRefusedOnA256ByteSectorDisk) {
    DiskStart d;
    putPc98Ipl(d);
    putPc98Entry(d, 256, 0, 0xA0, 0xA1, 1, 20, "MS-DOS 6.20");
    Image img(d, "40/8/33/256");
    std::vector<uint8_t> before = img.all();
    KukakuRun run = img.run(CHANGE_SIGNATURE + "ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    int line = run.findRow(u8"セクタ長が512バイトでないディスクには署名は定義されません.");
    ASSERT_GE(line, 0) << run.screenText();
    EXPECT_EQ(run.rows[size_t(line + 1)].rfind(STOPPED, 0), 0u);
    EXPECT_EQ(run.rows[size_t(line + 2)], TOP_HELP);  // still with the drive
    EXPECT_FALSE(run.traceLines("beeper on").empty());  // the chime
    EXPECT_TRUE(diskWrites(run).empty());
    EXPECT_EQ(img.all(), before);
}

TEST(StateCommandsRun, DriveWithoutPartitionsGetsTheLineInEachCommandsColour) {
    DiskStart d;
    putPc98Ipl(d);
    // Text cells are written after a paint that comes first, so only the
    // cells past the text keep its colour.
    struct Case {
        const char* name;
        std::string keys;
        unsigned first, past;  // attribute of column 0 and of column 76
    } cases[] = {
        {"active", TOGGLE_ACTIVE, 0xE1, 0x81}, {"bootable", TOGGLE_BOOTABLE, 0x81, 0x81},
        {"rename", RENAME, 0xC1, 0xC1}, {"FSID", CHANGE_FSID, 0xC1, 0xC1},
        {"release", RELEASE, 0x61, 0x61},
    };
    for (const Case& c : cases) {
        Image img(d);
        KukakuRun run = img.run(c.keys + "ESC");
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.screenText();
        int line = run.findRow(u8"選択中の *内蔵固定1台目 [80]   には領域がありません. " + STOPPED);
        ASSERT_GE(line, 0) << c.name << "\n" << run.screenText();
        EXPECT_EQ(run.attr(0, line), c.first) << c.name;
        EXPECT_EQ(run.attr(76, line), c.past) << c.name;
        EXPECT_EQ(run.attr(79, line), 0xE1u) << c.name;  // 79 cells only
        EXPECT_EQ(run.rows[size_t(line + 1)], TOP_HELP) << c.name;
        EXPECT_TRUE(diskWrites(run).empty()) << c.name;
    }
}

TEST(StateCommandsRun, ReleasingTheFirstOfThreeMovesTheOthersUp) {
    Image img(pc98Three());
    std::vector<uint8_t> before = img.bytes(0, 9216);
    KukakuRun run = img.run(RELEASE + "ENTER y ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    int question = run.findRow(u8"*内蔵固定1台目 [80] に変更結果を書き込みます. よろしいですか？(y/n)はい");
    ASSERT_GE(question, 0) << run.screenText();
    // The shortened list below the old one, then the question.
    int header = -1;
    std::vector<std::string> list = lastList(run, PC98_HEADER, &header);
    ASSERT_EQ(list.size(), 2u) << run.screenText();
    EXPECT_EQ(question, header + 4);
    EXPECT_TRUE(has(list[0], u8"領域〔 0〕DATA  ")) << list[0];
    EXPECT_TRUE(has(list[1], u8"領域〔 1〕LAST  ")) << list[1];
    EXPECT_EQ(run.rows[size_t(question + 1)].rfind(WRITTEN, 0), 0u) << run.screenText();
    EXPECT_EQ(run.rows[size_t(question + 2)], TOP_HELP);  // bars again for the drive

    std::vector<uint8_t> want = before;
    std::copy(before.begin() + long(TABLE + 32), before.begin() + long(TABLE + 96),
              want.begin() + long(TABLE));
    std::fill(want.begin() + long(TABLE + 64), want.begin() + long(TABLE + 96), 0);
    want[506] = want[507] = 0;  // the IPL word
    EXPECT_EQ(img.bytes(0, 9216), want);

    KukakuRun again = img.run(FIRST_DRIVE + "ESC");
    list = lastList(again, PC98_HEADER);
    ASSERT_EQ(list.size(), 2u) << again.screenText();
    EXPECT_TRUE(has(list[0], u8"領域〔 0〕DATA               0005D8~  000B28       0MB [ ][ ] ID=21")) << list[0];
    EXPECT_TRUE(has(list[1], u8"領域〔 1〕LAST               000B28~  001540       1MB [A][B] ID=A1")) << list[1];
}

TEST(StateCommandsRun, ReleasingTheOnlyPartitionShowsNoListAndStillClearsTheIplWord) {
    DiskStart d;
    putPc98Ipl(d);
    putLe16(d, 506, 0xBEEF);
    putPc98Entry(d, 512, 0, 0xA0, 0xA1, 1, 39, "ONLY");
    Image img(d);
    KukakuRun run = img.run(RELEASE + "ENTER y ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    int question = run.findRow(u8"に変更結果を書き込みます.");
    ASSERT_GE(question, 0) << run.screenText();
    // Right below the list the partition was chosen from.
    EXPECT_EQ(run.rows[size_t(question - 1)].rfind(u8"└", 0), 0u) << run.screenText();
    EXPECT_TRUE(has(run.rows[size_t(question - 2)], u8"領域〔 0〕ONLY"));
    EXPECT_EQ(img.bytes(TABLE, 32), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(img.bytes(506, 2), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(img.bytes(0, 8), (std::vector<uint8_t>{0xEB, 0x0A, 0x90, 0x90, 'I', 'P', 'L', '1'}));

    KukakuRun again = img.run(FIRST_DRIVE + "ESC");
    EXPECT_GE(again.findRow(u8"このディスクドライブには領域（パーティション）はひとつもありません."), 0)
        << again.screenText();
}

TEST(StateCommandsRun, NoAtTheQuestionOrEscInTheListWritesNothing) {
    struct Case {
        const char* name;
        DiskStart start;
        const char* geometry;
        std::string keys;
    } cases[] = {
        {"pc98 no", pc98Three(), "40/8/17/512", RELEASE + "DOWN ENTER n ESC"},
        {"pc98 ESC at the question", pc98Three(), "40/8/17/512", RELEASE + "ENTER ESC ESC"},
        {"pc98 ESC in the list", pc98Three(), "40/8/17/512", RELEASE + "ESC ESC"},
        {"pcat no", pcatThree(), "20/16/63/512", RELEASE + "ENTER n ESC"},
        {"active ESC in the list", pc98Three(), "40/8/17/512", TOGGLE_ACTIVE + "ESC ESC"},
        {"FSID ESC in the list", pc98Three(), "40/8/17/512", CHANGE_FSID + "ESC ESC"},
    };
    for (const Case& c : cases) {
        Image img(c.start, c.geometry);
        std::vector<uint8_t> before = img.all();
        KukakuRun run = img.run(c.keys);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.screenText();
        EXPECT_GE(run.findRow(STOPPED), 0) << c.name << "\n" << run.screenText();
        EXPECT_EQ(run.findRow(WRITTEN), -1) << c.name;
        EXPECT_TRUE(diskWrites(run).empty()) << c.name;
        EXPECT_TRUE(img.all() == before) << c.name;
    }
}

TEST(StateCommandsRun, ReleaseWritesADamagedEntryBackAsRead) {
    DiskStart d;
    putPc98Ipl(d);
    putPc98Entry(d, 512, 0, 0xA0, 0xA1, 1, 10, "FIRST");
    // End cylinder below the IPL cylinder, odd bytes in the kept fields.
    putPc98Entry(d, 512, 1, 0x20, 0x21, 30, 25, "BROKEN");
    putBytes(d, TABLE + 32 + 2, {0x11, 0x22, 0x33, 0x44});
    putBytes(d, TABLE + 32 + 12, {0x05, 0x06});
    putPc98Entry(d, 512, 2, 0x20, 0x21, 11, 20, "SECOND");
    Image img(d);
    std::vector<uint8_t> broken = img.bytes(TABLE + 32, 32);
    std::vector<uint8_t> second = img.bytes(TABLE + 64, 32);
    KukakuRun run = img.run(RELEASE + "ENTER y ESC");  // FIRST, the lowest start
    EXPECT_EQ(run.status, 0) << run.screenText();
    // Sorted by start: SECOND, then the damaged entry.
    EXPECT_EQ(img.bytes(TABLE, 32), second);
    EXPECT_EQ(img.bytes(TABLE + 32, 32), broken);
    EXPECT_EQ(img.bytes(TABLE + 64, 32), std::vector<uint8_t>(32, 0));
}

// Entries no command touched go back as they were read, in their own slots,
// whatever bytes other tools put in them.
TEST(StateCommandsRun, PcatActiveSwitchKeepsTheOtherEntriesAndTheirSlots) {
    DiskStart d = pcatThree();
    std::fill(d.begin() + long(MBR_ENTRIES), d.begin() + long(MBR_ENTRIES + 64), 0);
    putMbrEntry(d, 0, 0x00, 0x06, 63, 4033);
    // Slot 2: boot byte 01h, addresses another tool worked out, a FAT32 ID
    // the writer would turn into its CHS form.
    putMbrEntry(d, 2, 0x01, 0x0C, 4096, 4032);
    putBytes(d, MBR_ENTRIES + 32 + 1, {0x11, 0x22, 0x33});
    putBytes(d, MBR_ENTRIES + 32 + 5, {0x44, 0x55, 0x66});
    // Slot 3: an extended entry marked 80h.
    putMbrEntry(d, 3, 0x80, 0x05, 8192, 8000);
    Image img(d, "20/16/63/512");
    std::vector<uint8_t> before = img.bytes(MBR_ENTRIES, 64);

    KukakuRun run = img.run(TOGGLE_ACTIVE + "ENTER ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    std::vector<std::string> list = lastList(run, PCAT_HEADER);
    ASSERT_EQ(list.size(), 3u) << run.screenText();
    EXPECT_TRUE(has(list[0], "[A]")) << list[0];
    std::vector<uint8_t> after = img.bytes(MBR_ENTRIES, 64);
    // The switched entry: its boot byte, nothing else.
    std::vector<uint8_t> switched(before.begin(), before.begin() + 16);
    switched[0] = 0x80;
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 16), switched);
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 16, after.end()),
              std::vector<uint8_t>(before.begin() + 16, before.end()));

    ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
    int status;
    std::string dump = tool("sfdisk --dump '" + img.path + "'", status);
    EXPECT_EQ(status, 0) << dump;
    EXPECT_NE(dump.find("80.img1 : start=          63, size=        4033, type=6, bootable"),
              std::string::npos) << dump;
    EXPECT_NE(dump.find("80.img3 : start=        4096, size=        4032, type=c"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("80.img4 : start=        8192, size=        8000, type=5"), std::string::npos)
        << dump;
}

TEST(StateCommandsRun, Pc98RenameKeepsEveryOtherEntryByteForByte) {
    DiskStart d;
    putPc98Ipl(d);
    // Out of start order, with a gap, as other tools leave tables: entry 0
    // carries an end sector and head, entry 3 a start cylinder that is not
    // its IPL cylinder.
    putPc98Entry(d, 512, 0, 0xA0, 0xA1, 21, 39, "LAST");
    putBytes(d, TABLE + 12, {0x10, 0x07});
    putPc98Entry(d, 512, 1, 0x20, 0x21, 11, 20, "MIDDLE");
    putPc98Entry(d, 512, 3, 0xA0, 0xA1, 1, 10, "FIRST");
    putLe16(d, TABLE + 96 + 10, 2);
    putBytes(d, TABLE + 96 + 12, {0x05, 0x03});
    Image img(d);
    std::vector<uint8_t> want = img.bytes(TABLE, 512);

    KukakuRun run = img.run(RENAME + "DOWN ENTER \"RENAMED\" ENTER ESC");  // MIDDLE, second by start
    EXPECT_EQ(run.status, 0) << run.screenText();
    std::vector<std::string> list = lastList(run, PC98_HEADER);
    ASSERT_EQ(list.size(), 3u) << run.screenText();
    EXPECT_TRUE(has(list[1], "RENAMED")) << list[1];
    std::string name = "RENAMED         ";
    std::copy(name.begin(), name.end(), want.begin() + 32 + 16);
    EXPECT_EQ(img.bytes(TABLE, 512), want);
}

TEST(StateCommandsRun, ReleaseKeepsTheOtherEntriesBytes) {
    {
        // PC/AT: the others move up in start order too, with their bytes.
        DiskStart d = pcatThree();
        putBytes(d, MBR_ENTRIES + 32 + 1, {0x01, 0x02, 0x03});  // the extended entry's own address
        Image img(d, "20/16/63/512");
        std::vector<uint8_t> before = img.bytes(MBR_ENTRIES, 64);
        KukakuRun run = img.run(RELEASE + "DOWN ENTER y ESC");
        EXPECT_EQ(run.status, 0) << run.screenText();
        std::vector<uint8_t> want(64, 0);
        std::copy(before.begin(), before.begin() + 16, want.begin());
        std::copy(before.begin() + 32, before.begin() + 48, want.begin() + 16);
        EXPECT_EQ(img.bytes(MBR_ENTRIES, 64), want);
    }
    {
        // PC-98: the others move up in start order, each with its own bytes.
        DiskStart d = pc98Three();
        putBytes(d, TABLE + 12, {0x10, 0x07});
        putLe16(d, TABLE + 64 + 10, 22);
        putBytes(d, TABLE + 64 + 12, {0x0F, 0x01});
        Image img(d);
        std::vector<uint8_t> first = img.bytes(TABLE, 32), last = img.bytes(TABLE + 64, 32);
        KukakuRun run = img.run(RELEASE + "DOWN ENTER y ESC");
        EXPECT_EQ(run.status, 0) << run.screenText();
        EXPECT_EQ(img.bytes(TABLE, 32), first);
        EXPECT_EQ(img.bytes(TABLE + 32, 32), last);
        EXPECT_EQ(img.bytes(TABLE + 64, 32), std::vector<uint8_t>(32, 0));
    }
}
