// Both partition-table readers followed by a write of the unchanged table.
// The input is the first sectors of a disk of a geometry drawn from it; the
// scan classifies it, the drive is selected as the selection loop does it,
// its table is read and written straight back.  Nothing changed a record, so
// every byte on the disk must be what it was: for a PC-98 table and a PC/AT
// one, each entry the reader took as a partition in its own place, entries
// it did not take untouched, and everything around them as the reader loaded
// it.  A write the program refuses (the start of the disk could not be read,
// or the disk carries a GPT) leaves the disk as it was too.  The read is checked for sorted records
// within the table's capacity, and a second read of what was written gives
// the same records.
//
// Then the release command takes one partition, drawn from the input, and
// the table is written again: a table that lost a partition is
// written anew in start order, so entry i must hold record i, each with the
// very bytes it was read with, and every entry behind them must be empty.
#include <cstring>

#include "fuzz/fuzz_machine.h"
#include "kukaku/base/result_codes.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/mbr_format.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/partition_writer.h"
#include "kukaku/ops/partition_release.h"
#include "kukaku/scan/drive_scan.h"
#include "machine/keyboard.h"

namespace {
const size_t COMPARED = 40 * 4096;

bool sameRecords(const PartitionRecord* a, const PartitionRecord* b, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i)
        if (a[i].startSector != b[i].startSector || a[i].sectorCount != b[i].sectorCount ||
            a[i].flags != b[i].flags || a[i].systemId != b[i].systemId || a[i].mid != b[i].mid ||
            std::memcmp(a[i].name, b[i].name, sizeof a[i].name) != 0 ||
            std::memcmp(a[i].rawEntry, b[i].rawEntry, sizeof a[i].rawEntry) != 0 ||
            a[i].tableSlot != b[i].tableSlot)
            return false;
    return true;
}

// The table on the disk: the PC/AT entries in sector 0, or the PC-98 table
// at the front of sector 1.
std::vector<uint8_t> tableOnDisk(const std::vector<uint8_t>& disk, const DriveRecord& d, uint16_t& entryBytes,
                                 uint16_t& entries) {
    size_t at = MBR_ENTRIES;
    entryBytes = MBR_ENTRY_BYTES;
    entries = MBR_ENTRY_COUNT;
    if (d.layoutKind & KIND_PC98) {
        at = d.sectorSize;
        entryBytes = PC98_ENTRY_BYTES;
        entries = d.maxEntries > PC98_ENTRIES_512 ? uint16_t(PC98_ENTRIES_512) : d.maxEntries;
    }
    size_t bytes = size_t(entryBytes) * entries;
    if (disk.size() < at + bytes) return std::vector<uint8_t>();
    return std::vector<uint8_t>(disk.begin() + long(at), disk.begin() + long(at + bytes));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    machine::Geometry g = fuzz::drawGeometry(in, 2048);
    fuzz::Pc98 pc;
    pc.attachRaw(0x80, g, in.rest(), in.restSize());
    static std::vector<uint8_t> before, after;
    pc.diskStart(0x80, COMPARED, before);
    pc.startProgram(0x80);
    driveCount = scanDrives();
    CHECK(driveCount <= 1);
    if (driveCount == 0) return 0;  // too short for its first sectors
    DriveRecord& d = driveTable[0];
    if (d.layoutKind == KIND_UNFORMATTED) return 0;

    clearPartitionTable();
    std::memset(startArea, 0, START_AREA_BYTES);
    d.partitionCount = uint16_t(readPartitionTable(0));
    CHECK(d.partitionCount <= ((d.layoutKind & KIND_PC98) ? d.maxEntries : 4));
    for (uint16_t i = 1; i < d.partitionCount; ++i)
        CHECK(partitionTable[i - 1].startSector <= partitionTable[i].startSector);
    try {
        writePartitionTable(0);
    } catch (const fuzz::ProgramEnded&) {
        CHECK(false);  // writing asks nothing
    }
    pc.diskStart(0x80, COMPARED, after);
    CHECK(after == before);

    // What was written reads back as the same records.
    PartitionRecord first[MAX_PARTITIONS];
    std::memcpy(first, partitionTable, sizeof first);
    uint16_t count = d.partitionCount;
    clearPartitionTable();
    std::memset(startArea, 0, START_AREA_BYTES);
    CHECK(readPartitionTable(0) == count);
    CHECK(sameRecords(first, partitionTable, count));

    // The release command on the partition the input's last byte names.
    // Only a table the program writes is looked at.
    bool written = (d.layoutKind & (KIND_PC98 | KIND_MBR)) && !startAreaUnread && !gptInStartArea &&
                   uint32_t(d.heads) * d.sectorsPerTrack != 0;
    if (count == 0 || !written) return 0;
    std::vector<machine::Key> keys(data[size - 1] % count);
    for (machine::Key& k : keys) machine::keyForName("DOWN", k);
    keys.emplace_back();
    machine::keyForName("ENTER", keys.back());
    pc.setKeys(keys);
    try {
        CHECK(releasePartition(0) == RESULT_OK);
        writePartitionTable(0);
    } catch (const fuzz::ProgramEnded&) {
        CHECK(false);  // the keys choose a partition
    }
    CHECK(d.partitionCount == count - 1);
    count = d.partitionCount;
    std::memcpy(first, partitionTable, sizeof first);
    uint16_t entryBytes = 0, entries = 0;
    pc.diskStart(0x80, COMPARED, after);
    std::vector<uint8_t> table = tableOnDisk(after, d, entryBytes, entries);
    CHECK(!table.empty());
    CHECK(count <= entries);
    for (uint16_t i = 0; i < entries; ++i) {
        const uint8_t* entry = table.data() + size_t(i) * entryBytes;
        if (i < count) {
            CHECK(std::memcmp(entry, first[i].rawEntry, entryBytes) == 0);
        } else {
            for (uint16_t b = 0; b < entryBytes; ++b) CHECK(entry[b] == 0);
        }
    }
    clearPartitionTable();
    std::memset(startArea, 0, START_AREA_BYTES);
    CHECK(readPartitionTable(0) == count);
    for (uint16_t i = 0; i < count; ++i) CHECK(partitionTable[i].tableSlot == i);
    return 0;
}
