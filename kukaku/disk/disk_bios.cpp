/*
 * Moves sectors between the callers' memory and the disk through one shared far buffer, with one
 * BIOS interrupt per request. Reads go from disk to buffer to destination, writes from source to
 * buffer to disk, so the buffer's contents last only until the next transfer and it must be
 * allocated before the first. Failures are shown on screen here and also returned, which leaves
 * callers to decide only what happens next. Drive sensing and a few small BIOS and DOS queries use
 * the same register interface.
 */
#include "kukaku/disk/disk_bios.h"

#include <string.h>

#include "runtime/byte_order.h"
#include "runtime/dos_io.h"
#include "kukaku/ui/screen.h"

pc98::FarPtr sectorBuffer = {0, 0};

namespace {
const uint16_t DAUA_SCSI_BIT = 0x20;
const uint16_t DAUA_UNIT_BITS = 0x0F;
const uint8_t DAUA_LINEAR_MASK = 0x7F;  // bit 7 clear: linear sector numbers
const uint8_t SASI_UNIT_BITS = 0x0F;

const uint16_t MAX_MULTIPLIER = 8;
const BiosStatus UNCLASSIFIED_FAILURE = 1;
const uint16_t ERROR_LINE_ATTRIBUTE = 0xC5;
const uint16_t ERROR_LINE_WIDTH = 74;

BiosStatus transfer(uint8_t command, uint16_t daua, uint16_t sectorLow, uint16_t sectorHigh,
                    uint16_t byteCount, pc98::FarPtr buffer) {
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = command;
    // The mask turns a drive number such as 0xA1 into 0x21; senseDrive passes the number unmasked.
    r.h.al = uint8_t(daua & DAUA_LINEAR_MASK);
    r.x.bx = byteCount;
    r.x.cx = sectorLow;
    r.x.dx = sectorHigh;
    r.x.es = buffer.seg;
    r.x.bp = buffer.off;
    pc98::interrupt(pc98::INT_DISK, r);
    if (!r.x.cflag) return 0;
    // A failure whose status has no upper bits must not read as success.
    BiosStatus code = BiosStatus(r.h.ah >> 4);
    // Status 0x60 gives 6; status 0x05 shifts down to 0 and is returned as 1.
    return code != 0 ? code : UNCLASSIFIED_FAILURE;
}

// The sector lengths the disk BIOS can report for a usable fixed disk.
bool isSectorLength(uint16_t bytes) {
    return bytes == 256 || bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
}

}  // namespace

Result senseDrive(uint16_t daua, DriveGeometry* geometry) {
    uint16_t equipment;
    if (daua & DAUA_SCSI_BIT)
        equipment = pc98::peekByte(pc98::BIOS_SEGMENT, pc98::BIOS_SCSI_EQUIPMENT);
    else
        equipment = uint16_t(pc98::peekByte(pc98::BIOS_SEGMENT, pc98::BIOS_DISK_EQUIPMENT) & SASI_UNIT_BITS);
    // For 0xA1, bit 0x20 selects the SCSI byte and unit 1 its bit 1. Only one byte is read, so
    // SCSI units above 7 are never found, nor others above 3 because of the mask. An absent unit
    // is turned down without a BIOS call.
    if (((equipment >> (daua & DAUA_UNIT_BITS)) & 1) == 0) return -1;

    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = pc98::DISK_SENSE_NEW;
    r.h.al = uint8_t(daua);
    pc98::interrupt(pc98::INT_DISK, r);
    if (r.x.cflag) return -1;
    // A unit that reports no usable sector length (0 from a unit without a
    // medium) cannot be read sector by sector: it is not taken as a drive.
    if (!isSectorLength(r.x.bx)) return -1;
    // The geometry is filled in only on success; every -1 above leaves the caller's structure
    // untouched.
    geometry->sectorLength = r.x.bx;
    geometry->sectorsPerTrack = r.h.dl;
    geometry->heads = r.h.dh;
    geometry->cylinders = r.x.cx;
    return 0;
}

BiosStatus biosReadSectors(uint16_t daua, uint16_t sectorLow, uint16_t sectorHigh,
                           uint16_t byteCount, pc98::FarPtr buffer) {
    return transfer(pc98::DISK_READ, daua, sectorLow, sectorHigh, byteCount, buffer);
}

BiosStatus biosWriteSectors(uint16_t daua, uint16_t sectorLow, uint16_t sectorHigh,
                            uint16_t byteCount, pc98::FarPtr buffer) {
    return transfer(pc98::DISK_WRITE, daua, sectorLow, sectorHigh, byteCount, buffer);
}

BiosStatus readSectors(uint16_t daua, uint16_t sectorLow, uint16_t sectorHigh, uint16_t byteCount,
                       void* destination) {
    // BIOS results lie between 0 and 15, so -1 clearly marks a refused request; in that case the
    // destination is not written.
    if (byteCount > MAX_TRANSFER) return -1;
    BiosStatus code = biosReadSectors(daua, sectorLow, sectorHigh, byteCount, sectorBuffer);
    // The destination gets the buffer whatever the result: callers check it.
    copyFromSectorBuffer(destination, sectorBuffer, byteCount);
    // Can be called whatever the result, because it does nothing for code 0.
    reportDiskError(uint16_t(code), daua, sectorLow, sectorHigh);
    return code;
}

BiosStatus writeSectors(uint16_t daua, uint16_t sectorLow, uint16_t sectorHigh, uint16_t byteCount,
                        const void* source) {
    if (byteCount > MAX_TRANSFER) return -1;
    // The copy has to come first: the BIOS writes whatever the shared buffer holds, which may be
    // left from an earlier transfer.
    copyToSectorBuffer(sectorBuffer, source, byteCount);
    BiosStatus code = biosWriteSectors(daua, sectorLow, sectorHigh, byteCount, sectorBuffer);
    reportDiskError(uint16_t(code), daua, sectorLow, sectorHigh);
    return code;
}

BiosStatus writeSectorsAt(uint16_t daua, uint16_t multiplier, uint32_t index, uint32_t base,
                          uint16_t byteCount, const void* source) {
    if (multiplier == 0 || multiplier > MAX_MULTIPLIER) return -1;
    // A sector number past 32 bits would wrap round to the start of the
    // disk: refused like a bad multiplier, without I/O.
    uint64_t wide = uint64_t(index) * multiplier + base;
    // Index 100 with multiplier 4 and base 8 is sector 408. Index 0x20000000 with multiplier 8 and
    // base 0 gives 0x100000000, which cut to 32 bits would be sector 0.
    if (wide > 0xFFFFFFFFu) return -1;
    uint32_t sector = uint32_t(wide);
    // The BIOS takes the number in two halves: sector 0x12345 goes out as low 0x2345 and high 1.
    return writeSectors(daua, uint16_t(sector & 0xFFFF), uint16_t(sector >> 16), byteCount, source);
}

void reportDiskError(uint16_t code, uint16_t daua, uint16_t sectorLow, uint16_t sectorHigh) {
    if (code == 0) return;
    unsigned long sector = (unsigned long)sectorLow | ((unsigned long)sectorHigh << 16);
    errorPrintf("   DISK I/O ERROR OCCURRED. DAUA=%2.2X, SECTOR=%lx～, ErCode=%4.2X\r\n",
                (unsigned)daua, sector, (unsigned)code);
    // The message ends in one line break, so it stands in the row above the cursor.
    paintAttributes(0, uint16_t(cursorRow() - 1), ERROR_LINE_ATTRIBUTE, ERROR_LINE_WIDTH);
}

void copyFromSectorBuffer(void* destination, pc98::FarPtr buffer, uint16_t byteCount) {
    // Whole words only: a count of 5 copies 4 bytes, and a count of 0 or 1 copies nothing.
    uint16_t words = uint16_t(byteCount / 2);
    if (words == 0) return;
    pc98::farRead(destination, buffer, uint16_t(words * 2));
}

void copyToSectorBuffer(pc98::FarPtr buffer, const void* source, uint16_t byteCount) {
    uint16_t words = uint16_t(byteCount / 2);
    if (words == 0) return;
    pc98::farWrite(buffer, source, uint16_t(words * 2));
}

// XOR with a fixed word undoes itself, so the same call masks and unmasks. Each word is read
// before it is written, which allows source and destination to be the same buffer. The last byte
// of an odd count is left unwritten.
void copyUnmasked(void* destination, const void* source, uint16_t byteCount) {
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    for (uint16_t i = 0; i + 1 < byteCount; i = uint16_t(i + 2))
        store16(d + i, uint16_t(load16(s + i) ^ BOOT_CODE_MASK));
}

uint16_t bootDeviceDaua() { return pc98::peekByte(pc98::BIOS_SEGMENT, pc98::BIOS_BOOT_DEVICE); }

// Packs the day into the lowest byte, then hour, minute and second: the 15th at 12:34:56 gives
// 0x38220C0F. Month and year do not enter, so the value can recur in another month.
uint32_t clockSerial() {
    pc98::Regs date;
    pc98::clearRegs(date);
    date.h.ah = pc98::DOS_GET_DATE;
    pc98::interrupt(pc98::INT_DOS, date);
    pc98::Regs time;
    pc98::clearRegs(time);
    time.h.ah = pc98::DOS_GET_TIME;
    pc98::interrupt(pc98::INT_DOS, time);
    return uint32_t(date.h.dl) | (uint32_t(time.h.ch) << 8) | (uint32_t(time.h.cl) << 16) |
           (uint32_t(time.h.dh) << 24);
}
