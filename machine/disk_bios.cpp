// The fixed-disk part of the PC-98 disk BIOS, INT 1Bh: sense (04h, 84h),
// read (06h), write (05h) and recalibrate (07h), over image files.
//
// Transfers: BX bytes to or from ES:BP, from the first byte of a sector
// that AL's bit 7 says how to find.  Clear (AL 00h-03h, 20h-27h): the
// linear sector number in DX:CX.  Set (80h-83h, A0h-A7h): cylinder CX,
// head DH and sector DL, all counted from 0, in the image's geometry (the
// one the sense reports); a head or sector past the geometry is refused
// with the equipment-check status.  A count that is not a whole number of sectors moves exactly the
// bytes asked for: a read fills only those bytes of the buffer, a write
// changes only those bytes of its last sector and keeps the rest of that
// sector as it was (as a read-modify-write would).  A failed transfer moves
// nothing.  Every call leaves one trace line.
#include <cstring>

#include "machine.h"

namespace machine {

bool isFixedDiskDaua(uint8_t daua) {
    return (daua >= 0x80 && daua <= 0x83) || (daua >= 0xA0 && daua <= 0xA7);
}

namespace {
enum : uint8_t {
    DAUA_CHS_ADDRESSING = 0x80,  // in AL of a transfer: bit 7 set = cylinder, head, sector
};
}  // namespace

bool Machine::attachDisk(uint8_t daua, std::unique_ptr<DiskImage> image) {
    if (!isFixedDiskDaua(daua) || disk(daua) || !image) return false;
    AttachedDisk d;
    d.daua = daua;
    d.sense = image->geometry();
    d.image = std::move(image);
    disks_.push_back(std::move(d));
    uint16_t at = (daua & 0x20) ? BIOS_SCSI_EQUIPMENT : BIOS_DISK_EQUIPMENT;
    memory_.setByte(at, uint8_t(memory_.byte(at) | (1u << (daua & 0x07))));
    return true;
}

bool Machine::closeDisks(std::string& errors) {
    bool ok = true;
    for (AttachedDisk& d : disks_) {
        std::string error;
        if (d.image->close(error)) continue;
        if (!ok) errors += "\n";
        errors += error;
        ok = false;
    }
    return ok;
}

AttachedDisk* Machine::disk(uint8_t daua) {
    for (AttachedDisk& d : disks_)
        if (d.daua == daua) return &d;
    return nullptr;
}

void Machine::setBootDevice(uint8_t daua) { memory_.setByte(BIOS_BOOT_DEVICE, daua); }

const DiskFault* Machine::findFault(uint8_t daua, DiskFault::Kind kind, uint64_t first,
                                    uint64_t count, uint16_t bytes) {
    const DiskFault* fired = nullptr;
    for (DiskFault& f : diskFaults_) {
        if (f.daua != daua) continue;
        if (kind == DiskFault::SENSE) {
            if (f.kind != DiskFault::SENSE) continue;
        } else {
            if (f.kind != kind && f.kind != DiskFault::READ_OR_WRITE) continue;
            if (f.bytes != 0 && f.bytes != bytes) continue;
            if (f.sector < first || f.sector >= first + count) continue;
        }
        ++f.matched;
        if (!fired && (f.ordinal == 0 || f.matched == f.ordinal)) fired = &f;
    }
    return fired;
}

void Machine::int1B(pc98::Regs& r) {
    switch (r.h.ah & pc98::DISK_COMMAND_BITS) {
    case pc98::DISK_SENSE: diskSense(r); return;
    case pc98::DISK_READ: diskTransfer(r, false); return;
    case pc98::DISK_WRITE: diskTransfer(r, true); return;
    case pc98::DISK_RECALIBRATE: {
        // Nothing to move on an image: it succeeds on every attached unit.
        uint8_t daua = uint8_t(r.h.al | 0x80);
        r.h.ah = disk(daua) ? DISK_STATUS_OK : DISK_STATUS_NOT_READY;
        r.x.cflag = r.h.ah != DISK_STATUS_OK;
        trace("disk recalibrate daua=%02X status=%02X", daua, r.h.ah);
        return;
    }
    default: break;
    }
    uint8_t function = r.h.ah;
    r.h.ah = DISK_STATUS_EQUIPMENT_CHECK;
    r.x.cflag = 1;
    trace("disk function=%02X daua=%02X status=%02X", function, r.h.al | 0x80, r.h.ah);
}

void Machine::diskSense(pc98::Regs& r) {
    uint8_t daua = uint8_t(r.h.al | 0x80);
    bool geometryWanted = (r.h.ah & pc98::DISK_SENSE_GEOMETRY_BIT) != 0;
    AttachedDisk* d = disk(daua);
    uint8_t status = DISK_STATUS_OK;
    if (!d) {
        status = DISK_STATUS_NOT_READY;
    } else if (const DiskFault* f = findFault(daua, DiskFault::SENSE, 0, 0, 0)) {
        status = f->status;
    }
    if (status == DISK_STATUS_OK && geometryWanted) {
        r.x.bx = uint16_t(d->sense.sectorSize);
        r.h.dl = uint8_t(d->sense.sectors);
        r.h.dh = uint8_t(d->sense.heads);
        r.x.cx = uint16_t(d->sense.cylinders);
    }
    r.h.ah = status;
    r.x.cflag = status != DISK_STATUS_OK;
    if (status == DISK_STATUS_OK)
        trace("disk sense daua=%02X status=00 geometry=%u/%u/%u/%u", daua, d->sense.cylinders,
              d->sense.heads, d->sense.sectors, d->sense.sectorSize);
    else
        trace("disk sense daua=%02X status=%02X", daua, status);
}

void Machine::diskTransfer(pc98::Regs& r, bool write) {
    const char* what = write ? "write" : "read";
    uint8_t daua = uint8_t(r.h.al | 0x80);
    uint32_t sector = uint32_t(r.x.cx) | (uint32_t(r.x.dx) << 16);
    uint16_t bytes = r.x.bx;
    bool chs = (r.h.al & DAUA_CHS_ADDRESSING) != 0;
    bool mapped = !chs;  // the address is a sector of the disk
    auto finish = [&](uint8_t status) {
        r.h.ah = status;
        r.x.cflag = status != DISK_STATUS_OK;
        if (chs && !mapped)
            trace("disk %s daua=%02X chs=%u/%u/%u bytes=%u status=%02X", what, daua, r.x.cx, r.h.dh,
                  r.h.dl, bytes, status);
        else if (chs)
            trace("disk %s daua=%02X chs=%u/%u/%u sector=%u bytes=%u status=%02X", what, daua, r.x.cx,
                  r.h.dh, r.h.dl, sector, bytes, status);
        else
            trace("disk %s daua=%02X sector=%u bytes=%u status=%02X", what, daua, sector, bytes, status);
    };

    AttachedDisk* d = disk(daua);
    if (!d) return finish(DISK_STATUS_NOT_READY);
    const Geometry& g = d->image->geometry();
    if (chs) {
        if (r.h.dh >= g.heads || r.h.dl >= g.sectors) return finish(DISK_STATUS_EQUIPMENT_CHECK);
        uint64_t linearSector = (uint64_t(r.x.cx) * g.heads + r.h.dh) * g.sectors + r.h.dl;
        if (linearSector >= g.totalSectors()) return finish(DISK_STATUS_EQUIPMENT_CHECK);
        sector = uint32_t(linearSector);
        mapped = true;
    }
    if (bytes == 0) return finish(DISK_STATUS_OK);
    uint64_t count = (uint64_t(bytes) + g.sectorSize - 1) / g.sectorSize;
    if (write && d->image->readOnly()) return finish(DISK_STATUS_WRITE_PROTECT);
    if (uint64_t(sector) + count > g.totalSectors()) return finish(DISK_STATUS_EQUIPMENT_CHECK);
    uint32_t address = linear(r.x.es, r.x.bp);
    if ((address & 0xFFFF) + uint32_t(bytes) > 0x10000) return finish(DISK_STATUS_DMA_BOUNDARY);
    if (const DiskFault* f =
            findFault(daua, write ? DiskFault::WRITE : DiskFault::READ, sector, count, bytes))
        return finish(f->status);

    std::vector<uint8_t> data(bytes);
    if (write) {
        memory_.read(address, data.data(), bytes);
        if (!d->image->write(sector, data.data(), bytes)) return finish(DISK_STATUS_DATA_ERROR);
    } else {
        if (!d->image->read(sector, data.data(), bytes)) return finish(DISK_STATUS_DATA_ERROR);
        memory_.write(address, data.data(), bytes);
    }
    finish(DISK_STATUS_OK);
}

}  // namespace machine
