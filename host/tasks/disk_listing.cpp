// kukaku --list [--json]: every attached drive as KUKAKU reads it (its own
// scan, layout recognition and table reader, on a machine whose images are
// all opened read-only and shared), with each partition's place in the
// image file, so that mtools, mount or losetup can be pointed at it.
//
// The text form is one block per drive, its partitions in a table whose
// columns are as wide as their contents.
//
// The JSON form (schema version 1; fields are only ever added, a change of
// meaning takes a new version):
//
//   {
//     "schema": "kukaku-list", "version": 1,
//     "drives": [ {
//       "daua": "80",                  DA/UA, two hex digits
//       "device": "内蔵固定1台目",      the drive list's device name
//       "file": "disk.hdi",            the image path as given
//       "format": "hdi",               raw | hdi | nhd | thd
//       "data_offset": 4096,           header bytes before sector 0
//       "geometry": {"cylinders": 615, "heads": 8, "sectors": 17, "sector_size": 512},
//       "sectors": 83640,              C x H x S
//       "size_bytes": 42823680,
//       "layout": {
//         "kind": "8000",              LayoutKind, four hex digits
//         "name": "PC98",              as the drive list's form column shows it
//         "table": "pc98",             pc98 | pcat | null: the table KUKAKU manages
//         "entries": 16                the table's capacity; 0 without a table
//       },
//       "signature": "1234ABCD",       eight hex digits, or null
//       "signature_state": "signed",   signed | none | unsigned | invalid | unformatted
//       "table_read": true,            false: the table could not be read
//       "partitions": [ {
//         "number": 0,                 as KUKAKU's partition list numbers it
//         "name": "MS-DOS 6.20",       PC-98: UTF-8, trailing blanks dropped; PC/AT: null
//         "name_hex": "4D53...",       PC-98: the 16 name bytes as on disk; PC/AT: null
//         "start": 136,                first sector, linear
//         "end": 22711,                last sector, inclusive; null when damaged
//         "sectors": 22576,            null when damaged
//         "size_bytes": 11558912,      null when damaged
//         "system_id": "A1",           two hex digits
//         "file_system": "FAT16",      the name KUKAKU's list shows, blanks dropped
//         "active": true,
//         "bootable": false,           PC-98 mid bit 7; null on PC/AT
//         "extended": false,           PC/AT extended partition
//         "damaged": false,            no sound extent: the list shows '-'
//         "past_end": false,           reaches beyond the drive's last sector
//         "overlaps": false,           PC-98: shares sectors with another entry
//         "formatted": true,           a FAT ID: its first sector holds a sound
//                                      BPB; false: only allocated; null: not FAT,
//                                      or damaged or past the end (not looked at)
//         "offset": 73728,             byte offset of the first sector in the file
//         "mtools": "disk.hdi@@73728"  for mtools' -i; "" when not formatted (a
//                                      string always, as since the first version)
//       } ]
//     } ]
//   }
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/shell_word.h"
#include "host/tasks/host_tasks.h"
#include "kukaku/control/program_state.h"
#include "kukaku/control/startup.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/layout/filesystem_names.h"
#include "kukaku/layout/layout_probe.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/table_form.h"
#include "kukaku/ops/partition_list.h"
#include "kukaku/scan/drive_list.h"
#include "kukaku/scan/drive_scan.h"
#include "machine/charset.h"
#include "machine/exit_status.h"
#include "machine/machine.h"

namespace machine {

namespace {
const char* PROGRAM = "kukaku";
// The drive list's form column for an unformatted disk (erased).
const char ERASED_FORM[] = "消去";

struct PartitionListing {
    uint16_t number = 0;
    bool hasName = false;              // PC-98 entries have one
    std::string name, nameSjis;        // printable, trailing blanks dropped
    std::vector<uint8_t> nameBytes;    // as on the disk
    uint32_t start = 0, sectors = 0;
    uint8_t systemId = 0;
    std::string fileSystem;
    bool pc98 = false, active = false, bootable = false, extended = false;
    bool damaged = false, pastEnd = false;
    bool overlaps = false;             // PC-98: shares sectors with another entry
    int formatted = -1;                // FAT IDs: 1 a sound BPB, 0 none; -1 not looked at
    uint64_t offset = 0;               // in the image file
};

struct DriveListing {
    uint8_t daua = 0;
    std::string device, file;
    ImageFormat format = ImageFormat::Raw;
    uint64_t dataOffset = 0;
    uint32_t cylinders = 0, heads = 0, sectorsPerTrack = 0, sectorSize = 0;
    uint64_t totalSectors = 0;
    uint16_t layoutKind = 0;
    std::string layoutName;
    std::string table;                 // "pc98", "pcat", or empty
    uint16_t entries = 0;
    const char* signatureState = "none";
    uint32_t signature = 0;
    bool tableRead = true;
    std::vector<PartitionListing> partitions;
};

std::vector<uint8_t> attachedDauas(Machine& m) {
    std::vector<uint8_t> found;
    for (uint16_t daua : probeList)
        if (m.disk(uint8_t(daua))) found.push_back(uint8_t(daua));
    return found;
}

std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string trimBoth(const std::string& s) {
    size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : trimRight(s.substr(first));
}

const char* formatWord(ImageFormat f) {
    switch (f) {
    case ImageFormat::Raw: return "raw";
    case ImageFormat::Hdi: return "hdi";
    case ImageFormat::Nhd: return "nhd";
    case ImageFormat::Thd: return "thd";
    }
    return "raw";
}

// The signature as the drive list tells it apart.
const char* signatureState(const DriveRecord& d) {
    if (d.layoutKind == KIND_UNFORMATTED) return "unformatted";
    if (isPc98Form(d.layoutKind) && d.sectorSize == 256) return "invalid";
    if (d.diskSignature == 0) return "none";
    if (d.diskSignature == SIGNATURE_UNSIGNED) return "unsigned";
    return "signed";
}

PartitionListing describePartition(uint16_t index, const PartitionRecord& r, const DriveRecord& d,
                                   const DriveListing& drive) {
    PartitionListing p;
    p.number = index;
    bool pc98 = isPc98Form(d.layoutKind);
    if (pc98) {
        char name[PC98_NAME_BYTES + 1];
        printableName(name, r.name);
        p.nameSjis = trimRight(name);
        p.name = sjisToUtf8(p.nameSjis);
        p.nameBytes.assign(r.name, r.name + PC98_NAME_BYTES);
        p.hasName = true;
    }
    p.start = r.startSector;
    p.damaged = (r.flags & FLAG_DAMAGED) != 0;
    p.sectors = r.sectorCount;
    p.systemId = r.systemId;
    p.fileSystem = trimRight(pc98 ? pc98SystemName(r.systemId) : mbrSystemName(r.systemId));
    p.active = (r.flags & FLAG_ACTIVE) != 0;
    p.pc98 = pc98;
    p.bootable = pc98 && (r.mid & PC98_MID_BOOTABLE) != 0;
    p.extended = !pc98 && (r.flags & FLAG_EXTENDED) != 0;
    p.pastEnd = !p.damaged && uint64_t(r.startSector) + r.sectorCount > drive.totalSectors;
    p.offset = drive.dataOffset + uint64_t(r.startSector) * drive.sectorSize;
    return p;
}

// A partition whose ID says FAT but whose first sector holds no BPB a FAT
// driver would take (it was only allocated, as KUKAKU leaves FAT12 and
// large FAT32 partitions) has no volume for mtools to open.  Other IDs,
// and entries without a sound extent inside the drive, are not looked at.
void checkFormatted(PartitionListing& p, DiskImage& image, const DriveListing& drive) {
    std::string name = p.fileSystem;
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (name.rfind("FAT", 0) != 0 || p.damaged || p.pastEnd || p.sectors == 0) return;
    std::vector<uint8_t> sector(drive.sectorSize);
    if (!image.read(p.start, sector.data(), sector.size())) return;
    p.formatted = hasSoundBpb(sector.data()) ? 1 : 0;
}

// Marks the PC-98 entries that share sectors with another one, nested or
// overlapping: no two partitions of a sound table do.  A damaged entry has
// no extent to compare.  A PC/AT table may overlap on purpose (a hybrid
// MBR's protective entry covers the others), so only the PC-98 form is
// looked at.
void markOverlaps(std::vector<PartitionListing>& partitions) {
    for (PartitionListing& p : partitions) {
        if (!p.pc98 || p.damaged) continue;
        for (const PartitionListing& q : partitions) {
            if (&q == &p || q.damaged) continue;
            uint64_t pEnd = uint64_t(p.start) + p.sectors, qEnd = uint64_t(q.start) + q.sectors;
            if (p.start < qEnd && q.start < pEnd) p.overlaps = true;
        }
    }
}

// Reads every attached drive into the listing.  False with a message when
// a drive that was attached could not be read; what could be read is kept.
bool readDrives(Machine& m, std::vector<DriveListing>& out, std::string& problems) {
    resetProgramState();
    sectorBuffer = allocateSectorBuffer();
    if (pc98::isNull(sectorBuffer)) {
        problems = "no memory for the sector buffer";
        return false;
    }
    driveCount = scanDrives();
    bool sound = true;
    for (uint16_t i = 0; i < driveCount; ++i) {
        // As the drive selection does: empty tables, then the drive's own.
        clearPartitionTable();
        std::memset(startArea, 0, START_AREA_BYTES);
        DriveRecord& d = driveTable[i];
        d.partitionCount = uint16_t(readPartitionTable(i));

        AttachedDisk* disk = m.disk(uint8_t(d.daua));
        DriveListing drive;
        drive.daua = uint8_t(d.daua);
        drive.device = trimBoth(sjisToUtf8(deviceNameOf(d.daua)));
        drive.file = disk->image->path();
        drive.format = disk->image->format();
        drive.dataOffset = disk->image->dataOffset();
        drive.cylinders = d.cylinders;
        drive.heads = d.heads;
        drive.sectorsPerTrack = d.sectorsPerTrack;
        drive.sectorSize = d.sectorSize;
        drive.totalSectors = d.totalSectors;
        drive.layoutKind = d.layoutKind;
        drive.layoutName = d.layoutKind == KIND_UNFORMATTED ? std::string(ERASED_FORM)
                                                            : trimRight(sjisToUtf8(layoutKindName(d.layoutKind)));
        TableForm form = tableFormOf(d.layoutKind);
        drive.table = form == TABLE_FORM_PC98 ? "pc98" : form == TABLE_FORM_PCAT ? "pcat" : "";
        drive.entries = d.maxEntries;
        drive.signatureState = signatureState(d);
        drive.signature = d.diskSignature;
        drive.tableRead = !startAreaUnread;
        if (!drive.tableRead) {
            problems += "drive " + hexDigits(d.daua, 2) + " (" + drive.file + "): its partition table could not be read\n";
            sound = false;
        }
        // Only a drive with a table of either form has a partition list.
        if (form != TABLE_FORM_NONE) {
            uint16_t count = d.partitionCount > MAX_PARTITIONS ? uint16_t(MAX_PARTITIONS) : d.partitionCount;
            for (uint16_t k = 0; k < count; ++k) {
                drive.partitions.push_back(describePartition(k, partitionTable[k], d, drive));
                checkFormatted(drive.partitions.back(), *disk->image, drive);
            }
            markOverlaps(drive.partitions);
        }
        out.push_back(drive);
    }
    // A drive the scan passed over: its sense or its first sectors failed.
    for (uint8_t daua : attachedDauas(m)) {
        bool found = false;
        for (const DriveListing& d : out) found = found || d.daua == daua;
        if (!found) {
            problems += "drive " + hexDigits(daua, 2) + " (" + m.disk(daua)->image->path() +
                        "): the scan could not read it\n";
            sound = false;
        }
    }
    return sound;
}

// The images of the run, every one read-only: --disk as given, or the
// paths after --list, which the options have attached as 80, 81, ...
bool listingDisks(const HostOptions& options, HostOptions& listing, std::string& error) {
    listing = options;
    if (options.disks.empty()) {
        error = "--list needs an image: --disk DAUA=PATH, or image paths among the options";
        return false;
    }
    for (DiskOption& d : listing.disks) d.readOnly = true;
    return true;
}

// The open's advice for a raw image without a geometry, with the DA/UA
// that the image was attached as.
std::string geometryAdvice(const HostOptions& listing, std::string error) {
    const std::string anyDaua = "--geometry DAUA=";
    size_t at = error.find(anyDaua);
    if (at == std::string::npos) return error;
    for (const DiskOption& d : listing.disks)
        if (error.rfind(d.path + ": ", 0) == 0) {
            error.replace(at, anyDaua.size(), "--geometry " + hexDigits(d.daua, 2) + "=");
            break;
        }
    return error;
}

// Text output ------------------------------------------------------------

// Sizes as sfdisk writes them: a binary unit, one decimal when it is not whole.
std::string humanSize(uint64_t bytes) {
    const char units[] = "BKMGTPE";
    int unit = 0;
    uint64_t whole = bytes, rest = 0;
    while (whole >= 1024 && unit < 6) {
        rest = whole % 1024;
        whole /= 1024;
        ++unit;
    }
    uint64_t tenth = (rest * 10 + 512) / 1024;
    if (tenth == 10) {
        ++whole;
        tenth = 0;
    }
    std::string text = std::to_string(whole);
    if (tenth != 0 && unit > 0) text += "." + std::to_string(tenth);
    return text + units[unit];
}

std::string mtoolsArgument(const DriveListing& d, const PartitionListing& p) {
    return d.file + "@@" + std::to_string(p.offset);
}

// Columns in terminal cells: UTF-8 lead bytes only, with the PC-98 names
// measured in their Shift-JIS bytes (a double-byte character takes two).
size_t cells(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

struct Column {
    std::string title;
    bool right;
    std::vector<std::string> cellsText;
    std::vector<size_t> widths;
};

void addCell(Column& c, const std::string& text, size_t width) {
    c.cellsText.push_back(text);
    c.widths.push_back(width);
}
void addCell(Column& c, const std::string& text) { addCell(c, text, cells(text)); }

void printTable(std::string& out, std::vector<Column>& columns) {
    std::vector<size_t> width(columns.size());
    for (size_t k = 0; k < columns.size(); ++k) {
        width[k] = cells(columns[k].title);
        for (size_t w : columns[k].widths) width[k] = std::max(width[k], w);
    }
    size_t rows = columns.empty() ? 0 : columns[0].cellsText.size();
    for (size_t row = 0; row <= rows; ++row) {
        std::string line;
        for (size_t k = 0; k < columns.size(); ++k) {
            const std::string& text = row == 0 ? columns[k].title : columns[k].cellsText[row - 1];
            size_t w = row == 0 ? cells(text) : columns[k].widths[row - 1];
            std::string pad(width[k] - w, ' ');
            if (k > 0) line += ' ';
            line += columns[k].right ? pad + text : text + (k + 1 < columns.size() ? pad : "");
        }
        out += trimRight(line) + "\n";
    }
}

std::string flagsText(const PartitionListing& p) {
    std::vector<std::string> marks;
    if (p.active) marks.push_back("A");
    if (p.bootable) marks.push_back("B");
    if (p.extended) marks.push_back("X");
    if (p.damaged) marks.push_back("damaged");
    if (p.pastEnd) marks.push_back("past-end");
    if (p.overlaps) marks.push_back("overlaps");
    std::string text;
    for (const std::string& m : marks) text += (text.empty() ? "" : ",") + m;
    return text.empty() ? "-" : text;
}

std::string signatureText(const DriveListing& d) {
    std::string state = d.signatureState;
    if (state == "signed") return "0x" + hexDigits(d.signature, 8);
    if (state == "unsigned") return "not yet signed (0x" + hexDigits(d.signature, 8) + ")";
    if (state == "invalid") return "not valid on 256-byte sectors";
    return "none";
}

std::string textListing(const std::vector<DriveListing>& drives) {
    std::string out;
    for (size_t i = 0; i < drives.size(); ++i) {
        const DriveListing& d = drives[i];
        if (i) out += "\n";
        out += "Drive " + hexDigits(d.daua, 2) + " (" + d.device + "): " + d.file + ", " + formatWord(d.format) +
               " image, sector 0 at byte " + std::to_string(d.dataOffset) + "\n";
        out += "Geometry: " + std::to_string(d.cylinders) + "/" + std::to_string(d.heads) + "/" +
               std::to_string(d.sectorsPerTrack) + "/" + std::to_string(d.sectorSize) +
               " (cylinders/heads/sectors/bytes per sector)\n";
        uint64_t bytes = d.totalSectors * d.sectorSize;
        out += "Size: " + humanSize(bytes) + ", " + std::to_string(bytes) + " bytes, " +
               std::to_string(d.totalSectors) + " sectors\n";
        out += "Layout: " + (d.layoutName.empty() ? std::string("-") : d.layoutName) + " (kind " +
               hexDigits(d.layoutKind, 4) + "h), ";
        if (d.table == "pc98")
            out += "PC-98 partition table of " + std::to_string(d.entries) + " entries\n";
        else if (d.table == "pcat")
            out += "PC/AT partition table of " + std::to_string(d.entries) + " entries\n";
        else
            out += "no partition table of either form\n";
        out += "Disk signature: " + signatureText(d) + "\n";
        if (!d.tableRead) {
            out += "The partition table could not be read.\n";
            continue;
        }
        if (d.table.empty()) continue;
        if (d.partitions.empty()) {
            out += "No partitions.\n";
            continue;
        }
        out += "\n";
        bool pc98 = d.table == "pc98";
        std::vector<Column> columns = {{"No", true, {}, {}},      {"Name", false, {}, {}},
                                       {"Flags", false, {}, {}},  {"Start", true, {}, {}},
                                       {"End", true, {}, {}},     {"Sectors", true, {}, {}},
                                       {"Size", true, {}, {}},    {"Id", false, {}, {}},
                                       {"Type", false, {}, {}},   {"Offset", true, {}, {}},
                                       {"mtools -i", false, {}, {}}};
        if (!pc98) columns.erase(columns.begin() + 1);
        for (const PartitionListing& p : d.partitions) {
            size_t k = 0;
            addCell(columns[k++], std::to_string(p.number));
            if (pc98) addCell(columns[k++], p.name.empty() ? "-" : p.name, p.name.empty() ? 1 : p.nameSjis.size());
            addCell(columns[k++], flagsText(p));
            addCell(columns[k++], std::to_string(p.start));
            addCell(columns[k++], p.damaged ? "-" : std::to_string(uint64_t(p.start) + p.sectors - 1));
            addCell(columns[k++], p.damaged ? "-" : std::to_string(p.sectors));
            addCell(columns[k++], p.damaged ? "-" : humanSize(uint64_t(p.sectors) * d.sectorSize));
            addCell(columns[k++], hexDigits(p.systemId, 2));
            addCell(columns[k++], p.formatted == 0 ? "not formatted" : p.fileSystem);
            addCell(columns[k++], std::to_string(p.offset));
            addCell(columns[k++], p.formatted == 0 ? "-" : shellWord(mtoolsArgument(d, p)));
        }
        printTable(out, columns);
    }
    return out;
}

// JSON output ------------------------------------------------------------

// A JSON string: quotes, backslashes and control bytes escaped; each byte
// that does not start a well-formed UTF-8 sequence becomes U+FFFD, so the
// document is always valid.
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else if (size_t length = utf8SequenceAt(s, i)) {
            out.append(s, i, length);
            i += length;
        } else {
            out += "\\uFFFD";
            ++i;
        }
    }
    return out + "\"";
}

std::string jsonNumberOrNull(bool present, uint64_t value) { return present ? std::to_string(value) : "null"; }
const char* jsonBool(bool b) { return b ? "true" : "false"; }

std::string jsonListing(const std::vector<DriveListing>& drives) {
    std::string out = "{\n  \"schema\": \"kukaku-list\",\n  \"version\": 1,\n  \"drives\": [";
    for (size_t i = 0; i < drives.size(); ++i) {
        const DriveListing& d = drives[i];
        out += i ? ",\n" : "\n";
        out += "    {\n";
        out += "      \"daua\": \"" + hexDigits(d.daua, 2) + "\",\n";
        out += "      \"device\": " + jsonString(d.device) + ",\n";
        out += "      \"file\": " + jsonString(d.file) + ",\n";
        out += std::string("      \"format\": \"") + formatWord(d.format) + "\",\n";
        out += "      \"data_offset\": " + std::to_string(d.dataOffset) + ",\n";
        out += "      \"geometry\": {\"cylinders\": " + std::to_string(d.cylinders) +
               ", \"heads\": " + std::to_string(d.heads) + ", \"sectors\": " + std::to_string(d.sectorsPerTrack) +
               ", \"sector_size\": " + std::to_string(d.sectorSize) + "},\n";
        out += "      \"sectors\": " + std::to_string(d.totalSectors) + ",\n";
        out += "      \"size_bytes\": " + std::to_string(d.totalSectors * d.sectorSize) + ",\n";
        out += "      \"layout\": {\"kind\": \"" + hexDigits(d.layoutKind, 4) + "\", \"name\": " +
               jsonString(d.layoutName) + ", \"table\": " +
               (d.table.empty() ? std::string("null") : "\"" + d.table + "\"") +
               ", \"entries\": " + std::to_string(d.entries) + "},\n";
        std::string state = d.signatureState;
        bool hasSignature = state == "signed" || state == "unsigned";
        out += "      \"signature\": " +
               (hasSignature ? "\"" + hexDigits(d.signature, 8) + "\"" : std::string("null")) + ",\n";
        out += "      \"signature_state\": \"" + state + "\",\n";
        out += std::string("      \"table_read\": ") + jsonBool(d.tableRead) + ",\n";
        out += "      \"partitions\": [";
        for (size_t k = 0; k < d.partitions.size(); ++k) {
            const PartitionListing& p = d.partitions[k];
            std::string nameHex;
            for (uint8_t b : p.nameBytes) nameHex += hexDigits(b, 2);
            bool sized = !p.damaged;
            out += k ? ",\n" : "\n";
            out += "        {\"number\": " + std::to_string(p.number) +
                   ", \"name\": " + (p.hasName ? jsonString(p.name) : "null") +
                   ", \"name_hex\": " + (p.hasName ? "\"" + nameHex + "\"" : "null") +
                   ",\n         \"start\": " + std::to_string(p.start) +
                   ", \"end\": " + jsonNumberOrNull(sized, uint64_t(p.start) + p.sectors - 1) +
                   ", \"sectors\": " + jsonNumberOrNull(sized, p.sectors) +
                   ", \"size_bytes\": " + jsonNumberOrNull(sized, uint64_t(p.sectors) * d.sectorSize) +
                   ",\n         \"system_id\": \"" + hexDigits(p.systemId, 2) + "\", \"file_system\": " +
                   jsonString(p.fileSystem) + ", \"active\": " + jsonBool(p.active) +
                   ", \"bootable\": " + (p.pc98 ? jsonBool(p.bootable) : "null") +
                   ", \"extended\": " + jsonBool(p.extended) + ", \"damaged\": " + jsonBool(p.damaged) +
                   ", \"past_end\": " + jsonBool(p.pastEnd) + ", \"overlaps\": " + jsonBool(p.overlaps) +
                   ", \"formatted\": " + (p.formatted < 0 ? "null" : jsonBool(p.formatted == 1)) +
                   ",\n         \"offset\": " + std::to_string(p.offset) +
                   ", \"mtools\": " + jsonString(p.formatted == 0 ? "" : mtoolsArgument(d, p)) + "}";
        }
        out += d.partitions.empty() ? "]\n" : "\n      ]\n";
        out += "    }";
    }
    out += drives.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}
}  // namespace

int listDrives(const HostOptions& options) {
    HostOptions listing;
    std::string error;
    if (!listingDisks(options, listing, error)) {
        std::fprintf(stderr, "%s: %s\n(%s --help lists the options)\n", PROGRAM, error.c_str(), PROGRAM);
        return FRONT_END_FAILURE;
    }
    Machine m(listing.config);
    Machine::setCurrent(&m);
    if (!setUpDisks(m, listing, error)) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, geometryAdvice(listing, error).c_str());
        Machine::setCurrent(nullptr);
        return FRONT_END_FAILURE;
    }
    std::vector<DriveListing> drives;
    std::string problems;
    bool sound = readDrives(m, drives, problems);
    std::string closing;
    if (!m.closeDisks(closing)) {
        problems += closing;
        sound = false;
    }
    Machine::setCurrent(nullptr);

    std::string text = options.json ? jsonListing(drives) : textListing(drives);
    std::string why;
    if (!writeStandardOutput(text, why)) {
        problems += "the listing could not be written to standard output: " + why + "\n";
        sound = false;
    }
    if (!problems.empty()) {
        std::string lines = problems;
        size_t at = 0;
        while (at < lines.size()) {
            size_t end = lines.find('\n', at);
            if (end == std::string::npos) end = lines.size();
            std::fprintf(stderr, "%s: %s\n", PROGRAM, lines.substr(at, end - at).c_str());
            at = end + 1;
        }
    }
    return sound ? 0 : FRONT_END_FAILURE;
}

}  // namespace machine
