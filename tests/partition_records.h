// The selected drive's partition records set up in memory, without a disk:
// drive 0 of the drive table, the record table and the partition lines.
#pragma once
#include <cstdint>

#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/partition_table.h"
#include "machine_fixture.h"

// Drive 0's shape: its layout kind and geometry; the rest left as it is.
DriveRecord& putDrive(uint16_t kind, uint16_t heads, uint16_t sectorsPerTrack, uint16_t sectorSize);

// Record i of the partition table: where it starts, its sectors (the end
// follows from the two), its system ID and flags; the rest left as it is.
PartitionRecord& putRecord(int i, uint32_t start, uint32_t count, uint8_t id, uint8_t flags = 0);

// One drive in the drive table (all its fields zero), no records, the
// partition lines in buffers of the test's own, the display mode and the
// write flag reset; the display mode reset again after the test.
class PartitionRecordsTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;
};
