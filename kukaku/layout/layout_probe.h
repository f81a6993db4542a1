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
// What the first bytes of a volume (a partition, or a whole disk) show
// lies on it: a FAT boot sector (a jump, 55 AA where the sectors are 512
// bytes or more, and the boot-sector markers the superfloppy recognition
// takes or a BPB of sound values), an NTFS boot sector ("NTFS    " at 3),
// an ext2/3/4 superblock (EF53h 1024 bytes in).  bytes holds
// VOLUME_PROBE_BYTES from the volume's first byte; sectorSize is the
// disk's.
typedef int16_t VolumeKind;
enum : VolumeKind { VOLUME_NONE = 0, VOLUME_FAT = 1, VOLUME_NTFS = 2, VOLUME_EXT = 3 };
enum { VOLUME_PROBE_BYTES = 2048 };
VolumeKind probeVolume(const uint8_t* bytes, uint16_t sectorSize);
// How many bytes the volume that probeVolume found as kind spans, from
// its first byte, as its boot sector or superblock gives it.
uint64_t volumeBytes(const uint8_t* bytes, VolumeKind kind);
// Whether the boot sector's BPB holds values a FAT driver would take (128
// to 4096 bytes a sector, a power of two of sectors a cluster, a reserved
// sector, one or two FATs): without one there is no FAT volume to open.
bool hasSoundBpb(const uint8_t* sector);
// "FAT", "NTFS", "ext2/3/4"; "" for VOLUME_NONE.
const char* volumeKindName(VolumeKind kind);
// The kind's 4-character name; kinds without one are written "%4.4X" into a
// shared buffer that the next such call overwrites.
const char* layoutKindName(uint16_t kind);
// 0 when the four bytes of tag occur at an offset below range (reading up to
// range + 2); 1 when not, or when the tag is empty.
int16_t findTag(const uint8_t* buffer, const char* tag, uint16_t range);
// 0 when all length bytes equal value, -1 otherwise.
int16_t isFilledWith(const uint8_t* buffer, uint8_t value, uint16_t length);
