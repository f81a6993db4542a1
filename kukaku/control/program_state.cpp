/*
 * Puts the globals that the disk, layout and formatting code share back to their start values in
 * one pass, so a run or test does not inherit the last one's state.
 */
#include "kukaku/control/program_state.h"

#include <string.h>

#include "kukaku/base/options.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_discovery.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/partition_writer.h"
#include "kukaku/ops/fat_formatter.h"
#include "runtime/dos_io.h"

void resetProgramState() {
    resetStandardStreams();
    optionFlags = 0;
    dosDriveMapMissing = 0;
    dosDriveMap = 0;
    // Pointers here and below are overwritten, not freed, so a reset after allocation loses those
    // buffers until start-up allocates new ones.
    sectorBuffer = pc98::FarPtr{0, 0};
    for (int i = 0; i < MAX_DRIVES; ++i) driveLines[i] = 0;
    for (int i = 0; i < MAX_PARTITIONS; ++i) partitionLines[i] = 0;
    memset(driveTable, 0, sizeof driveTable);
    driveCount = 0;
    memset(&driveGeometry, 0, sizeof driveGeometry);
    memset(startArea, 0, START_AREA_BYTES);
    clearPartitionTable();
    // Starts true, as iplwareCheckFlag does; clearing every flag alike would change the start
    // state.
    mbrFollowingSectorsLoaded = true;
    startAreaUnread = false;
    gptInStartArea = false;
    sectorRewriteFlag = false;
    signatureWriteFlag = false;
    iplwareCheckFlag = true;
    lastVolumeSerial = 0;
}
