// Both partition-table readers followed by a write of the unchanged table.
// The input is the first sectors of a disk of a geometry drawn from it; the
// scan classifies it, the drive is selected as the selection loop does it,
// its table is read and written straight back.  What may differ on the disk
// afterwards is exactly what the writers define as their form of a table:
//
// - A kind that is neither PC-98 nor PC/AT (and the unused form, which is
//   a clearing rather than a table) is left out or writes nothing: such
//   disks must come out byte for byte as they went in.
// - PC-98: only the first 512 bytes of sector 1 (256 with 256-byte
//   sectors: 8 entries) may change.  The entries the reader keeps (IPL,
//   start and end cylinder all non-zero, among the first 8 or 16) come back
//   ordered by their IPL cylinder, the order of equal ones kept, followed by
//   zero entries.  Each kept entry keeps all 32 bytes except that its start
//   cylinder becomes its IPL cylinder and its end sector and end head become
//   0; an entry whose end lies below its IPL cylinder, or whose extent
//   leaves the 32-bit sector range, comes back exactly as read.
// - PC/AT: only the four entries at 1BEh may change.  The non-empty ones
//   (start and count both non-zero) come back ordered by start sector, equal
//   ones in slot order, followed by zero entries; start and count as read;
//   the boot byte 80h when it was exactly 80h and the entry is not an
//   extended one, else 0; each CHS address either unset (FEh FFFFh) or the
//   address of the first / last sector on the drive's geometry, filled where
//   the cylinder fits the writer's limits; the system ID either as read or
//   turned into its CHS or LBA form to match whether the end address was
//   filled.
// A write the program refuses (the start of the disk could not be read)
// leaves the disk as it was, which the rules above allow.
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_machine.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/byte_order.h"
#include "kukaku/layout/mbr_format.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/partition_writer.h"
#include "kukaku/layout/pc98_table_format.h"
#include "kukaku/layout/system_ids.h"
#include "kukaku/scan/drive_scan.h"

namespace {
const size_t COMPARED = 40 * 4096;


void checkUnchangedOutside(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                           size_t from, size_t to) {
    CHECK(a.size() == b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (i < from || i >= to) CHECK(a[i] == b[i]);
}

struct Entry {
    uint8_t bytes[PC98_ENTRY_BYTES];
    uint16_t order;
};

void checkPc98(const DriveRecord& d, const std::vector<uint8_t>& before,
               const std::vector<uint8_t>& after) {
    size_t table = d.sectorSize;  // sector 1
    size_t entries = d.sectorSize == 256 ? 8 : 16;
    checkUnchangedOutside(before, after, table, table + entries * PC98_ENTRY_BYTES);
    if (before.size() < table + entries * PC98_ENTRY_BYTES) return;
    if (std::equal(before.begin() + long(table), before.begin() + long(table + entries * 32),
                   after.begin() + long(table)))
        return;
    uint32_t spc = uint32_t(d.heads) * d.sectorsPerTrack;
    std::vector<Entry> kept;
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* e = before.data() + table + i * PC98_ENTRY_BYTES;
        uint16_t ipl = load16(e + PC98_ENTRY_IPL_CYLINDER);
        uint16_t startCyl = load16(e + PC98_ENTRY_START_CYLINDER);
        uint16_t end = load16(e + PC98_ENTRY_END_CYLINDER);
        if (ipl == 0 || startCyl == 0 || end == 0) continue;
        Entry k;
        std::memcpy(k.bytes, e, PC98_ENTRY_BYTES);
        k.order = ipl;
        uint64_t extentEnd = (uint64_t(end) + 1) * spc;
        bool damaged = end < ipl || extentEnd > 0xFFFFFFFFull;
        if (!damaged) {
            store16(k.bytes + PC98_ENTRY_START_CYLINDER, ipl);
            k.bytes[PC98_ENTRY_END_SECTOR] = 0;
            k.bytes[PC98_ENTRY_END_HEAD] = 0;
        }
        kept.push_back(k);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Entry& a, const Entry& b) { return a.order < b.order; });
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* w = after.data() + table + i * PC98_ENTRY_BYTES;
        static const uint8_t ZERO[PC98_ENTRY_BYTES] = {};
        const uint8_t* expected = i < kept.size() ? kept[i].bytes : ZERO;
        CHECK(std::memcmp(w, expected, PC98_ENTRY_BYTES) == 0);
    }
}

bool isExtended(uint8_t id) {
    return id == MBR_ID_EXTENDED || id == MBR_ID_EXTENDED_LBA || id == MBR_ID_EXTENDED_HIDDEN;
}
uint8_t chsForm(uint8_t id) {
    return id == 0x0C ? 0x0B : id == 0x0E ? 0x06 : id == 0x0F ? 0x05 : id;
}
uint8_t lbaForm(uint8_t id) {
    switch (id) {
    case 0x01: case 0x02: case 0x04: case 0x06: return 0x0E;
    case 0x0B: return 0x0C;
    case 0x05: return 0x0F;
    default: return id;
    }
}

// The address at head byte p[0] and word p[1..2], as a sector number.
bool addressIs(const uint8_t* p, uint32_t sector, uint32_t spt, uint32_t spc, bool filled) {
    uint16_t w = load16(p + 1);
    if (!filled) return p[0] == 0xFE && w == 0xFFFF;
    uint32_t cylinder = uint32_t(w >> 8) | (uint32_t(w & 0xC0) << 2);
    uint32_t s = uint32_t(w & 0x3F);
    if (s == 0) return false;
    return uint64_t(cylinder) * spc + uint64_t(p[0]) * spt + (s - 1) == sector &&
           p[0] < spc / spt && s - 1 < spt;
}

struct MbrIn {
    const uint8_t* e;
    uint32_t start, count;
};

void checkMbr(const DriveRecord& d, const std::vector<uint8_t>& before,
              const std::vector<uint8_t>& after) {
    const size_t entries = MBR_ENTRIES, end = MBR_ENTRIES + 4 * MBR_ENTRY_BYTES;
    checkUnchangedOutside(before, after, entries, end);
    if (before.size() < end) return;
    if (std::equal(before.begin() + long(entries), before.begin() + long(end),
                   after.begin() + long(entries)))
        return;
    std::vector<MbrIn> in;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = before.data() + entries + i * MBR_ENTRY_BYTES;
        uint32_t start = load32(e + MBR_ENTRY_START_LBA), count = load32(e + MBR_ENTRY_SECTOR_COUNT);
        if (start != 0 && count != 0) in.push_back({e, start, count});
    }
    std::stable_sort(in.begin(), in.end(),
                     [](const MbrIn& a, const MbrIn& b) { return a.start < b.start; });
    uint32_t spt = d.sectorsPerTrack, spc = uint32_t(d.heads) * spt;
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t* w = after.data() + entries + i * MBR_ENTRY_BYTES;
        if (i >= in.size()) {
            for (int b = 0; b < MBR_ENTRY_BYTES; ++b) CHECK(w[b] == 0);
            continue;
        }
        const MbrIn& r = in[i];
        uint8_t id = r.e[MBR_ENTRY_SYSTEM_ID];
        CHECK(load32(w + MBR_ENTRY_START_LBA) == r.start);
        CHECK(load32(w + MBR_ENTRY_SECTOR_COUNT) == r.count);
        bool active = r.e[MBR_ENTRY_BOOT] == 0x80 && !isExtended(id);
        CHECK(w[MBR_ENTRY_BOOT] == (active ? 0x80 : 0x00));
        uint32_t last = r.start + r.count - 1;  // 32-bit, as the writer counts
        bool geometry = spt != 0 && spc != 0;
        bool startFilled = geometry && r.start < 1024 && r.start / spc < 1023;
        bool endFilled = geometry && last / spc < 1023;
        CHECK(addressIs(w + MBR_ENTRY_START_HEAD, r.start, spt, spc, startFilled));
        CHECK(addressIs(w + MBR_ENTRY_END_HEAD, last, spt, spc, endFilled));
        CHECK(w[MBR_ENTRY_SYSTEM_ID] == (endFilled ? chsForm(id) : lbaForm(id)));
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    machine::Geometry g = fuzz::drawGeometry(in, 2048);
    fuzz::Pc98 pc;
    std::string path = pc.attachRaw(0x80, g, in.rest(), in.restSize());
    std::vector<uint8_t> before = fuzz::Pc98::fileStart(path, COMPARED);
    pc.startProgram(0x80);
    driveCount = scanDrives();
    CHECK(driveCount <= 1);
    if (driveCount == 0) return 0;  // too short for its first sectors
    DriveRecord& d = driveTable[0];
    if (d.layoutKind == KIND_UNFORMATTED) return 0;

    clearPartitionTable();
    std::memset(startArea, 0, START_AREA_BYTES);
    d.partitionCount = uint16_t(readPartitionTable(0));
    CHECK(d.partitionCount <= ((d.layoutKind & KIND_PC98) ? d.maxEntries : 4));
    for (uint16_t i = 1; i < d.partitionCount; ++i)
        CHECK(partitionTable[i - 1].startSector <= partitionTable[i].startSector);
    try {
        writePartitionTable(0);
    } catch (const fuzz::ProgramEnded&) {
        CHECK(false);  // writing asks nothing
    }
    std::vector<uint8_t> after = fuzz::Pc98::fileStart(path, COMPARED);
    if (d.layoutKind & KIND_PC98)
        checkPc98(d, before, after);
    else if (d.layoutKind & KIND_MBR)
        checkMbr(d, before, after);
    else
        CHECK(after == before);
    return 0;
}
