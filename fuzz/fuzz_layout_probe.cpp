// Layout recognition over any start area: the scan probes one drive whose
// first sectors are the input, on a geometry drawn from it, with the reads
// past the first 4096 bytes failing when the input says so.  Whatever the
// bytes, the scan must neither fail nor write to the disk, and the kind it
// settles on must have a 4-character name; the same bytes as the start of a
// volume give a file-system kind with a name, or none.
#include <cstring>

#include "fuzz/fuzz_machine.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/layout_probe.h"
#include "kukaku/scan/drive_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    machine::Geometry g = fuzz::drawGeometry(in, 64);
    bool shortStart = in.byte() & 1;
    fuzz::Pc98 pc;
    machine::DiskImage& image = pc.attachRaw(0x80, g, in.rest(), in.restSize());
    if (shortStart) {
        machine::DiskFault f;
        f.daua = 0x80;
        f.kind = machine::DiskFault::READ;
        f.sector = uint32_t(4096 / g.sectorSize);
        f.status = machine::DISK_STATUS_DATA_ERROR;
        pc.machine().addDiskFault(f);
    }
    // The sectors the input filled are all the image holds: while they read
    // as before and no other sector has been written, the disk is as it was.
    static std::vector<uint8_t> before, after;
    size_t compared = (in.restSize() + g.sectorSize - 1) / g.sectorSize * g.sectorSize;
    pc.diskStart(0x80, compared, before);
    size_t held = image.sectorsHeld();
    // The same bytes as a volume's first sectors: a kind with a name, or none.
    static uint8_t volume[VOLUME_PROBE_BYTES];
    std::memset(volume, 0, sizeof volume);
    std::memcpy(volume, in.rest(), in.restSize() < sizeof volume ? in.restSize() : sizeof volume);
    VolumeKind kind = probeVolume(volume, uint16_t(g.sectorSize));
    CHECK(kind == VOLUME_NONE ? *volumeKindName(kind) == 0 : *volumeKindName(kind) != 0);
    CHECK(kind != VOLUME_NONE || volumeBytes(volume, kind) == 0);
    pc.startProgram(0x80);
    uint16_t found = scanDrives();
    pc.diskStart(0x80, compared, after);
    CHECK(after == before);
    CHECK(image.sectorsHeld() == held);
    // A disk too short for its first sectors is not taken as a drive.
    CHECK(found <= 1);
    if (found == 0) return 0;
    const DriveRecord& d = driveTable[0];
    CHECK(std::strlen(layoutKindName(d.layoutKind)) == 4);
    CHECK(d.partitionCount <= 1);
    return 0;
}
