// kukaku/disk/: the drive table and every sector transfer through the disk
// BIOS.
//
// Sector transfers through the PC-98 disk BIOS (INT 1Bh), by linear sector
// number, through the sector buffer; one BIOS call per request, no retries.
#pragma once
#include <stdint.h>

#include "kukaku/disk/drive_table.h"
#include "machine/pc98.h"

enum { MAX_TRANSFER = 32768 };

// What a sector transfer gives: 0 when it succeeded, else the disk error
// code (the BIOS status >> 4, 1 for a failure whose status is below 10h),
// or -1 for a request refused before any I/O.
typedef int16_t BiosStatus;

// The far transfer buffer every disk transfer goes through (allocated at
// start-up, 128 KiB from a 64 KiB boundary); null while not allocated.
extern pc98::FarPtr sectorBuffer;
// copyUnmasked XORs every 16-bit word with this; the PC/AT boot program is
// kept masked with it.
enum : uint16_t { BOOT_CODE_MASK = 0x4B6B };

// 0 when the drive is connected and sensed with a sector length of 256,
// 512, 1024, 2048 or 4096 bytes, -1 otherwise.
Result senseDrive(uint16_t daua, DriveGeometry* geometry);
// One BIOS call on the far buffer: never -1.
BiosStatus biosReadSectors(uint16_t daua, uint16_t sectorLow, uint16_t sectorHigh,
                           uint16_t byteCount, pc98::FarPtr buffer);
BiosStatus biosWriteSectors(uint16_t daua, uint16_t sectorLow, uint16_t sectorHigh,
                            uint16_t byteCount, pc98::FarPtr buffer);

// -1 (no I/O, no message) for more than MAX_TRANSFER; a failure has shown
// its error line.
BiosStatus readSectors(uint16_t daua, uint16_t sectorLow, uint16_t sectorHigh, uint16_t byteCount,
                       void* destination);
BiosStatus writeSectors(uint16_t daua, uint16_t sectorLow, uint16_t sectorHigh, uint16_t byteCount,
                        const void* source);
// Writes at base + index * multiplier; -1 for a multiplier of 0 or above 8,
// or a sector number that does not fit in 32 bits.
BiosStatus writeSectorsAt(uint16_t daua, uint16_t multiplier, uint32_t index, uint32_t base,
                          uint16_t byteCount, const void* source);
void reportDiskError(uint16_t code, uint16_t daua, uint16_t sectorLow, uint16_t sectorHigh);

void copyFromSectorBuffer(void* destination, pc98::FarPtr buffer, uint16_t byteCount);
void copyToSectorBuffer(pc98::FarPtr buffer, const void* source, uint16_t byteCount);
void copyUnmasked(void* destination, const void* source, uint16_t byteCount);

uint16_t bootDeviceDaua();
uint32_t clockSerial();
