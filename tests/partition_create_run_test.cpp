// Creating partitions with the real program, headless, on disk images: the
// sizes worked out from the answers, the file-system choices, what lands on
// the disk (held against parted, sfdisk, fsck.fat and mtools), the paths
// that leave the disk untouched, injected write failures, and a PC/AT disk
// set up by KUKAKU alone booted in QEMU into its new partition.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "disk_images.h"
#include "host_tools.h"
#include "key_paths.h"
#include "kukaku/ops/pcat_partition_boot.h"
#include "qemu_boot.h"

namespace {
using Bytes = std::vector<uint8_t>;

const std::string FORMATTED = u8"FAT16で領域をフォーマットしました.";
const std::string FORMAT_NOTE =
    u8"MS-DOS 3.3のFORMAT /Hとの互換性が必要な場合はRUDOZUR /Hで再ﾌｫｰﾏｯﾄしてください.";
const std::string SIZE_PROMPT = u8"確保したい容量（単位MiB）を入力してください==>";
const std::string FAT_BAR_HELP = u8"ファイルシステム(FAT)形式を←→キーで選択後";
const std::string GENERAL_ERROR = u8"この操作の処理中になんらかのエラーがありました.";
const std::string ONLY_ALLOCATED = u8"ここでは領域確保されただけであり, 未フォーマット状態です.";
const std::string NOT_CLEARED = u8"領域の先頭を消去できませんでした. 領域確保を中止します.";
using key_path::ALLOCATE;
using key_path::atBars;
using key_path::FIRST_DRIVE;
using key_path::FREE_BLOCKS;
using key_path::TOGGLE_ACTIVE;
using key_path::WRITE_IPL;

struct Session : Scratch {
    std::string image = file("disk.img");
    std::string geometry;
    KukakuRun run;
    explicit Session(const std::string& g, const DiskStart& start) : geometry(g) {
        unsigned c, h, s, len;
        std::sscanf(g.c_str(), "%u/%u/%u/%u", &c, &h, &s, &len);
        writeImage(image, machine::ImageFormat::Raw, chs(c, h, s, len), start);
    }
    const KukakuRun& go(const std::string& keys, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--disk", "80=" + image, "--geometry", "80=" + geometry};
        args.insert(args.end(), extra.begin(), extra.end());
        run = runKukaku(args, keys);
        return run;
    }
    std::vector<uint8_t> bytes(uint64_t offset, size_t count) { return readFileRange(image, offset, count); }
    int rows(const std::string& needle) const {
        int n = 0;
        for (const std::string& r : run.rows) n += r.find(needle) != std::string::npos;
        return n;
    }
    // The last row holding the needle.
    std::string lastRow(const std::string& needle) const {
        std::string found;
        for (const std::string& r : run.rows)
            if (r.find(needle) != std::string::npos) found = r;
        return found;
    }
};

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// The FAT16 volume at the byte offset passes fsck.fat and takes a file
// through mtools and back.
void expectSoundFat16(Session& s, uint64_t offset, uint64_t bytes) {
    std::string part = s.dir + "/part.img";
    std::string cut = "dd if='" + s.image + "' of='" + part + "' bs=512 skip=" + std::to_string(offset / 512) +
                      " count=" + std::to_string(bytes / 512) + " status=none";
    int status;
    tool(cut, status);
    ASSERT_EQ(status, 0);
    std::string fsck = tool("sh -c \"fsck.fat -n '" + part + "' 2>&1\"", status);
    EXPECT_EQ(status, 0) << fsck;
    std::string at = "'" + s.image + "@@" + std::to_string(offset) + "'";
    tool("sh -c \"echo kukaku > '" + s.dir + "/in.txt'\"", status);
    tool("mcopy -i " + at + " '" + s.dir + "/in.txt' ::IN.TXT", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(tool("mtype -i " + at + " ::IN.TXT", status), "kukaku\n");
    EXPECT_NE(tool("minfo -i " + at, status).find("disk type=\"FAT16   \""), std::string::npos);
}
}  // namespace

TEST(CreateRun, SizesFromTheAnswers) {
    struct Case {
        const char* name;
        const char* geometry;
        bool pc98;
        std::vector<std::string> extra;  // options and command tail
        std::string keys;                // after ALLOCATE
        std::vector<std::string> lines;  // shown, UTF-8
        uint32_t start, count;           // sectors
        uint16_t lastCylinder;           // PC-98: the entry's; each starts at cylinder 1
        uint8_t id;
        int sizePrompts;
    } cases[] = {
        {"PC/AT, 100 MiB", "15625/8/8/512", false, {}, "\"100\" ENTER y",
         {FORMATTED, FORMAT_NOTE}, 2048, 204800, 0, 0x0E, 1},
        {"PC/AT, the whole block", "15625/8/8/512", false, {}, "ENTER y",
         {u8"可能最大容量 487 MBです.", FORMATTED}, 2048, 997376, 0, 0x0E, 1},
        // The answer is cut to 8 digits; still far beyond the block.
        {"PC/AT, a huge answer", "15625/8/8/512", false, {}, "\"4000000000\" ENTER y",
         {u8"指定の容量は大きするので修正されます. 確保容量は少なくとも 487 MiBです."}, 2048, 997376, 0,
         0x0E, 1},
        // 151 cylinders of 136 sectors: 1-151.
        {"8x17, 10 MiB: FAT12 raw", "615/8/17/512", true, {}, "\"10\" ENTER ENTER y",
         {u8"FAT12(RAW)で確保しました.", u8"この領域は RUDOZURでのフォーマットが必要です.",
          u8"ここでは領域確保されただけであり, 未フォーマット状態です."},
         136, 20536, 151, 0x81, 1},
        {"8x17, 11 MiB: FAT16", "615/8/17/512", true, {}, "\"11\" ENTER ENTER y", {FORMATTED, FORMAT_NOTE},
         136, 166 * 136, 166, 0xA1, 1},
        {"255x63: a cylinder is 7 MiB", "100/255/63/512", true, {},
         "\"1\" ENTER \"2\" ENTER \"3\" ENTER \"4\" ENTER \"5\" ENTER \"6\" ENTER \"10\" ENTER ENTER y",
         {u8"指定の容量はｼﾘﾝﾀﾞ単位で補正されます. 確保容量は少なくとも 7 MiBです."}, 16065, 16065, 1, 0x81, 7},
        {"8x32 by cylinders", "400/8/32/512", true, {"/C"}, "\"1\" ENTER \"101\" ENTER ENTER y",
         {FORMATTED}, 256, 96 * 256, 96, 0xA1, 0},
    };
    for (const Case& c : cases) {
        Session s(c.geometry, c.pc98 ? pc98Empty() : mbrEmpty());
        const KukakuRun& run = s.go(ALLOCATE + c.keys + " ESC", c.extra);
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.screenText() << run.hostStderr;
        for (const std::string& l : c.lines) EXPECT_EQ(s.rows(l), 1) << c.name << ": " << l << "\n" << run.screenText();
        EXPECT_EQ(s.rows(SIZE_PROMPT), c.sizePrompts) << c.name;
        std::vector<std::string> trace = run.trace;
        // The program started again lists what is on the disk.
        ASSERT_EQ(s.go(FIRST_DRIVE + "ESC", c.extra).status, 0);
        if (c.pc98) {
            std::vector<uint8_t> e = s.bytes(512, 32);
            EXPECT_EQ(e[0], 0xA0) << c.name;
            EXPECT_EQ(e[1], c.id) << c.name;
            EXPECT_EQ(le16(e, 6), 1) << c.name;
            EXPECT_EQ(le16(e, 10), 1) << c.name;
            EXPECT_EQ(le16(e, 14), c.lastCylinder) << c.name;
            EXPECT_EQ(std::string(e.begin() + 16, e.end()), "MS-DOS 6.20     ") << c.name;
            EXPECT_NE(s.lastRow(u8"領域〔 0〕").find("ID=" + std::string(c.id == 0xA1 ? "A1,FAT16" : "81,FAT12")),
                      std::string::npos)
                << c.name << "\n" << run.screenText();
        } else {
            std::vector<uint8_t> e = s.bytes(0x1BE, 16);
            EXPECT_EQ(le32(e, 8), c.start) << c.name;
            EXPECT_EQ(le32(e, 12), c.count) << c.name;
            EXPECT_EQ(e[4], c.id) << c.name;
            char count[16];
            std::snprintf(count, sizeof count, "%06X", c.count);
            EXPECT_NE(s.lastRow("Partition[0]").find(count), std::string::npos) << c.name;
        }
        if (c.id == 0xA1 || c.id == 0x0E) expectSoundFat16(s, uint64_t(c.start) * 512, uint64_t(c.count) * 512);
        // The raw choices clear the first 4096 bytes, and nothing else.
        if (c.id == 0x81) {
            std::string clear = "disk write daua=80 sector=" + std::to_string(c.start) + " bytes=4096 status=00";
            EXPECT_EQ(std::count(trace.begin(), trace.end(), clear), 1) << c.name;
            EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                                    [](const std::string& t) { return t.rfind("disk write", 0) == 0; }),
                      3) << c.name;  // the clearing, sector 0 and the table
        }
    }
}

TEST(CreateRun, FileSystemChoices) {
    struct Case {
        const char* name;
        const char* geometry;
        bool pc98;
        std::string keys;  // after ALLOCATE
        uint8_t id;
        size_t idOffset;
        bool barShown;
        std::string line;
    } cases[] = {
        // The bar's highlight starts on "FAT32 (RAW)"; LEFT is FAT16 or 12.
        {"PC/AT 2100 MiB, FAT16 chosen", "4400/16/64/512", false, "\"2100\" ENTER LEFT ENTER y", 0x0C,
         0x1BE + 4, true, u8"Windows GUIからのドライブレター指定のフォーマットが必要です."},
        {"PC-98 600 MiB, NTFS", "1200/8/128/512", true, "\"600\" ENTER ENTER RIGHT ENTER y", 0xB1, 513,
         true, u8"この領域は Windows NT系OSでのフォーマットが必要です."},
        {"PC-98 600 MiB, FAT32", "1200/8/128/512", true, "\"600\" ENTER ENTER ENTER y", 0xE1, 513, true,
         u8"この領域は RUDOZUR でのフォーマットが必要です."},
        {"1024-byte sectors, 600 MiB: never asked", "1000/8/128/1024", true, "\"600\" ENTER ENTER y", 0xA1,
         1025, false, FORMATTED},
    };
    for (const Case& c : cases) {
        Session s(c.geometry, c.pc98 ? pc98Empty() : mbrEmpty());
        const KukakuRun& run = s.go(ALLOCATE + c.keys + " ESC");
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.screenText() << run.hostStderr;
        EXPECT_EQ(s.rows(FAT_BAR_HELP), c.barShown ? 1 : 0) << c.name;
        EXPECT_EQ(s.rows(c.line), 1) << c.name << "\n" << run.screenText();
        EXPECT_EQ(s.bytes(c.idOffset, 1)[0], c.id) << c.name;
    }
}

// What a raw allocation tells the user after the confirmation, on each
// table form: the lines in their order, the colours painted over the
// advice line (RUDOZUR in green on PC-98, with the span's colour resuming
// after it), and whether the sound is the alert or the chime.  The other
// lines of the notice keep the plain attribute.
TEST(CreateRun, RawAllocationNotices) {
    const std::string fat12 = u8"FAT12(RAW)で確保しました.", fat32 = u8"FAT32(RAW)で確保しました.",
                      ntfs = u8"NTFS(RAW)で確保しました.";
    const std::string rudozur12 = u8"この領域は RUDOZURでのフォーマットが必要です.",
                      rudozur32 = u8"この領域は RUDOZUR でのフォーマットが必要です.",
                      windows = u8"Windows GUIからのドライブレター指定のフォーマットが必要です.",
                      nt = u8"この領域は Windows NT系OSでのフォーマットが必要です.";
    const std::vector<std::string> alert = {"beeper on",           "beeper divisor=02E7", "beeper divisor=01BD",
                                            "beeper divisor=022D", "beeper divisor=05CE", "beeper divisor=037A",
                                            "beeper divisor=045A", "beeper off",          "beeper divisor=04CD",
                                            "beeper off"};
    const std::vector<std::string> chime = {"beeper on", "beeper divisor=0AB7", "beeper divisor=0809",
                                            "beeper divisor=066D", "beeper divisor=04CD", "beeper off"};
    const unsigned PLAIN = 0xE1;
    using Spans = std::vector<std::pair<int, unsigned>>;  // first column, attribute up to the next or column 80
    // A row's attributes as the run dumps them: two hex digits a column.
    auto painted = [](const Spans& spans) {
        std::string row;
        for (size_t i = 0; i < spans.size(); ++i) {
            char cell[3];
            std::snprintf(cell, sizeof cell, "%02X", spans[i].second);
            int end = i + 1 < spans.size() ? spans[i + 1].first : 80;
            for (int column = spans[i].first; column < end; ++column) row += cell;
        }
        return row;
    };
    struct Case {
        const char* name;
        const char* geometry;
        bool pc98;
        std::string keys;  // after ALLOCATE, up to the confirmation
        std::vector<std::string> lines;
        std::string advice;
        Spans spans;
        bool alerted;
    } cases[] = {
        {"PC-98 FAT12", "615/8/17/512", true, "\"10\" ENTER ENTER y", {ONLY_ALLOCATED, fat12, rudozur12},
         rudozur12, {{0, 0xC1}, {11, 0x81}, {18, 0xC1}, {46, PLAIN}}, true},
        {"PC-98 FAT32", "1200/8/128/512", true, "\"550\" ENTER ENTER ENTER y", {fat32, rudozur32, ONLY_ALLOCATED},
         rudozur32, {{0, 0x61}, {11, 0x81}, {18, 0x61}, {46, PLAIN}}, true},
        {"PC-98 NTFS", "1200/8/128/512", true, "\"550\" ENTER ENTER RIGHT ENTER y", {ntfs, nt, ONLY_ALLOCATED}, nt,
         {{0, 0xC1}, {52, PLAIN}}, true},
        {"PC/AT FAT12", "15625/8/8/512", false, "\"10\" ENTER y", {ONLY_ALLOCATED, windows}, windows,
         {{0, PLAIN}}, false},
        {"PC/AT FAT32", "4400/16/64/512", false, "\"600\" ENTER ENTER y", {fat32, windows, ONLY_ALLOCATED},
         windows, {{0, PLAIN}}, false},
        {"PC/AT NTFS", "4400/16/64/512", false, "\"600\" ENTER RIGHT ENTER y", {ntfs, nt, ONLY_ALLOCATED}, nt,
         {{0, 0xC1}, {52, PLAIN}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.geometry, c.pc98 ? pc98Empty() : mbrEmpty());
        const KukakuRun& run = s.go(ALLOCATE + c.keys + " ESC");
        ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;

        // The rows between the confirmation and the partition list.
        int confirmation = run.findRow(u8"この容量で確保しますが, よろしいですか？(y/n)");
        ASSERT_GE(confirmation, 0) << run.screenText();
        std::vector<std::string> shown;
        int adviceRow = -1;
        for (int row = confirmation + 1; row < 25 && run.rows[size_t(row)].rfind(u8"┌", 0) != 0; ++row) {
            const std::string& text = run.rows[size_t(row)];
            shown.push_back(text);
            if (text == c.advice)
                adviceRow = row;
            else
                EXPECT_EQ(run.attributes[size_t(row)], painted({{0, PLAIN}})) << text;
        }
        EXPECT_EQ(shown, c.lines) << run.screenText();
        ASSERT_GE(adviceRow, 0) << run.screenText();
        EXPECT_EQ(run.attributes[size_t(adviceRow)], painted(c.spans));

        // The sound between the confirming key and the next one.
        auto key = std::find(run.trace.rbegin(), run.trace.rend(), "key scan=15 char=79");
        ASSERT_NE(key, run.trace.rend());
        std::vector<std::string> sound;
        for (auto t = key.base(); t != run.trace.end() && t->rfind("key ", 0) != 0; ++t)
            if (t->rfind("beeper", 0) == 0) sound.push_back(*t);
        EXPECT_EQ(sound, c.alerted ? alert : chime);
    }
}

TEST(CreateRun, NoOrEscLeavesEveryByte) {
    const std::string cancelled = u8"領域確保を中止します. コマンド選択に戻ります.";
    struct Ending {
        const char* keys;
        int cancelledLines;  // only "no" says so
    } endings[] = {
        {"ESC ESC", 0},                     // in the block list
        {"ENTER \"100\" ENTER n ESC", 1},    // no at the confirmation
        {"ENTER \"600\" ENTER ESC ESC", 0},  // ESC in the file-system bar
    };
    for (const Ending& e : endings) {
        const char* keys = e.keys;
        DiskStart start = mbrEmpty();
        putMbrEntry(start, 0, 0x80, 0x06, 2048, 20480);
        Session s("4400/16/64/512", start);
        std::vector<uint8_t> head = s.bytes(0, 1 << 20), area = s.bytes(22528 * 512, 1 << 20);
        const KukakuRun& run = s.go(FREE_BLOCKS + keys);
        EXPECT_EQ(run.status, 0) << keys << "\n" << run.screenText() << run.hostStderr;
        EXPECT_TRUE(run.traceLines("disk write").empty()) << keys;
        EXPECT_TRUE(s.bytes(0, 1 << 20) == head) << keys;
        EXPECT_TRUE(s.bytes(22528 * 512, 1 << 20) == area) << keys;
        EXPECT_EQ(s.rows(cancelled), e.cancelledLines) << keys << "\n" << run.screenText();
    }
}

TEST(CreateRun, InjectedWriteFailures) {
    // A sector inside FAT 1 of a 100 MiB partition at 2048.
    {
        Session s("15625/8/8/512", mbrEmpty());
        std::vector<uint8_t> mbr = s.bytes(0, 512);
        const KukakuRun& run = s.go(ALLOCATE + "\"100\" ENTER y ESC", {"--fail", "80:2100:write"});
        ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
        EXPECT_EQ(s.rows(u8"FAT16の領域をフォーマット中にI/Oエラーがありました."), 1) << run.screenText();
        EXPECT_EQ(s.rows(FORMATTED), 0);
        // The root directory after both FATs was still written.
        EXPECT_FALSE(run.traceLines("disk write daua=80 sector=2452 ").empty());
        // Not entered: the table goes back as it was.
        EXPECT_TRUE(s.bytes(0, 512) == mbr);
        EXPECT_EQ(s.rows("Partition[0]"), 0);
    }
    // The clearing write of a raw allocation: said so, no success claimed,
    // the partition not entered.
    struct Raw {
        const char* geometry;
        std::string keys, fault, claim;
    } raws[] = {
        {"615/8/17/512", "\"10\" ENTER ENTER y ESC", "80:136:write", u8"FAT12(RAW)で確保しました."},
        {"1200/8/128/512", "\"600\" ENTER ENTER RIGHT ENTER y ESC", "80:1024:write", u8"NTFS(RAW)で確保しました."},
    };
    for (const Raw& c : raws) {
        Session s(c.geometry, pc98Empty());
        std::vector<uint8_t> table = s.bytes(512, 512);
        const KukakuRun& run = s.go(ALLOCATE + c.keys, {"--fail", c.fault});
        ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
        EXPECT_EQ(s.rows(NOT_CLEARED), 1) << run.screenText();
        EXPECT_EQ(s.rows(ONLY_ALLOCATED), 0) << run.screenText();
        EXPECT_EQ(s.rows(c.claim), 0) << run.screenText();
        EXPECT_TRUE(s.bytes(512, 512) == table);
        EXPECT_EQ(s.rows(u8"領域〔 0〕"), 0) << run.screenText();
    }
    {
        Session s("15625/8/8/512", mbrEmpty());
        const KukakuRun& run = s.go(ALLOCATE + "\"100\" ENTER y ESC", {"--fail", "80:0:write"});
        ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
        int mbrError = run.findRow(u8"MBR書込みでエラーが発生しました.");
        ASSERT_GE(mbrError, 0) << run.screenText();
        int general = run.findRow(GENERAL_ERROR);
        EXPECT_GT(general, mbrError) << run.screenText();
        EXPECT_EQ(run.attr(0, general), 0xC1u);
    }
}

TEST(CreateRun, OtherToolsSeeTheNewPartitions) {
    ASSERT_NO_FATAL_FAILURE(requireTool("parted"));
    ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
    int status;
    {
        // Two partitions on a PC-98 disk, one after the other (parted takes
        // an image as 4 heads x 32 sectors).
        Session s("1000/4/32/512", pc98Empty());
        const KukakuRun& run = s.go(ALLOCATE + "\"20\" ENTER \"ONE\" ENTER y " + atBars(ALLOCATE) +
                                    "\"30\" ENTER ENTER y ESC");
        ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
        std::string out = tool("parted -m -s '" + s.image + "' unit s print", status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("1:128s:41087s:40960s:fat16:ONE:"), std::string::npos) << out;
        EXPECT_NE(out.find("2:41088s:102527s:61440s:fat16:MS-DOS 6.20:"), std::string::npos) << out;
        expectSoundFat16(s, 128 * 512, 40960 * 512);
        expectSoundFat16(s, 41088ull * 512, 61440ull * 512);
    }
    {
        Session s("15625/8/8/512", mbrEmpty());
        const KukakuRun& run = s.go(ALLOCATE + "\"100\" ENTER y " + atBars(ALLOCATE) + "\"50\" ENTER y ESC");
        ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
        std::string out = tool("sfdisk -d '" + s.image + "'", status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("start=        2048, size=      204800, type=e"), std::string::npos) << out;
        EXPECT_NE(out.find("start=      206848, size=      102400, type=e"), std::string::npos) << out;
    }
}

// A new partition goes where it lies on the disk: both forms write the
// table in start order again; the entries already there keep their bytes.
TEST(CreateRun, NewPartitionTakesItsPlaceInStartOrderAndTheOthersKeepTheirBytes) {
    {
        // PC/AT, slots [A, empty, B, empty]: the new one after B takes slot
        // 2, B moves to slot 1 with its bytes, A stays, addresses of another
        // geometry and all.
        DiskStart start = mbrEmpty();
        putMbrEntry(start, 0, 0x80, 0x06, 2048, 20480);
        putBytes(start, 0x1BE + 1, {0x01, 0x01, 0x00});
        putMbrEntry(start, 2, 0x00, 0x83, 22528, 20480);
        Session s("15625/8/8/512", start);
        std::vector<uint8_t> before = s.bytes(0x1BE, 64);
        const KukakuRun& run = s.go(ALLOCATE + "\"100\" ENTER y ESC");
        ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
        ASSERT_EQ(s.rows(FORMATTED), 1) << run.screenText();
        std::vector<uint8_t> after = s.bytes(0x1BE, 64);
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + 16, before.begin()));
        EXPECT_TRUE(std::equal(after.begin() + 16, after.begin() + 32, before.begin() + 32));
        EXPECT_EQ(after[32], 0x00);
        EXPECT_EQ(after[32 + 4], 0x0E);
        EXPECT_EQ(le32(after, 32 + 8), 43008u);
        EXPECT_EQ(le32(after, 32 + 12), 204800u);
        EXPECT_EQ(std::vector<uint8_t>(after.begin() + 48, after.end()), std::vector<uint8_t>(16, 0));
        ASSERT_NO_FATAL_FAILURE(requireTool("sfdisk"));
        int status;
        std::string out = tool("sfdisk -d '" + s.image + "'", status);
        EXPECT_NE(out.find("disk.img3 : start=       43008, size=      204800, type=e"), std::string::npos)
            << out;
        expectSoundFat16(s, 43008ull * 512, 204800ull * 512);
    }
    {
        // PC-98, entries out of start order with bytes other tools fill: the
        // table is written in start order, the old entries byte for byte.
        DiskStart start = pc98Empty();
        putPc98Entry(start, 512, 0, 0x20, 0x21, 401, 600, "LATER");
        putBytes(start, 512 + 12, {0x10, 0x07});
        putPc98Entry(start, 512, 2, 0xA0, 0xA1, 1, 200, "EARLY");
        putLe16(start, 512 + 64 + 10, 5);
        Session s("615/8/17/512", start);
        std::vector<uint8_t> later = s.bytes(512, 32), early = s.bytes(512 + 64, 32);
        const KukakuRun& run = s.go(ALLOCATE + "\"11\" ENTER ENTER y ESC");
        ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
        ASSERT_EQ(s.rows(FORMATTED), 1) << run.screenText();
        EXPECT_EQ(s.bytes(512, 32), early);
        std::vector<uint8_t> made = s.bytes(512 + 32, 32);
        EXPECT_EQ(made[1], 0xA1);
        EXPECT_EQ(le16(made, 6), 201);
        EXPECT_EQ(le16(made, 14), 366);
        EXPECT_EQ(s.bytes(512 + 64, 32), later);
        EXPECT_EQ(s.bytes(512 + 96, 416), std::vector<uint8_t>(416, 0));
    }
}

// On 2048- and 4096-byte sectors the default cluster is below one sector
// from 32 MiB on: such partitions get one sector per cluster.  Where no
// sound FAT16 exists for the size at all, the partition is allocated raw as
// the FAT type another tool has to make of it.  8 x 17 cylinders round
// 32 MiB of 2048-byte sectors up to 16,456 sectors.
TEST(CreateRun, LargeSectorsGetOneSectorPerCluster) {
    struct Case {
        const char* geometry;
        bool pc98;
        std::string size;
        uint32_t count;      // sectors
        uint8_t perCluster;  // 0: not formatted
        std::vector<std::string> lines;
        uint8_t id;
    } cases[] = {
        {"700/8/17/2048", true, "32", 16456, 1, {FORMATTED}, 0xA1},
        {"700/8/17/2048", true, "64", 32776, 1, {FORMATTED}, 0xA1},
        {"300/8/17/4096", true, "32", 8296, 1, {FORMATTED}, 0xA1},
        {"300/8/17/4096", true, "128", 32776, 1, {FORMATTED}, 0xA1},
        // Within the CHS reach of 8 x 8 tracks: the writer's CHS FAT16 ID.
        {"2000/8/8/2048", false, "64", 32768, 1, {FORMATTED}, 0x06},
        // 4096 sectors: 4087 clusters, the fewest the formatter makes.
        {"2000/8/8/4096", false, "16", 4096, 1, {FORMATTED}, 0x06},
        // 3128 sectors of one cluster each are too few for FAT16.
        {"300/8/17/4096", true, "12", 3128, 0,
         {u8"FAT12(RAW)で確保しました.", u8"この領域は RUDOZURでのフォーマットが必要です.", ONLY_ALLOCATED}, 0x81},
        {"8000/8/17/2048", true, "2100", 1075216, 0,
         {u8"FAT32(RAW)で確保しました.", u8"この領域は RUDOZUR でのフォーマットが必要です.", ONLY_ALLOCATED}, 0xE1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.geometry) + ", " + c.size + " MiB");
        Session s(c.geometry, c.pc98 ? pc98Empty() : mbrEmpty());
        unsigned cylinders, heads, spt, sectorSize;
        std::sscanf(c.geometry, "%u/%u/%u/%u", &cylinders, &heads, &spt, &sectorSize);
        const KukakuRun& run = s.go(ALLOCATE + "\"" + c.size + "\" ENTER " + (c.pc98 ? "ENTER " : "") + "y ESC");
        ASSERT_EQ(run.status, 0) << run.screenText() << run.hostStderr;
        for (const std::string& l : c.lines) EXPECT_EQ(s.rows(l), 1) << l << "\n" << run.screenText();
        uint32_t start;
        if (c.pc98) {
            std::vector<uint8_t> e = s.bytes(sectorSize, 32);
            EXPECT_EQ(e[1], c.id);
            start = le16(e, 10) * heads * spt;
            EXPECT_EQ((le16(e, 14) + 1u - le16(e, 10)) * heads * spt, c.count);
        } else {
            std::vector<uint8_t> e = s.bytes(0x1BE, 16);
            EXPECT_EQ(e[4], c.id);
            start = le32(e, 8);
            EXPECT_EQ(le32(e, 12), c.count);
        }
        std::vector<uint8_t> boot = s.bytes(uint64_t(start) * sectorSize, sectorSize);
        if (c.perCluster) {
            EXPECT_EQ(le16(boot, 11), sectorSize);
            EXPECT_EQ(boot[13], c.perCluster);
            expectSoundFat16(s, uint64_t(start) * sectorSize, uint64_t(c.count) * sectorSize);
        } else {
            EXPECT_EQ(s.rows(FORMATTED), 0);
            EXPECT_TRUE(std::all_of(boot.begin(), boot.end(), [](uint8_t b) { return b == 0; }));
        }
    }
}

// A PC/AT disk set up by KUKAKU alone (a FAT16 partition created and
// formatted, made active, the boot code written) boots in QEMU through our
// boot program into the partition's boot sector, which says that it holds
// no system yet.  The partition is still a sound FAT16 volume.
TEST(CreateRun, PcatPartitionBootsToItsMessage) {
    ASSERT_NO_FATAL_FAILURE(requireTool("nasm"));
    ASSERT_NO_FATAL_FAILURE(requireTool("qemu-system-i386"));
    ASSERT_NO_FATAL_FAILURE(requireTool("timeout"));
    Scratch scratch;
    Bytes assembled = assemble(scratch, std::string(KUKAKU_SOURCE_DIR) + "/kukaku/ops/pcat_partition_boot.asm");
    EXPECT_EQ(assembled, Bytes(pcatPartitionBoot, pcatPartitionBoot + PCAT_PARTITION_BOOT_BYTES))
        << "run tools/partition-boot-bytes and update the array";

    Session s("64/16/63/512", mbrEmpty());
    ASSERT_EQ(s.go(ALLOCATE + "\"20\" ENTER y ESC").status, 0) << s.run.screenText();
    ASSERT_EQ(s.rows(FORMATTED), 1) << s.run.screenText();
    ASSERT_EQ(s.go(TOGGLE_ACTIVE + "ENTER ESC").status, 0) << s.run.screenText();
    ASSERT_EQ(s.go(WRITE_IPL + "ESC").status, 0) << s.run.screenText();
    ASSERT_GE(s.run.findRow(u8"PC/ATのIPLコードを書き入れます."), 0) << s.run.screenText();
    std::vector<uint8_t> entry = s.bytes(0x1BE, 16);
    EXPECT_EQ(entry[0], 0x80);
    ASSERT_EQ(le32(entry, 8), 2048u);
    std::vector<uint8_t> boot = s.bytes(2048 * 512, 512);
    EXPECT_TRUE(std::equal(assembled.begin(), assembled.end(), boot.begin() + 71));

    std::string message = "This partition holds no operating system.\r\nPress a key to continue.\r\n";
    std::string serial = bootInQemu(scratch, s.image, message);
    EXPECT_NE(serial.find(message), std::string::npos) << serial;
    expectSoundFat16(s, 2048 * 512, uint64_t(le32(entry, 12)) * 512);

    // Other boot programs jump to 07C0:0000 instead: ours made to do so
    // shows the same message.
    Bytes mbr = s.bytes(0, 440);
    const Bytes toZero = {0xEA, 0x00, 0x7C, 0x00, 0x00}, toSegment = {0xEA, 0x00, 0x00, 0xC0, 0x07};
    auto jump = std::search(mbr.begin(), mbr.end(), toZero.begin(), toZero.end());
    ASSERT_NE(jump, mbr.end());
    std::copy(toSegment.begin(), toSegment.end(), jump);
    {
        std::fstream f(s.image, std::ios::in | std::ios::out | std::ios::binary);
        f.write(reinterpret_cast<const char*>(mbr.data()), std::streamsize(mbr.size()));
        ASSERT_TRUE(f.good());
    }
    serial = bootInQemu(scratch, s.image, message);
    EXPECT_NE(serial.find(message), std::string::npos) << serial;
}
