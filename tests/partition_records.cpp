#include "partition_records.h"

#include <cstring>

#include "kukaku/base/options.h"
#include "kukaku/layout/partition_writer.h"

namespace {
char lineBuffers[MAX_PARTITIONS][PARTITION_LINE_BYTES];
}  // namespace

DriveRecord& putDrive(uint16_t kind, uint16_t heads, uint16_t sectorsPerTrack, uint16_t sectorSize) {
    DriveRecord& d = driveTable[0];
    d.layoutKind = kind;
    d.heads = heads;
    d.sectorsPerTrack = sectorsPerTrack;
    d.sectorSize = sectorSize;
    return d;
}

PartitionRecord& putRecord(int i, uint32_t start, uint32_t count, uint8_t id, uint8_t flags) {
    PartitionRecord& r = partitionTable[i];
    r.startSector = start;
    r.sectorCount = count;
    r.endSector = start + count;
    r.systemId = id;
    r.flags = flags;
    return r;
}

void PartitionRecordsTest::SetUp() {
    MachineTest::SetUp();
    for (int i = 0; i < MAX_PARTITIONS; ++i) partitionLines[i] = lineBuffers[i];
    std::memset(driveTable, 0, sizeof driveTable);
    driveCount = 1;
    clearPartitionTable();
    optionFlags = 0;
    sectorRewriteFlag = 0;
}

void PartitionRecordsTest::TearDown() {
    optionFlags = 0;
    MachineTest::TearDown();
}
