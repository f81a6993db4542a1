// Layout and boot-code recognition: what starts a disk, from its first
// sectors, as a LayoutKind with its 4-character name.
#pragma once
#include <stdint.h>

#include "kukaku/disk/drive_table.h"


// Results of probeLayout.
typedef int16_t ProbeResult;

enum : ProbeResult {
    PROBE_OK = 0,
    PROBE_NO_DRIVE = 1,      // the sense failed
    PROBE_UNREADABLE = 2,    // the first sectors could not be read
};

// Senses the drive, reads its first sectors into the start-area buffer and
// classifies them into the cleared record: geometry, layoutKind,
// diskSignature and a preliminary partitionCount.
ProbeResult probeLayout(uint16_t daua, DriveRecord* record);
// The kind's 4-character name; kinds without one are written "%4.4X" into a
// shared buffer that the next such call overwrites.
const char* layoutKindName(uint16_t kind);
// 0 when the four bytes of tag occur at an offset below range (reading up to
// range + 2); 1 when not, or when the tag is empty.
int16_t findTag(const uint8_t* buffer, const char* tag, uint16_t range);
// 0 when all length bytes equal value, -1 otherwise.
int16_t isFilledWith(const uint8_t* buffer, uint8_t value, uint16_t length);
