// Layout and boot-code recognition: what starts a disk, from its first
// sectors, as a LayoutKind with its 4-character name.
#pragma once
#include <stdint.h>

#include "kukaku/disk/drive_table.h"

// Every LayoutKind value.  Only KIND_PC98 (bit 15) and KIND_MBR (bit 0)
// decide what the program does with a disk; the rest name what was seen.
enum {
    KIND_GRUB = 0x0011,
    KIND_APPLE = 0x0018,
    KIND_LILO = 0x0021,
    KIND_SUN = 0x0028,
    KIND_MBM = 0x0031,
    KIND_BSD = 0x0038,
    KIND_RDSK = 0x0048,          // has no name: shown as 0048
    KIND_X68 = 0x0068,
    KIND_SUPERFLOPPY = 0x0080,
    KIND_SUPERFLOPPY_LIKE = 0x0081,
    KIND_SUPERFLOPPY_UNSURE = 0x0083,
    KIND_FLOPPY = 0x0084,
    KIND_OPTICAL = 0x0088,
    KIND_IBM = 0x0101,
    KIND_IBM2 = 0x0201,
    KIND_MS95 = 0x0301,
    KIND_IBM4 = 0x0401,
    KIND_IBM5 = 0x0501,
    KIND_IBM6 = 0x0601,
    KIND_WIN7 = 0x0701,
    KIND_UNKNOWN = 0x0800,
    KIND_GPT = 0x1000,
    KIND_GPT_PLUS = 0x1001,
    KIND_HYBRID_GPT = 0x1701,
    KIND_NEC_PLUS = 0x8001,
};

// Results of probeLayout.
enum {
    PROBE_OK = 0,
    PROBE_NO_DRIVE = 1,      // the sense failed
    PROBE_UNREADABLE = 2,    // the first sectors could not be read
};

// Senses the drive, reads its first sectors into the start-area buffer and
// classifies them into the cleared record: geometry, layoutKind,
// diskSignature and a preliminary partitionCount.
int16_t probeLayout(uint16_t daua, DriveRecord* record);
// The kind's 4-character name; kinds without one are written "%4.4X" into a
// shared buffer that the next such call overwrites.
const char* layoutKindName(uint16_t kind);
// 0 when the four bytes of tag occur at an offset below range (reading up to
// range + 2); 1 when not, or when the tag is empty.
int16_t findTag(const uint8_t* buffer, const char* tag, uint16_t range);
// 0 when all length bytes equal value, -1 otherwise.
int16_t isFilledWith(const uint8_t* buffer, uint8_t value, uint16_t length);
