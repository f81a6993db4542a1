// The partition list in both table forms and display modes, the IPL word
// and the summary shown for a chosen drive.
#include "kukaku/ops/partition_list.h"

#include <cstring>
#include <string>

#include "kukaku/base/options.h"
#include "kukaku/control/startup.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_discovery.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/byte_order.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/partition_writer.h"
#include "partition_records.h"

namespace {
const std::string EMPTY = u8"    このディスクドライブには領域（パーティション）はひとつもありません.";
}  // namespace

// Puts drives and records straight into the tables, so the list can be checked without reading a
// disk image.
class PartitionListTest : public PartitionRecordsTest {
protected:
    void drive(uint16_t kind, uint16_t heads, uint16_t spt, uint16_t sectorSize, uint16_t count) {
        putDrive(kind, heads, spt, sectorSize).partitionCount = count;
    }
    // Returns the record so that a test can go on to replace the raw name bytes.
    PartitionRecord& record(int i, uint32_t start, uint32_t count, uint8_t id, uint8_t flags,
                            uint8_t mid = 0, const char* name = "") {
        PartitionRecord& r = putRecord(i, start, count, id, flags);
        r.mid = mid;
        // Short names are followed by NULs, which the list takes as the end of the name. The copy
        // is not limited, so a name may have at most 16 bytes.
        std::memset(r.name, 0, 16);
        std::memcpy(r.name, name, std::strlen(name));
        return r;
    }
};

// One partition, shown in each form. It starts at 136 (88h) and ends at 136 + 13600 = 13736
// (35A8h). At 136 sectors per cylinder the end is shown as 101, the first cylinder after the
// partition. The size is rounded down: 13600 * 512 bytes is 6.6 MiB and gives 6, while with
// 1024-byte sectors 13.3 gives 13.
TEST_F(PartitionListTest, LinesOfEveryFormAre73Columns) {
    struct Case {
        uint16_t kind, sectorSize;
        bool cylinders;
        const char* line;  // Shift-JIS, as the program formats it
    } cases[] = {
        {KIND_PC98, 512, true,
         "領域〔 0〕MS-DOS 6.20          1～  101 ｼﾘﾝﾀﾞ      6MB [A][B] ID=A1,FAT16"},
        {KIND_PC98, 512, false,
         "領域〔 0〕MS-DOS 6.20        000088~  0035A8       6MB [A][B] ID=A1,FAT16"},
        // 1024-byte sectors: the PC-98 MiB follow the sector size...
        {KIND_PC98, 1024, false,
         "領域〔 0〕MS-DOS 6.20        000088~  0035A8      13MB [A][B] ID=A1,FAT16"},
        // ...the PC/AT MiB always divide by 2048.
        {KIND_MBR, 1024, false,
         "  Partition[0]       6MiB    000088～  0035A8,   003520 [A]  ID=A1, other"},
        {0x8001, 512, false,  // both family bits: PC-98
         "領域〔 0〕MS-DOS 6.20        000088~  0035A8       6MB [A][B] ID=A1,FAT16"},
    };
    for (const Case& c : cases) {
        drive(c.kind, 8, 17, c.sectorSize, 1);
        optionFlags = c.cylinders ? OPTION_CYLINDER_MODE : 0;
        record(0, 136, 13600, 0xA1, FLAG_ACTIVE, 0xA0, "MS-DOS 6.20     ");
        boot();
        // A list that is only shown returns -1, as nothing is chosen.
        EXPECT_EQ(listPartitions(0, LIST_SHOW), -1);
        EXPECT_STREQ(partitionLines[0], c.line);
        // The length is in Shift-JIS bytes, where a double-byte character takes two bytes and two
        // columns, so bytes and columns agree.
        EXPECT_EQ(std::strlen(partitionLines[0]), 73u);
    }
}

// [A] stands for FLAG_ACTIVE, [X] for FLAG_EXTENDED and a blank for neither. The three hex columns
// are start, end and length, for example 2048 + 204800 = 206848, shown as 000800, 032800 and
// 032000.
TEST_F(PartitionListTest, MarkersAndNamesOfThePcatForm) {
    drive(KIND_MBR, 255, 63, 512, 4);
    record(0, 2048, 204800, 0x07, FLAG_ACTIVE);
    record(1, 206848, 409600, 0x0F, FLAG_EXTENDED);
    record(2, 616448, 2048, 0x83, 0);
    record(3, 618496, 2048, 0xEE, 0);
    EXPECT_EQ(listPartitions(0, LIST_SHOW), -1);
    EXPECT_STREQ(partitionLines[0], "  Partition[0]     100MiB    000800～  032800,   032000 [A]  ID=07, NTFS ");
    EXPECT_STREQ(partitionLines[1], "  Partition[1]     200MiB    032800～  096800,   064000 [X]  ID=0F, EXDOS");
    EXPECT_STREQ(partitionLines[2], "  Partition[2]       1MiB    096800～  097000,   000800 [ ]  ID=83, LINUX");
    EXPECT_STREQ(partitionLines[3], "  Partition[3]       1MiB    097000～  097800,   000800 [ ]  ID=EE, EFI P");
    // The PC/AT header over the framed list.
    int top = cursorRowNow() - 4 - 2;
    // The cursor rests below the header, four list rows and the bottom frame, so going back six
    // rows gives the header.
    EXPECT_NE(row(top).find(u8"パーティション"), std::string::npos);
    EXPECT_NE(row(top).find("TOTAL"), std::string::npos);
    EXPECT_NE(row(top + 1).find("Partition[0]"), std::string::npos);
}

// The first marker comes from FLAG_ACTIVE, the second from the top bit of mid: 0x20 leaves it
// blank and 0xA0 shows [B]. The records mix the two so that neither can stand in for the other.
TEST_F(PartitionListTest, PcNinetyEightMarkersAndChoosing) {
    drive(KIND_PC98, 8, 17, 512, 3);
    record(0, 136, 1360, 0x21, 0, 0x20, "ONE");
    record(1, 1496, 1360, 0xA1, FLAG_ACTIVE, 0x20, "TWO");
    record(2, 2856, 1360, 0x44, 0, 0xA0, "THREE");
    // The choice starts on the first record, so two steps down and ENTER give index 2, counted
    // from 0.
    boot(machine::MachineConfig(), "DOWN DOWN ENTER");
    EXPECT_EQ(listPartitions(0, LIST_SELECT), 2);
    EXPECT_NE(std::string(partitionLines[0]).find("[ ][ ] ID=21,FAT16"), std::string::npos);
    EXPECT_NE(std::string(partitionLines[1]).find("[A][ ] ID=A1,FAT16"), std::string::npos);
    EXPECT_NE(std::string(partitionLines[2]).find("[ ][B] ID=44,BSDsw"), std::string::npos);
    int top = cursorRowNow() - 3 - 2;
    EXPECT_NE(row(top).find(u8"パーティションのリスト"), std::string::npos);
    EXPECT_EQ(attr(2, top + 3), 0xE5);  // the chosen row

    boot(machine::MachineConfig(), "ESC");
    // ESC returns -1, the same value as a list that is only shown.
    EXPECT_EQ(listPartitions(0, LIST_SELECT), -1);
}

TEST_F(PartitionListTest, NoPartitionsAndBadIndex) {
    drive(KIND_PC98, 8, 17, 512, 0);
    EXPECT_EQ(listPartitions(0, LIST_SELECT), -6);  // no key read: the script is empty
    EXPECT_EQ(row(0), EMPTY);
    EXPECT_EQ(attr(2, 0), 0xC1);
    // The second call prints the message again below the first, which puts the cursor on row 2.
    EXPECT_EQ(listPartitions(0, LIST_SHOW), -6);
    EXPECT_EQ(cursorRowNow(), 2);

    boot();
    // MAX_DRIVES is the first index outside the table. The result is -6, as for an empty drive,
    // but nothing is printed.
    EXPECT_EQ(listPartitions(MAX_DRIVES, LIST_SHOW), -6);
    EXPECT_EQ(cursorRowNow(), 0);
    EXPECT_EQ(row(0), "");
}

// The word is at byte 506 for 512- and 1024-byte sectors and at 250 for the other sizes listed. An
// MBR disk is left alone and must not get a rewrite request either.
TEST_F(PartitionListTest, ClearIplWordBySectorSize) {
    struct Case {
        uint16_t kind, sectorSize;
        int offset;  // -1: left alone
    } cases[] = {
        {KIND_PC98, 512, 506},  {KIND_PC98, 1024, 506}, {KIND_PC98, 256, 250},
        {KIND_PC98, 2048, 250}, {KIND_PC98, 4096, 250}, {KIND_MBR, 512, -1},
    };
    for (const Case& c : cases) {
        drive(c.kind, 8, 17, c.sectorSize, 0);
        // A nonzero filler makes each cleared byte visible, including one cleared in the wrong
        // place.
        std::memset(startArea, 0x77, 1024);
        sectorRewriteFlag = 0;
        EXPECT_EQ(clearIplWord(0), 0);
        for (int i = 0; i < 1024; ++i) {
            bool cleared = c.offset >= 0 && (i == c.offset || i == c.offset + 1);
            ASSERT_EQ(startArea[i], cleared ? 0 : 0x77) << c.sectorSize << " byte " << i;
        }
        EXPECT_EQ(sectorRewriteFlag, c.offset >= 0 ? 1 : 0) << c.sectorSize;
    }
}

TEST_F(PartitionListTest, SummaryOfDrivesWithoutAUsableTable) {
    drive(KIND_UNFORMATTED, 8, 17, 512, 0);
    EXPECT_EQ(showPartitionSummary(0), 0);
    EXPECT_EQ(row(0), u8"このディスクドライブは未フォーマット状態です.");
    EXPECT_EQ(row(1), u8"パーティション情報はありません.");

    boot();
    drive(0x1000, 8, 17, 512, 1);  // GPT: not a table KUKAKU reads
    // With a record and a count of 1 present, the message must come from the drive's kind and not
    // from an empty table.
    record(0, 1, 1000, 0xEE, 0);
    EXPECT_EQ(showPartitionSummary(0), 0);
    EXPECT_EQ(row(0), u8"不明なシステム形式です（MBRでもPC-98でもない）.");
    EXPECT_EQ(row(1), u8"パーティション情報はありません.");

    boot();
    // A known table form without partitions gets the same line as the empty list.
    drive(KIND_MBR, 8, 17, 512, 0);
    EXPECT_EQ(showPartitionSummary(0), 0);
    EXPECT_EQ(row(0), EMPTY);
}

// A control byte is replaced by one underscore, so the name keeps its 16 columns and the rest of
// the line stays in place. In the third case 83h is followed by a control byte: the 83h is kept
// and only the control byte is replaced.
TEST_F(PartitionListTest, NamesAreShownAsTextNeverAsConsoleControls) {
    struct Case {
        const char* bytes;  // the 16 name bytes as read (Shift-JIS)
        const char* shown;
    } cases[] = {
        {"A\x1B[2J\r\nB\bC\x7F     ", "A_[2J__B_C_     "},
        {"\x1B[7mREVERSE\x1B[0m ", "_[7mREVERSE_[0m "},
        // Double-byte characters stay whole, also with a trail byte of 5Ch
        // or 7Eh; a lead byte before a control byte is no pair.
        {"表ソ領域\x83\x1B\x81\x7E\x81\x7F  ", "表ソ領域\x83_\x81\x7E\x81_  "},
        // The name ends at a NUL and is right-aligned, as before; what
        // follows the NUL is not shown.
        {"AB\0\x1B\x1B\x1B\x1B\x1B\x1B\x1B\x1B\x1B\x1B\x1B\x1B\x1B", "              AB"},
    };
    for (const Case& c : cases) {
        boot();
        drive(KIND_PC98, 8, 17, 512, 1);
        PartitionRecord& r = record(0, 136, 1360, 0xA1, 0, 0xA0);
        // Copies a fixed 16 bytes, because one of the names has a NUL in the middle and its bytes
        // after that are needed too.
        std::memcpy(r.name, c.bytes, 16);
        EXPECT_EQ(listPartitions(0, LIST_SHOW), -1);
        // The name field starts at byte 10, after the label and the index in brackets.
        EXPECT_EQ(std::string(partitionLines[0] + 10, 16), c.shown) << c.shown;
        EXPECT_EQ(std::strlen(partitionLines[0]), 73u) << c.shown;
        EXPECT_EQ(std::memcmp(r.name, c.bytes, 16), 0) << "the record keeps the name as read";
        // Header, the line, the bottom frame: nothing moved the cursor.
        EXPECT_EQ(cursorRowNow(), 3) << c.shown;
        EXPECT_NE(row(1).find(u8"ID=A1,FAT16"), std::string::npos) << c.shown;
        // An escape sequence that got through, such as the one for reverse video, would change the
        // colour of part of this row.
        for (int col = 2; col < 76; ++col) EXPECT_EQ(attr(col, 1), 0xE1) << c.shown << " column " << col;
    }

    char out[17];
    // The last byte could begin a double-byte character, but its second half would lie outside the
    // field. It is passed on alone, and the terminator goes into the 17th byte of out.
    const uint8_t leadAtTheEnd[16] = {'N', 'A', 'M', 'E', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x81};
    printableName(out, leadAtTheEnd);
    EXPECT_STREQ(out, "NAME           \x81");
}

// A damaged entry keeps its start, name and ID, but a dash takes the place of the end and the
// size. The line has to stay 73 columns wide.
TEST_F(PartitionListTest, DamagedEntriesShowNoSizeOrEnd) {
    // Cylinders 200 to 150: the reader's length wrapped to 65487 cylinders,
    // which on this 40 MB disk would read as 4348 MB.
    struct Case {
        bool cylinders;
        const char* line;
    } cases[] = {
        {true, "領域〔 0〕          BROKEN   200～    - ｼﾘﾝﾀﾞ      -MB [ ][ ] ID=A1,FAT16"},
        {false, "領域〔 0〕          BROKEN   006A40~       -       -MB [ ][ ] ID=A1,FAT16"},
    };
    for (const Case& c : cases) {
        boot();
        optionFlags = c.cylinders ? OPTION_CYLINDER_MODE : 0;
        drive(KIND_PC98, 8, 17, 512, 2);
        // The start 200 * 136 = 27200 is the 006A40 of the second line.
        record(0, 200 * 136, 65487u * 136, 0xA1, FLAG_DAMAGED, 0x20, "BROKEN");
        // A sound record beside the damaged one. Its 136 sectors are less than 1 MiB, so it must
        // show 0MB and not a dash.
        record(1, 300 * 136, 136, 0xA1, 0, 0x20, "SOUND");
        EXPECT_EQ(listPartitions(0, LIST_SHOW), -1);
        EXPECT_STREQ(partitionLines[0], c.line);
        EXPECT_EQ(std::strlen(partitionLines[0]), 73u);
        EXPECT_EQ(std::strlen(partitionLines[1]), 73u);
        EXPECT_NE(std::string(partitionLines[1]).find("      0MB"), std::string::npos);
    }
}
