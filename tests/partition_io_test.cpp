// Reading and writing partition tables on attached disk images: records,
// the bytes the program does not manage, signatures, failures.
#include <gtest/gtest.h>

#include "kukaku/layout/byte_order.h"
#include "kukaku/ops/partition_list.h"
#include "table_disk_test.h"

namespace {
// Name must point at 16 bytes or more, because pc98Entry copies exactly that many. The end sector
// and head come last and default to 0, so most initialisers can stop at the name.
struct Pc98Entry {
    uint8_t mid, sid;
    uint16_t ipl, start, end;
    const char* name;
    uint8_t endSector = 0, endHead = 0;
};

// Lays the values out as one 32-byte table entry: IDs in bytes 0 and 1, IPL cylinder at 6, start
// cylinder at 10, end sector and head at 12 and 13, end cylinder at 14, name from 16 on.
std::vector<uint8_t> pc98Entry(const Pc98Entry& e) {
    std::vector<uint8_t> b(32, 0);
    b[0] = e.mid;
    b[1] = e.sid;
    // Every filler byte has a different value, so a swapped or shifted field shows up: bytes 2 and
    // 3 come back as pc98Reserved 0xA55A, 4 and 5 as 0x0201, 8 and 9 as 0x0403.
    b[2] = 0x5A;  // bytes the program keeps as they are
    b[3] = 0xA5;
    b[4] = 0x01;
    b[5] = 0x02;
    store16(&b[6], e.ipl);
    b[8] = 0x03;
    b[9] = 0x04;
    store16(&b[10], e.start);
    b[12] = e.endSector;
    b[13] = e.endHead;
    store16(&b[14], e.end);
    // The name fills its field and gets no terminator. The literals are padded with spaces to 16
    // bytes for this copy; a shorter one would be read past its end.
    std::memcpy(&b[16], e.name, 16);
    return b;
}

// Builds one 16-byte MBR entry. Both CHS addresses get FE FF FF, the customary filler for a place
// CHS cannot express, so the position and length lie only in the 32-bit start and count.
std::vector<uint8_t> mbrEntry(uint8_t boot, uint8_t id, uint32_t start, uint32_t count) {
    std::vector<uint8_t> b(16, 0);
    b[0] = boot;
    b[1] = 0xFE;
    store16(&b[2], 0xFFFF);
    b[4] = id;
    b[5] = 0xFE;
    store16(&b[6], 0xFFFF);
    store32(&b[8], start);
    store32(&b[12], count);
    return b;
}

// Records compare by their fields; the raw entry only matters when damaged.
bool sameRecord(const PartitionRecord& a, const PartitionRecord& b) {
    // The name is compared as 16 raw bytes, since a name that fills the field has no NUL to stop
    // at.
    return a.startSector == b.startSector && a.sectorCount == b.sectorCount &&
           a.endSector == b.endSector && std::memcmp(a.name, b.name, 16) == 0 && a.flags == b.flags &&
           a.systemId == b.systemId && a.mid == b.mid && a.pc98Reserved == b.pc98Reserved &&
           a.pc98IplSectorHead == b.pc98IplSectorHead &&
           a.pc98StartSectorHead == b.pc98StartSectorHead;
}

}  // namespace

class PartitionIoTest : public TableDiskTest {
protected:
    // The PC-98 table starts in sector 1, so its offset depends on the sector size: slot 1 lies at
    // 512 + 32 = 544 with 512-byte sectors and at 256 + 32 = 288 with 256-byte ones.
    void putPc98Entry(const std::string& path, uint32_t sectorSize, int slot, const Pc98Entry& e) {
        std::vector<uint8_t> b = pc98Entry(e);
        putBytes(path, sectorSize + 32u * slot, b.data(), b.size());
    }
};

// Reads a table, writes it back with a sector 0 rewrite and a new signature requested, then
// compares the whole image byte by byte and reads it a second time. With 8 heads and 17 sectors a
// cylinder has 136 sectors, which is the factor behind the expected numbers.
TEST_F(PartitionIoTest, Pc98TableIsReadSortedAndWrittenBackWithEverythingElseUnchanged) {
    std::string img = addDisk(0, 0x80, 40, 8, 17, 512, KIND_PC98);
    putPattern(img, 0, 40 * 512, 0x11);  // IPL, table tail, boot menu, signature sector and on
    std::vector<uint8_t> zeroTable(512, 0);
    // Slots not filled below must be zero, or the pattern would be read as further partitions.
    putBytes(img, 512, zeroTable.data(), 512);
    // Slot 0 starts at cylinder 21 and slot 1 at cylinder 1, so the records come out in the
    // opposite order to the slots. The write has to find the way back to each slot.
    putPc98Entry(img, 512, 0, {0xA0, 0xA1, 21, 21, 30, "SECOND          "});
    putPc98Entry(img, 512, 1, {0x20, 0x21, 1, 1, 20, "FIRST           ", 16, 7});  // parted's end
    putPc98Entry(img, 512, 2, {0xA0, 0x91, 0, 0, 0, "EMPTY SLOT      "});
    // An entry with start cylinder 0 is not counted, even with an IPL cylinder of 5 and an end of
    // 20. Together with the empty slot before it, this leaves two of the four entries as
    // partitions.
    putPc98Entry(img, 512, 3, {0xA0, 0xE1, 5, 0, 20, "NO START CYL    "});
    const uint8_t mark[2] = {0x55, 0xAA};
    putBytes(img, 16 * 512 + 510, mark, 2);
    store32(startArea, 0);  // the buffer is overwritten by the reader
    std::vector<uint8_t> before = wholeFile(img);

    ASSERT_EQ(readPartitionTable(0), 2);
    const PartitionRecord& a = partitionTable[0];
    const PartitionRecord& b = partitionTable[1];
    // Cylinder 1 starts at 1 * 136 = 136. Cylinders 1 to 20 are both included, so the length is 20
    // * 136 = 2720, and endSector is the first sector after the partition: 136 + 2720 = 2856.
    EXPECT_EQ(a.startSector, 136u);
    EXPECT_EQ(a.sectorCount, 2720u);
    EXPECT_EQ(a.endSector, 2856u);
    EXPECT_EQ(a.flags, 0);
    EXPECT_EQ(a.systemId, 0x21);
    EXPECT_EQ(a.mid, 0x20);
    EXPECT_EQ(a.pc98Reserved, 0xA55A);
    EXPECT_EQ(a.pc98IplSectorHead, 0x0201);
    EXPECT_EQ(a.pc98StartSectorHead, 0x0403);
    EXPECT_EQ(0, std::memcmp(a.name, "FIRST           ", 16));
    EXPECT_EQ(b.startSector, 21u * 136);
    EXPECT_EQ(b.sectorCount, 10u * 136);
    EXPECT_EQ(b.flags, FLAG_ACTIVE);
    // The signature is the first four bytes of sector 16, at byte offset 8192.
    EXPECT_EQ(driveTable[0].diskSignature, load32(&before[16 * 512]));

    // Copies are needed because a and b refer to the global table, which is cleared and filled
    // again further down.
    PartitionRecord kept[2] = {a, b};
    driveTable[0].partitionCount = 2;
    // Both flags are requests to the writer, one for sector 0 and one for the signature sector. A
    // finished write has to clear them, or a later write would repeat the work.
    sectorRewriteFlag = 1;
    signatureWriteFlag = 1;
    driveTable[0].diskSignature = 0x12345678;
    EXPECT_EQ(writePartitionTable(0), 0);
    EXPECT_TRUE(onScreen(u8"ディスクドライブに変更を書き込みました."));
    EXPECT_EQ(sectorRewriteFlag, 0);
    EXPECT_EQ(signatureWriteFlag, 0);

    std::vector<uint8_t> after = wholeFile(img);
    ASSERT_EQ(after.size(), before.size());
    // Four ranges are left out here because the write may change them; each is checked on its own
    // after the loop. A stray write anywhere else in the image fails with its byte offset.
    for (size_t i = 0; i < after.size(); ++i) {
        if (i >= 510 && i < 512) continue;                  // the boot mark of sector 0
        if (i >= 512 && i < 1024) continue;                 // the table
        if (i >= 8192 && i < 8196) continue;                // the signature
        if (i >= 8192 + 508 && i < 8192 + 512) continue;    // its tail
        ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
    EXPECT_EQ(after[510], 0x55);
    EXPECT_EQ(after[511], 0xAA);
    EXPECT_EQ(load32(&after[8192]), 0x12345678u);
    // Read as a little-endian word, this is 00 00 55 AA in bytes 508 to 511, so the sector ends in
    // the usual mark.
    EXPECT_EQ(load32(&after[8192 + 508]), 0xAA550000u);
    // Nothing changed the records: every entry comes back byte for byte in
    // its own place, parted's end head and sector and the entries the
    // reader did not take as partitions too.
    for (size_t i = 512; i < 1024; ++i) ASSERT_EQ(after[i], before[i]) << i;

    // With both the records and the sector buffer emptied, the second read can only get its values
    // from the disk.
    clearPartitionTable();
    std::memset(startArea, 0, START_AREA_BYTES);
    ASSERT_EQ(readPartitionTable(0), 2);
    EXPECT_TRUE(sameRecord(partitionTable[0], kept[0]));
    EXPECT_TRUE(sameRecord(partitionTable[1], kept[1]));
    EXPECT_EQ(driveTable[0].diskSignature, 0x12345678u);
}

// With 16 heads and 63 sectors a cylinder has 1008 sectors and the disk 11 * 1008 = 11088. The
// last partition ends exactly there: 9072 + 2016 = 11088.
TEST_F(PartitionIoTest, MbrIsReadInStartOrderAndWrittenBackAroundTheBootProgram) {
    std::string img = addDisk(0, 0x80, 11, 16, 63, 512, KIND_MBR);
    putPattern(img, 0, 64 * 512, 0x42);
    std::vector<uint8_t> e0 = mbrEntry(0x00, 0x83, 6048, 2016);
    std::vector<uint8_t> e1 = mbrEntry(0x80, 0x0F, 0, 1000);  // empty: no start
    // This entry in slot 2 has the lowest start, so the records follow slots 2, 0 and 3. Record
    // indexes and slot numbers must not be mixed up in the checks below.
    std::vector<uint8_t> e2 = mbrEntry(0x80, 0x06, 2048, 3000);
    std::vector<uint8_t> e3 = mbrEntry(0x80, 0x0F, 9072, 2016);
    putBytes(img, 0x1BE, e0.data(), 16);
    putBytes(img, 0x1CE, e1.data(), 16);
    putBytes(img, 0x1DE, e2.data(), 16);
    putBytes(img, 0x1EE, e3.data(), 16);
    std::vector<uint8_t> before = wholeFile(img);
    driveTable[0].diskSignature = load32(&before[0x1B8]);  // as the scan found it

    ASSERT_EQ(readPartitionTable(0), 3);
    EXPECT_EQ(partitionTable[0].startSector, 2048u);
    EXPECT_EQ(partitionTable[0].flags, FLAG_ACTIVE);
    EXPECT_EQ(partitionTable[1].startSector, 6048u);
    EXPECT_EQ(partitionTable[1].flags, 0);
    EXPECT_EQ(partitionTable[2].systemId, 0x0F);
    EXPECT_EQ(partitionTable[2].flags, FLAG_EXTENDED);  // 80h is replaced
    EXPECT_EQ(partitionTable[2].endSector, 11088u);
    driveTable[0].partitionCount = 3;

    EXPECT_EQ(writePartitionTable(0), 0);
    std::vector<uint8_t> after = wholeFile(img);
    for (size_t i = 0; i < after.size(); ++i) {
        // Only the four entries and the mark after them are left out. The boot program and the
        // signature at 0x1B8 must come through the write unchanged.
        if (i >= 0x1BE && i < 0x200) continue;
        ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
    EXPECT_EQ(after[0x1FE], 0x55);
    EXPECT_EQ(after[0x1FF], 0xAA);

    PartitionRecord kept[3];
    std::memcpy(kept, partitionTable, sizeof kept);
    clearPartitionTable();
    ASSERT_EQ(readPartitionTable(0), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(sameRecord(partitionTable[i], kept[i])) << i;
    // Unchanged entries stay in their slots byte for byte: the empty slot 1
    // with its stray bytes, the 80h of the extended entry, the system IDs.
    for (size_t i = 0x1BE; i < 0x1FE; ++i) ASSERT_EQ(after[i], before[i]) << "byte " << i;

    // A change goes into the record's own slot by the writer's rules.
    partitionTable[1].flags = FLAG_ACTIVE;
    // Record 1 was read from slot 0, so the change is expected at 0x1BE. The LBA type 0x0E is
    // turned into its CHS counterpart 0x06, both on the disk and in the record, because this
    // partition lies on cylinders 6 and 7.
    partitionTable[1].systemId = 0x0E;
    markRecordChanged(partitionTable[1]);
    EXPECT_EQ(writePartitionTable(0), 0);
    after = wholeFile(img);
    EXPECT_EQ(after[0x1BE + 0], 0x80);
    EXPECT_EQ(after[0x1BE + 4], 0x06);  // CHS form below cylinder 1023
    EXPECT_EQ(load32(&after[0x1BE + 8]), 6048u);
    EXPECT_EQ(partitionTable[1].systemId, 0x06);
    // Slots 1 to 3 are compared with the image from before the first write, so two writes in a row
    // have left them alone.
    for (size_t i = 0x1CE; i < 0x1FE; ++i) ASSERT_EQ(after[i], before[i]) << "byte " << i;
}

// An entry whose end lies before its start gives no usable length. It still counts as a record,
// flagged FLAG_DAMAGED, and its bytes must survive a write that changes a neighbour.
TEST_F(PartitionIoTest, Pc98EntryEndingBelowItsIplCylinderIsWrittenBackAsRead) {
    std::string img = addDisk(0, 0x80, 260, 2, 2, 512, KIND_PC98);
    putPc98Entry(img, 512, 0, {0xA0, 0xA1, 1, 1, 100, "GOOD            "});
    putPc98Entry(img, 512, 1, {0xA0, 0xA1, 200, 200, 150, "BROKEN          ", 16, 7});
    // The length is end - start + 1, here 249 - 250 + 1 = 0. The entry before gives 150 - 200 + 1
    // = -49, which wraps to 65487 in 16 bits, so a zero length alone would not reveal both.
    putPc98Entry(img, 512, 2, {0xA0, 0xA1, 250, 250, 249, "WRAPS TO ZERO   "});
    // 64 bytes from slot 1 on cover both damaged entries.
    std::vector<uint8_t> broken = bytesOf(img, 512 + 32, 64);

    ASSERT_EQ(readPartitionTable(0), 3);
    driveTable[0].partitionCount = 3;
    EXPECT_EQ(partitionTable[0].flags & FLAG_DAMAGED, 0);
    EXPECT_NE(partitionTable[1].flags & FLAG_DAMAGED, 0);
    EXPECT_NE(partitionTable[2].flags & FLAG_DAMAGED, 0);
    EXPECT_EQ(partitionTable[2].sectorCount, 0u);  // the 16-bit difference wraps to 0 cylinders

    partitionTable[0].systemId = 0x21;  // a change the user asked for elsewhere
    EXPECT_EQ(writePartitionTable(0), 0);
    EXPECT_EQ(bytesOf(img, 512 + 32, 64), broken);
    // Byte 1 of slot 0 holds the system ID. Finding 0x21 there proves that the table really was
    // written while the damaged entries stayed the same.
    EXPECT_EQ(bytesOf(img, 512 + 1, 1)[0], 0x21);
}

// Fills every slot the table has: 8 entries in a 256-byte sector, 16 in the larger ones. Sector 0
// is rewritten in the same call, so both writes are checked for each size.
TEST_F(PartitionIoTest, TableSectorWritesBySectorSize) {
    // Sector 0 rewrite and table write on each sector size: what lands on
    // the disk, and that the sectors around stay as they were.
    struct Case {
        uint32_t len, spt;
        uint16_t entries;
        size_t sector0Copied;  // bytes of sector 0 taken from the buffer
    } cases[] = {{256, 33, 8, 254}, {512, 17, 16, 510}, {1024, 8, 16, 512}};
    for (const Case& c : cases) {
        reboot("");
        std::string img = addDisk(0, 0x80, 40, 8, c.spt, c.len, KIND_PC98);
        putPattern(img, 0, 24 * c.len, uint8_t(c.len));
        // The table takes at most 512 bytes. On 1024-byte sectors the second half of sector 1
        // keeps its pattern, and the write must not disturb it.
        std::vector<uint8_t> zero(c.len > 512 ? 512 : c.len, 0);
        putBytes(img, c.len, zero.data(), zero.size());
        // Slot i covers cylinders 1 + 2i and 2 + 2i, so the areas are in order and do not overlap.
        // Slot 15 ends at cylinder 32, within the 40 of the disk.
        for (int i = 0; i < c.entries; ++i)
            putPc98Entry(img, c.len, i, {0xA0, 0xA1, uint16_t(1 + 2 * i), uint16_t(1 + 2 * i),
                                         uint16_t(2 + 2 * i), "AREA            "});
        std::vector<uint8_t> before = wholeFile(img);
        ASSERT_EQ(readPartitionTable(0), int16_t(c.entries)) << c.len;
        driveTable[0].partitionCount = c.entries;
        sectorRewriteFlag = 1;
        ASSERT_EQ(writePartitionTable(0), 0) << c.len;
        std::vector<uint8_t> after = wholeFile(img);
        size_t tableBytes = size_t(c.entries) * 32;
        for (size_t i = 0; i < after.size(); ++i) {
            if (i < c.len) {
                // Bytes taken from the buffer come first, then zeros, then the mark in the last
                // two bytes. With 1024-byte sectors that means 0 to 511 copied, 512 to 1021 zero,
                // and 55 AA at 1022 and 1023. The smaller sizes have no zero part, as the copy
                // reaches up to the mark.
                uint8_t want = i < c.sector0Copied ? before[i]
                               : i == c.len - 2    ? 0x55
                               : i == c.len - 1    ? 0xAA
                                                   : 0;
                ASSERT_EQ(after[i], want) << c.len << " sector 0 byte " << i;
            } else {
                ASSERT_EQ(after[i], before[i]) << c.len << " byte " << i << " (table " << tableBytes << ")";
            }
        }
    }
}

// An ordinary signature is written with the 55 AA tail. The values 0, E5E5E5E5 and FFFFFFFF are
// repeated in the tail instead of the mark, and the next read reports each of them as 0, meaning
// no signature.
TEST_F(PartitionIoTest, Pc98SignatureSectorRules) {
    struct Case {
        uint32_t signature;
        uint32_t tail;       // bytes 508-511
        uint32_t readBack;   // diskSignature after the next read
    } cases[] = {
        {0x12345678, 0xAA550000, 0x12345678},
        {0x00000000, 0x00000000, 0},
        {0xE5E5E5E5, 0xE5E5E5E5, 0},
        {0xFFFFFFFF, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        reboot("");
        std::string img = addDisk(0, 0x80, 20, 8, 17, 512, KIND_PC98);
        putPattern(img, 16 * 512, 512, 0x77);
        std::vector<uint8_t> before = bytesOf(img, 16 * 512, 512);
        readPartitionTable(0);
        // Set after the read, because reading a PC-98 table replaces diskSignature and would
        // discard the value under test.
        driveTable[0].diskSignature = c.signature;
        signatureWriteFlag = 1;
        ASSERT_EQ(writePartitionTable(0), 0);
        std::vector<uint8_t> after = bytesOf(img, 16 * 512, 512);
        EXPECT_EQ(load32(&after[0]), c.signature);
        EXPECT_EQ(load32(&after[508]), c.tail) << std::hex << c.signature;
        // Between the signature and its tail the pattern has to stay, so the sector must not be
        // rebuilt from zeros.
        for (int i = 4; i < 508; ++i) ASSERT_EQ(after[size_t(i)], before[size_t(i)]) << i;
        readPartitionTable(0);
        EXPECT_EQ(driveTable[0].diskSignature, c.readBack) << std::hex << c.signature;
    }
    // No signature sector on other sector sizes; the flag is cleared anyway.
    reboot("");
    std::string img = addDisk(0, 0x80, 20, 8, 33, 256, KIND_PC98);
    std::vector<uint8_t> before = wholeFile(img);
    readPartitionTable(0);
    driveTable[0].diskSignature = 0x12345678;
    signatureWriteFlag = 1;
    writePartitionTable(0);
    EXPECT_EQ(signatureWriteFlag, 0);
    std::vector<uint8_t> after = wholeFile(img);
    // The table sector is cut out of both images, and the rest must match in one comparison. That
    // includes sector 16, where a 512-byte disk would have received the signature.
    after.erase(after.begin() + 256, after.begin() + 512);  // the table sector
    before.erase(before.begin() + 256, before.begin() + 512);
    EXPECT_EQ(after, before);
}

TEST_F(PartitionIoTest, UnusedFormClearsTheStartAreaOnly) {
    std::string img = addDisk(0, 0x80, 20, 8, 17, 512, KIND_UNFORMATTED);
    putPattern(img, 0, 40 * 512, 0x33);
    std::vector<uint8_t> before = wholeFile(img);
    sectorRewriteFlag = 1;
    EXPECT_EQ(writePartitionTable(0), 0);
    EXPECT_EQ(sectorRewriteFlag, 0);
    std::vector<uint8_t> after = wholeFile(img);
    // The cleared area is 9216 bytes, or 18 sectors of 512. The pattern runs on to sector 40, so
    // clearing too little and clearing too much both show.
    for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], i < 9216 ? 0 : before[i]) << i;
}

// The record is changed before the question is asked, so an answer of no that still wrote
// something would alter the image.
TEST_F(PartitionIoTest, AnsweringNoWritesNothing) {
    reboot("n");
    std::string img = addDisk(0, 0x80, 20, 8, 17, 512, KIND_PC98);
    putPc98Entry(img, 512, 0, {0xA0, 0xA1, 1, 1, 10, "AREA            "});
    // The prompt is expected to use this line only up to the closing bracket; the text after it
    // must not appear in the question.
    char line[DRIVE_LINE_BYTES] = " 内蔵固定1台目 [80]   rest of the line";
    std::strcpy(driveLines[0], line);
    readPartitionTable(0);
    partitionTable[0].systemId = 0x21;
    std::vector<uint8_t> before = wholeFile(img);
    EXPECT_EQ(confirmAndWrite(0), -1);
    EXPECT_EQ(wholeFile(img), before);
    EXPECT_TRUE(onScreen(u8" 内蔵固定1台目 [80] に変更結果を書き込みます. よろしいですか？(y/n)いいえ"));
}

// Sectors 0, 1 and 9 belong to three areas that are read separately, each with its own message. A
// failure in one of them also has to block a later write.
TEST_F(PartitionIoTest, ReadFailuresNameTheAreaAndLeaveTheDiskAlone) {
    struct Case {
        uint32_t sector;
        const char* message;
    } cases[] = {
        {0, u8"MBR読込みでエラーが発生しました."},
        {1, u8"パーティションテーブル読込みでエラーが発生しました."},
        {9, u8"起動メニュー領域読込みでエラーが発生しました."},
    };
    for (const Case& c : cases) {
        reboot("");
        std::string img = addDisk(0, 0x80, 20, 8, 17, 512, KIND_PC98);
        putPc98Entry(img, 512, 0, {0xA0, 0xA1, 1, 1, 10, "AREA            "});
        failOn(machine::DiskFault::READ, c.sector, machine::DISK_STATUS_DATA_ERROR);
        driveTable[0].diskSignature = 0x5555;
        // The PC-98 reader itself reports -3, while readPartitionTable turns the same failure into
        // a count of 0. Slot 0 holds a valid entry, so that 0 cannot come from an empty table.
        EXPECT_EQ(readPc98Table(0), -3) << c.sector;
        EXPECT_TRUE(onScreen(c.message)) << c.sector;
        EXPECT_TRUE(onScreen("DISK I/O ERROR OCCURRED")) << c.sector;
        EXPECT_EQ(driveTable[0].diskSignature, 0x5555u);  // left as the scan set it
        EXPECT_EQ(readPartitionTable(0), 0);

        // Whatever a command then does, the table is not written over what
        // could not be read.
        std::vector<uint8_t> before = wholeFile(img);
        // Even an explicit request to rewrite sector 0 is refused, and the image stays identical.
        sectorRewriteFlag = 1;
        EXPECT_EQ(writePartitionTable(0), -3) << c.sector;
        EXPECT_EQ(wholeFile(img), before) << c.sector;
        EXPECT_FALSE(onScreen(u8"ディスクドライブに変更を書き込みました.")) << c.sector;
    }
}

TEST_F(PartitionIoTest, MbrReadAheadFailureKeepsSectorOneOffTheWrite) {
    std::string img = addDisk(0, 0x80, 20, 16, 63, 512, KIND_MBR);
    putPattern(img, 0, 16 * 512, 0x21);
    std::vector<uint8_t> e = mbrEntry(0x80, 0x06, 63, 1000);
    // Slots 1 to 3 are zeroed, as the pattern underneath would otherwise count as entries.
    std::vector<uint8_t> none(48, 0);
    putBytes(img, 0x1BE, e.data(), 16);
    putBytes(img, 0x1CE, none.data(), 48);
    // The fault is in sector 5, outside the MBR, so only a read that goes beyond sector 0 meets
    // it.
    failOn(machine::DiskFault::READ, 5, machine::DISK_STATUS_DATA_ERROR);
    std::vector<uint8_t> before = wholeFile(img);
    ASSERT_EQ(readPartitionTable(0), 1);  // the 512-byte read alone is enough
    driveTable[0].partitionCount = 1;
    partitionTable[0].flags = 0;
    EXPECT_EQ(writePartitionTable(0), 0);
    std::vector<uint8_t> after = wholeFile(img);
    EXPECT_EQ(after[0x1BE], 0x00);
    // Starts after sector 0: nothing beyond the MBR may be written, since the longer read of those
    // sectors failed.
    for (size_t i = 512; i < after.size(); ++i) ASSERT_EQ(after[i], before[i]) << i;
}

TEST_F(PartitionIoTest, LongSectorZeroKeepsEverythingButTheIplWord) {
    // 2048- and 4096-byte sectors: clearing the IPL word and writing the
    // table changes those two bytes of the disk and nothing else.
    for (uint32_t len : {2048u, 4096u}) {
        reboot("");
        std::string img = addDisk(0, 0x80, 40, 4, 8, len, KIND_PC98);
        putPattern(img, 0, 24 * len, uint8_t(len >> 8));
        const uint8_t mark[2] = {0x55, 0xAA};
        // The mark is in place beforehand, so rewriting it makes no difference and the IPL word
        // remains the only expected change.
        putBytes(img, len - 2, mark, 2);
        std::vector<uint8_t> table(512, 0);
        putBytes(img, len, table.data(), table.size());
        putPc98Entry(img, len, 0, {0xA0, 0xA1, 1, 1, 10, "AREA            "});
        std::vector<uint8_t> before = wholeFile(img);
        ASSERT_EQ(readPartitionTable(0), 1) << len;
        driveTable[0].partitionCount = 1;
        clearIplWord(0);
        ASSERT_EQ(writePartitionTable(0), 0) << len;
        std::vector<uint8_t> after = wholeFile(img);
        // The expected image is the old one with the IPL word zeroed, at bytes 250 and 251 for
        // these sector sizes.
        before[250] = before[251] = 0;
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], before[i]) << len << " byte " << i;
    }
}

TEST_F(PartitionIoTest, LongSectorZeroThatCannotBeReadIsNotWritten) {
    std::string img = addDisk(0, 0x80, 40, 4, 8, 2048, KIND_PC98);
    putPattern(img, 0, 2048, 7);
    putPc98Entry(img, 2048, 0, {0xA0, 0xA1, 1, 1, 10, "AREA            "});
    ASSERT_EQ(readPartitionTable(0), 1);
    driveTable[0].partitionCount = 1;
    std::vector<uint8_t> sector0 = bytesOf(img, 0, 2048);
    clearIplWord(0);
    // Set only after the table has been read, so it hits the read of sector 0 that the write
    // itself makes. The failure is then reported as a write error, the sector keeps its contents
    // and the rewrite flag is cleared.
    failOn(machine::DiskFault::READ, 0, machine::DISK_STATUS_DATA_ERROR);
    EXPECT_EQ(writePartitionTable(0), -3);
    EXPECT_EQ(bytesOf(img, 0, 2048), sector0);
    EXPECT_TRUE(onScreen(u8"MBR書込みでエラーが発生しました."));
    EXPECT_FALSE(onScreen(u8"ディスクドライブに変更を書き込みました."));
    EXPECT_EQ(sectorRewriteFlag, 0);
}

TEST_F(PartitionIoTest, WriteFailuresAreReportedAndNeverCalledWritten) {
    struct Case {
        // A fault in sector 1 brings up both messages, a fault in sector 0 only the MBR one.
        // Either way the result is -3 and the success message must not appear.
        uint32_t sector;
        bool rewriteSector0;
        std::vector<std::string> lines;
    } cases[] = {
        {1, false, {u8"パーティションテーブル書込みでエラーが発生しました.", u8"MBR書込みでエラーが発生しました."}},
        // Sector 0 fails, the table after it is written: still a failure.
        {0, true, {u8"MBR書込みでエラーが発生しました."}},
    };
    for (const Case& c : cases) {
        reboot("");
        std::string img = addDisk(0, 0x80, 20, 8, 17, 512, KIND_PC98);
        putPc98Entry(img, 512, 0, {0xA0, 0xA1, 1, 1, 10, "AREA            "});
        readPartitionTable(0);
        driveTable[0].partitionCount = 1;
        failOn(machine::DiskFault::WRITE, c.sector, machine::DISK_STATUS_WRITE_PROTECT);
        sectorRewriteFlag = c.rewriteSector0;
        EXPECT_EQ(writePartitionTable(0), -3) << c.sector;
        for (const std::string& l : c.lines) EXPECT_TRUE(onScreen(l)) << l;
        EXPECT_FALSE(onScreen(u8"ディスクドライブに変更を書き込みました.")) << c.sector;
        EXPECT_EQ(sectorRewriteFlag, 0);
    }
}

// Works on the global record table without a disk, so it clears the table before and after itself.
TEST(PartitionRecords, SortKeepsEqualStartsInTableOrderAndComparesUnsigned) {
    clearPartitionTable();
    // 0x90000000 is negative as a signed 32-bit number and would come first in a signed
    // comparison; unsigned, it belongs last. The two pairs of equal starts show whether the sort
    // is stable.
    const uint32_t starts[] = {0x90000000u, 500, 100, 500, 100};
    for (int i = 0; i < 5; ++i) {
        partitionTable[i].startSector = starts[i];
        partitionTable[i].sectorCount = 10;
        partitionTable[i].endSector = starts[i] + 10;
        partitionTable[i].systemId = uint8_t(i);  // the table order, to follow the records by
        partitionTable[i].name[0] = uint8_t('A' + i);
    }
    // A start of 1 would move to the front if the sort went past the five records it was given.
    partitionTable[5].startSector = 1;  // past the count: not sorted in
    EXPECT_EQ(sortPartitionRecords(5), 0);
    // Start 100 is in records 2 and 4, start 500 in 1 and 3, and the large value in 0. Each pair
    // keeps its earlier record first.
    const uint8_t order[] = {2, 4, 1, 3, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(partitionTable[i].systemId, order[i]) << i;
        EXPECT_EQ(partitionTable[i].name[0], 'A' + order[i]) << i;  // whole records move
        EXPECT_EQ(partitionTable[i].startSector, starts[order[i]]) << i;
    }
    EXPECT_EQ(partitionTable[5].startSector, 1u);
    clearPartitionTable();
}
