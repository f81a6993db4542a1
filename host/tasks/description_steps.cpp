#include "host/tasks/description_steps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bootarea/boot_code_area.h"
#include "bootarea/settings_block.h"
#include "host/commit_undo.h"
#include "host/tasks/host_tasks.h"
#include "host/front_ends/screen_dump.h"
#include "kukaku/base/result_codes.h"
#include "kukaku/control/drive_selection.h"
#include "kukaku/control/program_state.h"
#include "kukaku/control/startup.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_table.h"
#include "kukaku/disk/start_area.h"
#include "kukaku/layout/filesystem_names.h"
#include "kukaku/layout/layout_probe.h"
#include "kukaku/layout/partition_reader.h"
#include "kukaku/layout/partition_table.h"
#include "kukaku/layout/partition_writer.h"
#include "kukaku/layout/pc98_table_format.h"
#include "kukaku/layout/system_ids.h"
#include "kukaku/layout/table_form.h"
#include "kukaku/ops/boot_code_writer.h"
#include "kukaku/ops/free_blocks.h"
#include "kukaku/ops/partition_create.h"
#include "kukaku/ops/partition_release.h"
#include "kukaku/ops/state_commands.h"
#include "kukaku/ops/volume_init.h"
#include "kukaku/scan/drive_list.h"
#include "kukaku/ui/messages.h"
#include "kukaku/ui/type_bars.h"
#include "machine/charset.h"
#include "machine/exit_status.h"
#include "machine/machine.h"

namespace machine {

namespace {

// SIGINT and the like; emscripten's C library has no sigabbrev_np.
std::string signalName(int signal) {
#ifdef __EMSCRIPTEN__
    return "signal " + std::to_string(signal);
#else
    return sigabbrev_np(signal) ? std::string("SIG") + sigabbrev_np(signal) : std::string("a signal");
#endif
}
// The program's end (INT 21h 4Ch) in the middle of a step, carried out of
// the program's frames by the machine's exit handler.
struct ProgramEnded {
    int status;
    std::string why;
};

std::string decimal(uint64_t value) { return std::to_string(value); }

// The machine's trace, kept only to find the disk transfers of a step that
// failed: the operations report those on the screen and go on.
class TransferWatch {
public:
    TransferWatch() {
        cookie_io_functions_t io;
        std::memset(&io, 0, sizeof io);
        io.write = &TransferWatch::append;
        file_ = fopencookie(this, "w", io);
    }
    ~TransferWatch() {
        if (file_) std::fclose(file_);
    }
    TransferWatch(const TransferWatch&) = delete;
    TransferWatch& operator=(const TransferWatch&) = delete;
    FILE* file() const { return file_; }

    // The first read, write or sense (op) since the last clear() that did
    // not succeed, of any drive or of the one DA/UA, as the trace names it
    // ("read daua=80 sector=2 bytes=7680 status=B0"); empty when every one
    // did.
    std::string failed(const char* op, int daua = -1) {
        if (file_) std::fflush(file_);
        const std::string prefix = std::string("disk ") + op + " ";
        char drive[16];
        std::snprintf(drive, sizeof drive, " daua=%02X ", unsigned(daua & 0xFF));
        size_t at = 0;
        while (at < text_.size()) {
            size_t end = text_.find('\n', at);
            if (end == std::string::npos) end = text_.size();
            std::string line = text_.substr(at, end - at);
            at = end + 1;
            if (line.rfind(prefix, 0) == 0 && line.find("status=00") == std::string::npos &&
                (daua < 0 || line.find(drive) != std::string::npos))
                return line.substr(std::strlen("disk "));
        }
        return std::string();
    }
    void clear() {
        if (file_) std::fflush(file_);
        text_.clear();
    }

private:
    static ssize_t append(void* self, const char* data, size_t count) {
        static_cast<TransferWatch*>(self)->text_.append(data, count);
        return ssize_t(count);
    }
    FILE* file_ = nullptr;
    std::string text_;
};

// The sector a transfer the trace names began at.
uint32_t sectorOf(const std::string& transfer) {
    size_t at = transfer.find("sector=");
    return at == std::string::npos ? 0 : uint32_t(std::strtoul(transfer.c_str() + at + 7, nullptr, 10));
}

// A name as the name input leaves it: the bytes, blanks up to 16; none at
// all is the empty answer, which gives the MS-DOS version's name.
void nameBytes(const std::string& sjis, char name[PC98_NAME_BYTES]) {
    if (sjis.empty()) {
        defaultPartitionName(name);
        return;
    }
    std::memset(name, ' ', PC98_NAME_BYTES);
    std::memcpy(name, sjis.data(), sjis.size() < PC98_NAME_BYTES ? sjis.size() : size_t(PC98_NAME_BYTES));
}

std::string nameText(const uint8_t* name) {
    std::string text = sjisToUtf8(std::string(reinterpret_cast<const char*>(name), PC98_NAME_BYTES));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

std::string systemText(const DriveRecord& d, uint8_t id) {
    std::string name = isPc98Form(d.layoutKind) ? pc98SystemName(id) : mbrSystemName(id);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return "ID " + hexDigits(id, 2) + " (" + name + ")";
}

uint32_t mebibytesOf(const DriveRecord& d, uint32_t sectors) { return sectors >> megabyteShift(d.sectorSize); }

// The sectors at the front of a disk that hold its partition table and boot
// code: sector 0, the PC-98 table, the boot-menu area and the signature
// sector, or the MBR with the sectors after it.  Every writer of those
// works in the start area's first START_AREA_BYTES bytes, except that on
// sectors longer than 512 bytes the boot menu begins at sector 2 and
// reaches further.  This is the one rule for every form: a partition's
// sectors that lie below it (a PC/AT partition on a short first track)
// simply go with the start area.
uint64_t startAreaSectors(uint32_t sectorSize) {
    uint64_t menuStart = 2ull * sectorSize > START_BOOT_MENU ? 2ull * sectorSize : uint64_t(START_BOOT_MENU);
    uint64_t end = menuStart + BOOT_MENU_AREA_BYTES;
    if (end < START_AREA_BYTES) end = START_AREA_BYTES;
    return (end + sectorSize - 1) / sectorSize;
}

// The overlays' sectors to their images in two passes: first every sector
// past each disk's start area (partition data, the file systems laid
// down), then the start areas, each pass on the host's storage before the
// next begins.  A write that fails in the first pass, or a host that goes
// down during it, thus leaves every disk's old table and boot code
// standing over its old partitions.  Before the first write the undo
// records hold what every sector written had (commit_undo.h); they go only
// once every image is written and synced.  The failure names each image as
// written whole, in part, or not at all, and the record that puts it back.
bool commitImages(const std::vector<CommitImage>& images) {
    struct Progress {
        size_t before = 0;        // sectors held before the commit
        bool tried = false;       // a write of it was made, or failed
        bool frontTried = false;  // the same in its start area
    };
    std::vector<CommitImage> changed;
    for (const CommitImage& c : images)
        if (c.overlay->sectorsHeld()) changed.push_back(c);
    if (changed.empty()) return true;
    std::string error;
    std::vector<std::string> undo;
    if (!writeUndoRecords(changed, undo, error)) {
        std::fprintf(stderr, "kukaku: %s\nkukaku: nothing was written\n", error.c_str());
        return false;
    }
    std::vector<Progress> progress(images.size());
    for (size_t i = 0; i < images.size(); ++i) progress[i].before = images[i].overlay->sectorsHeld();
    bool ok = true;
    for (int pass = 0; pass < 2 && ok; ++pass) {
        for (size_t i = 0; i < images.size() && ok; ++i) {
            DiskImage& image = *images[i].overlay;
            const uint64_t front = startAreaSectors(image.geometry().sectorSize);
            const size_t held = image.sectorsHeld();
            ok = pass == 0 ? image.commit(error, front) : image.commit(error, 0, front);
            bool tried = !ok || image.sectorsHeld() != held;
            progress[i].tried = progress[i].tried || tried;
            if (pass == 1) progress[i].frontTried = tried;
        }
        for (size_t i = 0; i < images.size() && ok; ++i) ok = images[i].overlay->sync(error);
    }
    if (ok && removeUndoRecords(undo, error)) return true;
    std::fprintf(stderr, "kukaku: %s\n", error.c_str());
    if (ok) return false;  // written whole; only the record stayed
    for (size_t i = 0; i < images.size(); ++i) {
        const Progress& p = progress[i];
        if (p.before == 0) continue;  // nothing to write: unchanged
        const char* path = images[i].overlay->path().c_str();
        if (images[i].overlay->sectorsHeld() == 0)
            std::fprintf(stderr, "kukaku: %s: written whole\n", path);
        else if (!p.tried)
            std::fprintf(stderr, "kukaku: %s: not written at all\n", path);
        else if (!p.frontTried)
            std::fprintf(stderr, "kukaku: %s: partly written: sectors of its partitions, but not its table and "
                                 "boot code, which are as they were\n", path);
        else
            std::fprintf(stderr, "kukaku: %s: partly written, its table and boot code too\n", path);
    }
    std::fprintf(stderr, "kukaku: '%s' puts back every disk as it was before this run\n",
                 restoreCommand(undo.front()).c_str());
    return false;
}

// What the program last said on its screen, for a run that ended: the
// rows that hold text, from below the title line at the start (the
// environment refusals), else the last few, in UTF-8 and joined by blanks.
std::string programMessage(const Console& console, bool fromStart) {
    constexpr int LAST_ROWS = 3;
    std::vector<std::string> rows;
    for (int r = fromStart ? 1 : 0; r < SCREEN_ROWS; ++r) {
        std::string text = rowText(console, r);
        size_t first = text.find_first_not_of(' ');
        if (first != std::string::npos) rows.push_back(text.substr(first));
    }
    if (!fromStart && rows.size() > size_t(LAST_ROWS)) rows.erase(rows.begin(), rows.end() - LAST_ROWS);
    std::string joined;
    for (const std::string& row : rows) joined += (joined.empty() ? "" : " ") + row;
    return joined;
}

class DescriptionRun {
public:
    DescriptionRun(const HostOptions& options, const std::string& name) : options_(options), name_(name) {}
    int run(const std::vector<DescriptionStep>& steps);

private:
    bool startProgram(std::string& why);
    bool carryOut(const DescriptionStep& s, std::string& report, std::string& why);
    bool selectTarget(uint16_t& drive, std::string& why);
    bool requireTable(uint16_t drive, std::string& why);
    bool requirePartition(uint16_t drive, uint16_t index, std::string& why);
    bool writeTable(uint16_t drive, std::string& why);
    bool volumeAt(uint16_t drive, uint32_t sector, VolumeKind& kind, std::string& why);
    bool volumeReaching(uint16_t drive, uint32_t start, bool pc98, std::string& held, std::string& why);
    bool heldContents(uint16_t drive, std::string& held, std::string& why);
    bool initialise(const DescriptionStep& s, std::string& report, std::string& why);
    bool create(const DescriptionStep& s, std::string& report, std::string& why);
    bool release(const DescriptionStep& s, std::string& report, std::string& why);
    bool switchFlag(const DescriptionStep& s, std::string& report, std::string& why);
    bool rename(const DescriptionStep& s, std::string& report, std::string& why);
    bool changeId(const DescriptionStep& s, std::string& report, std::string& why);
    bool sign(const DescriptionStep& s, std::string& report, std::string& why);
    bool writeBootCode(const DescriptionStep& s, std::string& report, std::string& why);
    void refuse(int line, const std::string& why) const {
        if (line > 0)
            std::fprintf(stderr, "kukaku: %s:%d: %s\n", name_.c_str(), line, why.c_str());
        else
            std::fprintf(stderr, "kukaku: %s\n", why.c_str());
    }
    std::string driveName() const { return hexDigits(target_, 2) + "h"; }

    const HostOptions& options_;
    const std::string& name_;
    TransferWatch watch_;
    struct Unscanned {
        uint8_t daua;
        std::string note;
    };
    std::vector<Unscanned> unscanned_;  // attached images the scan did not take, and why
    std::string tableReadFailure_;  // the read that failed in the last table read
    uint8_t target_ = 0;
    int line_ = 0;
    // The sectors earlier lines gave up: a whole drive by init ... force,
    // a partition's extent by release.  A create that begins in them goes
    // over what they held without asking again.
    struct GivenUp {
        uint8_t daua;
        uint32_t first, end;  // end: the first sector after them
    };
    std::vector<GivenUp> givenUp_;
    bool givenUp(uint32_t sector) const;
};

bool DescriptionRun::startProgram(std::string& why) {
    resetProgramState();
    checkEnvironment();
    sectorBuffer = allocateSectorBuffer();
    char tail[COMMAND_TAIL_BYTES];
    readCommandTail(tail);
    parseOptions(tail);
    if (pc98::isNull(sectorBuffer) || !allocateLineBuffers()) {
        why = "KUKAKU has not the memory it needs (--memory)";
        return false;
    }
    scanAndReport();
    // An attached image the scan did not take: why, as far as its
    // transfers tell.
    unscanned_.clear();
    for (const DiskOption& o : options_.disks) {
        bool found = false;
        for (uint16_t i = 0; i < driveCount && !found; ++i) found = driveTable[i].daua == o.daua;
        if (found) continue;
        std::string read = watch_.failed("read", o.daua), sense = watch_.failed("sense", o.daua);
        std::string note = "drive " + hexDigits(o.daua, 2) + "h (" + o.path + ") ";
        if (!read.empty())
            note += "could not be read in the drive scan (" + read + ")";
        else if (!sense.empty())
            note += "did not answer the drive scan (" + sense + ")";
        else
            note += "was not taken by the drive scan";
        unscanned_.push_back(Unscanned{o.daua, note});
    }
    watch_.clear();
    if (driveCount == 0) {
        why = "no fixed disk was found";
        for (size_t i = 0; i < unscanned_.size(); ++i) why += (i ? "; " : ": ") + unscanned_[i].note;
        if (unscanned_.empty()) why += ": attach one with --disk DAUA=IMAGE";
        return false;
    }
    target_ = uint8_t(driveTable[0].daua);
    return true;
}

// The target drive, its table read as a selection of the drive reads it.
bool DescriptionRun::selectTarget(uint16_t& drive, std::string& why) {
    for (uint16_t i = 0; i < driveCount; ++i) {
        if (driveTable[i].daua != target_) continue;
        drive = i;
        clearDriveWork();
        watch_.clear();
        driveTable[i].partitionCount = uint16_t(readPartitionTable(i));
        // A failed read of the table is requireTable's to name; what the
        // step itself reads and writes is watched from here on.
        tableReadFailure_ = watch_.failed("read");
        watch_.clear();
        return true;
    }
    why = "drive " + driveName() + " was not found";
    for (const Unscanned& u : unscanned_)
        if (u.daua == target_) why = u.note;
    why += "; the drives are";
    for (uint16_t i = 0; i < driveCount; ++i) why += " " + hexDigits(driveTable[i].daua, 2) + "h";
    return false;
}

bool DescriptionRun::requireTable(uint16_t drive, std::string& why) {
    uint16_t kind = driveTable[drive].layoutKind;
    if (tableFormOf(kind) != TABLE_FORM_NONE) {
        if (startAreaUnread) {
            why = "the partition table of drive " + driveName() + " could not be read" +
                  (tableReadFailure_.empty() ? std::string() : " (" + tableReadFailure_ + ")");
            return false;
        }
        if (!gptInStartArea) return true;
        why = "drive " + driveName() +
              " carries a GUID partition table (a GPT header in sector 1, or an EEh entry in its MBR): "
              "its start and its partitions are not written, so that the GPT and the partitions it lists stay whole";
        return false;
    }
    if (kind == KIND_UNFORMATTED)
        why = "drive " + driveName() + " is unformatted: it has no partition table (init pc98 or init pcat makes one)";
    else
        why = "drive " + driveName() + " carries neither a PC-98 nor a PC/AT table (its layout is " + hexDigits(kind, 4) +
              "h); init pc98 or init pcat makes one over it";
    return false;
}

bool DescriptionRun::requirePartition(uint16_t drive, uint16_t index, std::string& why) {
    if (!requireTable(drive, why)) return false;
    uint16_t count = driveTable[drive].partitionCount;
    if (index < count) return true;
    why = "there is no partition " + decimal(index) + ": drive " + driveName() +
          (count == 0 ? std::string(" has no partitions")
                      : " has " + decimal(count) + (count == 1 ? " partition (0)" : " partitions (0 to " + decimal(count - 1) + ")"));
    return false;
}

bool DescriptionRun::writeTable(uint16_t drive, std::string& why) {
    if (writePartitionTable(drive) == RESULT_OK) return true;
    why = "writing the partition table of drive " + driveName() + " failed";
    return false;
}

bool DescriptionRun::givenUp(uint32_t sector) const {
    for (const GivenUp& g : givenUp_)
        if (g.daua == target_ && sector >= g.first && sector < g.end) return true;
    return false;
}

// What a volume's first sectors from `sector` on hold, as probeVolume
// tells it; false when they could not be read.
namespace {
uint8_t volumeStart[VOLUME_PROBE_BYTES];  // the last volumeAt's bytes
}  // namespace

bool DescriptionRun::volumeAt(uint16_t drive, uint32_t sector, VolumeKind& kind, std::string& why) {
    const DriveRecord& d = driveTable[drive];
    if (readSectors(d.daua, uint16_t(sector), uint16_t(sector >> 16), VOLUME_PROBE_BYTES, volumeStart) != 0) {
        why = "sector " + decimal(sector) + " of drive " + driveName() +
              " could not be read, so whether a file system begins there is not known";
        return false;
    }
    kind = probeVolume(volumeStart, d.sectorSize);
    return true;
}

// A file system that begins in the free sectors before `start` (after
// the start area and the partition that ends last before it) and runs on
// past it, which a new partition from `start` would go over: older tools
// began partitions at a track (sector 63), and a PC-98 partition at any
// cylinder.  PC-98 volumes are looked for at cylinder starts, PC/AT ones
// at every sector of the last MiB-aligned stretch before `start`.  held:
// what lies there, as a phrase; empty when nothing does.  False when a
// sector could not be read.
bool DescriptionRun::volumeReaching(uint16_t drive, uint32_t start, bool pc98, std::string& held,
                                    std::string& why) {
    const DriveRecord& d = driveTable[drive];
    const uint32_t LOOKED_BACK = 2048;  // sectors, on PC/AT
    uint32_t low = (START_AREA_BYTES + d.sectorSize - 1) / d.sectorSize;
    for (uint16_t i = 0; i < d.partitionCount && i < MAX_PARTITIONS; ++i)
        if (partitionTable[i].endSector <= start && partitionTable[i].endSector > low)
            low = partitionTable[i].endSector;
    uint32_t step = 1;
    if (pc98) {
        step = sectorsPerCylinder(d);
        low = (low + step - 1) / step * step;
    } else if (start > low + LOOKED_BACK) {
        low = start - LOOKED_BACK;
    }
    held.clear();
    for (uint32_t sector = low; sector < start; sector += step) {
        if (givenUp(sector)) continue;
        VolumeKind kind = VOLUME_NONE;
        if (!volumeAt(drive, sector, kind, why)) return false;
        if (kind == VOLUME_NONE) continue;
        uint64_t sectors = volumeBytes(volumeStart, kind) / d.sectorSize;
        if (sector + sectors <= start) continue;
        held = "sector " + decimal(sector) + " holds " + (kind == VOLUME_FAT ? "a " : "an ") + volumeKindName(kind) +
               " file system of " + std::to_string(sectors) + " sectors, which the new partition from sector " +
               decimal(start) + " would go over";
        return true;
    }
    return true;
}

// What on the drive an initialisation would lose, as a phrase ("a PC-98
// table with 2 partitions"); empty for a blank disk or an empty table.
// False when the disk could not be read to tell.
bool DescriptionRun::heldContents(uint16_t drive, std::string& held, std::string& why) {
    const DriveRecord& d = driveTable[drive];
    const uint16_t kind = d.layoutKind, count = d.partitionCount;
    std::string name = layoutKindName(kind);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    held.clear();
    if (kind == KIND_GPT || kind == KIND_GPT_PLUS || kind == KIND_HYBRID_GPT ||
        (tableFormOf(kind) != TABLE_FORM_NONE && gptInStartArea)) {
        held = "a GPT (layout " + name + ")";
    } else if (tableFormOf(kind) != TABLE_FORM_NONE) {
        if (count != 0)
            held = std::string(isPc98Form(kind) ? "a PC-98" : "a PC/AT") + " table with " + decimal(count) +
                   (count == 1 ? " partition" : " partitions");
    } else if (kind == KIND_UNFORMATTED) {
        // Sector 0 is zeros; a file system over the whole disk may still
        // begin there (ext keeps its first 1024 bytes free), and a PC-98
        // table in sector 1 outlives a cleared IPL.
        VolumeKind volume = VOLUME_NONE;
        if (!volumeAt(drive, 0, volume, why)) return false;
        if (volume != VOLUME_NONE) {
            held = "an " + std::string(volumeKindName(volume)) + " file system over the whole disk";
        } else {
            if (!volumeAt(drive, 1, volume, why)) return false;
            if (isFilledWith(volumeStart, 0, START_PC98_TABLE_BYTES) != 0)
                held = "data in sector 1 (a PC-98 partition table, say) behind a sector 0 of zeros";
        }
    } else if (kind >= KIND_SUPERFLOPPY && kind <= KIND_OPTICAL) {
        held = "a file system over the whole disk (layout " + name + ")";
    } else if (kind == KIND_UNKNOWN) {
        held = "data in sector 0 that KUKAKU does not recognise (layout " + name + ")";
    } else {
        held = "another system's partition label (layout " + name + ")";
    }
    return true;
}

bool DescriptionRun::initialise(const DescriptionStep& s, std::string& report, std::string& why) {
    uint16_t drive = 0;
    if (!selectTarget(drive, why)) return false;
    int16_t form = s.form == InitForm::Pc98 ? FORMAT_PC98 : s.form == InitForm::Pcat ? FORMAT_PCAT : FORMAT_UNUSED;
    if (form == FORMAT_PCAT && driveTable[drive].sectorSize == 256) {
        why = "a drive with 256-byte sectors cannot be initialised in PC/AT FDISK form";
        return false;
    }
    // The interactive command asks first; a description cannot, so what
    // the disk holds is given up only when the line says so.
    if (!s.force) {
        std::string held;
        if (!heldContents(drive, held, why)) return false;
        if (!held.empty()) {
            const char* formWord = s.form == InitForm::Pc98 ? "pc98" : s.form == InitForm::Pcat ? "pcat" : "unused";
            why = "drive " + driveName() + " holds " + held + ", which init would lose with every file on it; write init " +
                  formWord + " " + FORCE_WORD + " to initialise it all the same";
            return false;
        }
    }
    if (initialiseVolumeAs(drive, form) != RESULT_OK) {
        why = "the volume could not be initialised";
        return false;
    }
    if (s.force) givenUp_.push_back({target_, 0, UINT32_MAX});
    report = form == FORMAT_PC98   ? "initialised the whole volume in PC-98 form (IPL, empty table, boot menu)"
             : form == FORMAT_PCAT ? "initialised the whole volume in PC/AT FDISK form (empty MBR)"
                                   : "initialised the whole volume as unused (its first 9216 bytes cleared)";
    return true;
}

// The size answer of the size question: MiB, the whole disk's share, or 0
// for the whole block.
bool sizeAnswer(const DescriptionStep& s, const DriveRecord& d, uint32_t& answer, std::string& why) {
    answer = 0;
    if (s.sizeKind == SizeKind::Mebibytes) answer = s.size;
    if (s.sizeKind == SizeKind::PercentOfDisk) {
        uint64_t whole = d.totalSectors >> megabyteShift(d.sectorSize);
        answer = uint32_t(whole * s.size / 100);
        if (answer == 0) {
            why = decimal(s.size) + "% of the disk is less than 1 MiB";
            return false;
        }
    }
    return true;
}

// Where creation allocates a FAT16 choice raw as FAT32 instead of FAT12.
constexpr uint32_t FAT32_RAW_FROM_MIB = 2048;

std::string blockText(const DriveRecord& d, const FreeBlock& b) {
    return decimal(mebibytesOf(d, b.end - b.start)) + " MiB from sector " + decimal(b.start);
}

bool DescriptionRun::create(const DescriptionStep& s, std::string& report, std::string& why) {
    uint16_t drive = 0;
    if (!selectTarget(drive, why) || !requireTable(drive, why)) return false;
    DriveRecord& d = driveTable[drive];
    bool pc98 = isPc98Form(d.layoutKind);
    if (!pc98 && s.nameGiven) {
        why = "a PC/AT partition has no name; name= is for PC-98 disks";
        return false;
    }
    if (!pc98 && s.startGiven) {
        why = "start= names a PC-98 cylinder; a PC/AT partition begins where its free block begins";
        return false;
    }
    FreeBlock blocks[BLOCK_TABLE_SIZE];
    uint16_t count = 0;
    switch (findFreeBlocks(drive, blocks, count)) {
    case 0: break;
    case FREE_BLOCKS_FULL:
        why = d.partitionCount >= d.maxEntries
                  ? "the table is full: it holds " + decimal(d.maxEntries) + " partitions on this drive"
                  : std::string("the free blocks are too scattered for the free-block list (more than 22 lines)");
        return false;
    case FREE_BLOCKS_NONE_FREE:
        why = "there is no free block: every gap is below 3 MiB or one allocation unit";
        return false;
    default:
        why = "the start of the disk could not be read; its table is not trusted";
        return false;
    }
    uint32_t answer = 0;
    if (!sizeAnswer(s, d, answer, why)) return false;

    // The block, and the start and size its questions settle there.
    PartitionAnswers answers;
    std::memset(&answers, 0, sizeof answers);
    const FreeBlock* block = nullptr;
    AnswerFit fit = ANSWER_START_OUTSIDE;
    uint64_t start = uint64_t(s.startCylinder) * sectorsPerCylinder(d);
    if (s.startGiven) {
        for (uint16_t i = 0; i < count && !block; ++i)
            if (s.startCylinder != 0 && start >= blocks[i].start && start < blocks[i].end) block = &blocks[i];
        if (block) fit = answerExtent(drive, *block, uint32_t(start), answer, answers);
        if (fit == ANSWER_START_OUTSIDE) {
            why = "cylinder " + decimal(s.startCylinder) + " is not inside a free block; the free blocks are";
            for (uint16_t i = 0; i < count; ++i)
                why += std::string(i ? "," : "") + " cylinders " + decimal(blocks[i].start / d.allocationUnit) + "-" +
                       decimal(blocks[i].end / d.allocationUnit - 1);
            return false;
        }
    } else {
        // The first block in disk order that holds the size.
        for (uint16_t i = 0; i < count && fit != ANSWER_FITS; ++i) {
            fit = answerExtent(drive, blocks[i], 0, answer, answers);
            if (fit == ANSWER_FITS) block = &blocks[i];
        }
    }
    if (fit == ANSWER_BELOW_UNIT) {
        why = decimal(answer) + " MiB is less than one allocation unit of this drive (" +
              decimal(d.allocationUnit) + " sectors)";
        return false;
    }
    if (fit != ANSWER_FITS) {
        const FreeBlock* largest = &blocks[0];
        for (uint16_t i = 1; i < count; ++i)
            if (blocks[i].end - blocks[i].start > largest->end - largest->start) largest = &blocks[i];
        why = decimal(answer) + " MiB is larger than " +
              (s.startGiven ? "the free block holds from cylinder " + decimal(s.startCylinder) + " (" +
                                  blockText(d, FreeBlock{uint32_t(start), block->end}) + ")"
                            : "any free block (the largest: " + blockText(d, *largest) + ")");
        return false;
    }

    // A size that whole units would cut short is refused: the size question
    // takes the units below it and shows the result, which a description
    // has nobody to see.  Rounding up, as PC-98 cylinders do, stays.  rest
    // and P% are what the question makes of them.
    if (s.sizeKind == SizeKind::Mebibytes) {
        uint16_t shift = megabyteShift(d.sectorSize);
        uint32_t unit = d.allocationUnit;
        uint64_t made = unitSectorCount(answers.mebibytes, shift, unit, answers.start, block->end);
        if (made < (uint64_t(answer) << shift)) {
            uint64_t room = block->end - answers.start;
            std::string unitText = unit % (1u << shift) == 0 ? decimal(unit >> shift) + " MiB"
                                                             : decimal(unit) + " sectors";
            why = decimal(answer) + " MiB is not a whole number of this drive's allocation units (" + unitText +
                  "): give " + decimal(uint32_t(made >> shift)) + " MiB";
            if (made + unit <= room) why += " or " + decimal(uint32_t((made + unit) >> shift)) + " MiB";
            else why += " (the free block holds no more)";
            return false;
        }
    }

    bool asked = asksFileSystem(drive, answers.mebibytes);
    if (!asked && (s.fileSystem == FileSystemAnswer::Fat32 || s.fileSystem == FileSystemAnswer::Ntfs)) {
        why = std::string("fs=") + (s.fileSystem == FileSystemAnswer::Fat32 ? "fat32" : "ntfs") +
              " is for partitions of 512 MiB or more on disks of 512-byte sectors; this one (" +
              decimal(answers.mebibytes) + " MiB) is made FAT16, or FAT12 up to 10 MiB";
        return false;
    }
    answers.fileSystem = s.fileSystem == FileSystemAnswer::Fat32  ? int16_t(FAT_CHOICE_FAT32)
                         : s.fileSystem == FileSystemAnswer::Ntfs ? int16_t(FAT_CHOICE_NTFS)
                                                                  : int16_t(FAT_CHOICE_FAT16);
    if (pc98) nameBytes(s.name, reinterpret_cast<char*>(answers.name));

    // The format (or a raw partition's cleared start) goes over the first
    // sectors: a file system that begins there is lost only when asked.
    if (!s.force && !givenUp(answers.start)) {
        VolumeKind volume = VOLUME_NONE;
        if (!volumeAt(drive, answers.start, volume, why)) return false;
        if (volume != VOLUME_NONE) {
            why = "sector " + decimal(answers.start) + ", where the new partition would begin, holds " +
                  (volume == VOLUME_FAT ? "a " : "an ") + volumeKindName(volume) +
                  " file system, whose files this line would lose; add " + FORCE_WORD +
                  " to the line to create the partition over it all the same";
            return false;
        }
        std::string held;
        if (!volumeReaching(drive, answers.start, pc98, held, why)) return false;
        if (!held.empty()) {
            why = held + ", and its files with it; add " + FORCE_WORD +
                  " to the line to create the partition over it all the same";
            return false;
        }
    }

    Result entered = enterPartition(drive, *block, answers);
    if (entered == RESULT_CANCELLED) {
        why = "the capacity does not fit the free block (" + blockText(d, *block) + ")";
        return false;
    }
    if (entered != RESULT_OK) {
        why = "laying down the new partition's data area failed";
        return false;
    }
    const PartitionRecord made = partitionTable[d.partitionCount - 1];
    bool formatted = made.systemId == (pc98 ? PC98_SID_FAT16 : MBR_ID_FAT16_LBA);
    // fs=fat16 written where FAT16 cannot be made: the partition is allocated
    // raw as FAT12 (small) or FAT32 (from 2048 MiB).  The run stops here, so
    // what enterPartition laid down is never committed.
    if (s.fileSystem == FileSystemAnswer::Fat16 && !formatted) {
        why = decimal(answer ? answer : answers.mebibytes) + " MiB makes a " +
              (answers.mebibytes >= FAT32_RAW_FROM_MIB ? "FAT32" : "FAT12") +
              " partition, allocated only: leave out fs=fat16 to take that";
        return false;
    }
    settleNewPartition(drive);
    if (!writeTable(drive, why)) return false;
    uint16_t number = 0;
    for (uint16_t i = 0; i < d.partitionCount; ++i)
        if (partitionTable[i].startSector == made.startSector) number = i;
    const PartitionRecord& r = partitionTable[number];
    // The size made, which whole units may have cut below the MiB asked.
    report = "created partition " + decimal(number) + ": " + decimal(mebibytesOf(d, r.sectorCount)) +
             " MiB at sector " +
             decimal(r.startSector) + " (" + decimal(r.sectorCount) + " sectors), " + systemText(d, r.systemId) +
             (formatted ? ", formatted" : ", allocated only (RAW): another system formats it");
    if (pc98) report += ", name \"" + nameText(r.name) + "\"";
    return true;
}

bool DescriptionRun::release(const DescriptionStep& s, std::string& report, std::string& why) {
    uint16_t drive = 0;
    if (!selectTarget(drive, why) || !requirePartition(drive, s.partition, why)) return false;
    const PartitionRecord gone = partitionTable[s.partition];
    const DriveRecord& d = driveTable[drive];
    if (releasePartitionAt(drive, s.partition) != RESULT_OK) {
        why = "partition " + decimal(s.partition) + " could not be released";
        return false;
    }
    if (!writeTable(drive, why)) return false;
    givenUp_.push_back({target_, gone.startSector, gone.endSector});
    report = "released partition " + decimal(s.partition) + " (" + decimal(mebibytesOf(d, gone.sectorCount)) +
             " MiB at sector " + decimal(gone.startSector) + "); its sectors are left as they were";
    return true;
}

bool DescriptionRun::switchFlag(const DescriptionStep& s, std::string& report, std::string& why) {
    uint16_t drive = 0;
    if (!selectTarget(drive, why) || !requirePartition(drive, s.partition, why)) return false;
    bool pc98 = isPc98Form(driveTable[drive].layoutKind);
    const PartitionRecord& r = partitionTable[s.partition];
    bool active = s.kind == StepKind::Active;
    const char* flag = active ? "active" : "bootable";
    if (!active && !pc98) {
        why = "the PC/AT form has no bootable flag: its partitions are only made active";
        return false;
    }
    if (active && !pc98 && (r.flags & FLAG_EXTENDED) && s.on) {
        why = "partition " + decimal(s.partition) + " is an extended partition, which is never made active";
        return false;
    }
    bool now = active ? (r.flags & FLAG_ACTIVE) != 0 : (r.mid & PC98_MID_BOOTABLE) != 0;
    // On PC/AT the line makes the partition the only active one, so another
    // one marked active beside it is a change still to make.
    bool only = active && !pc98 && s.on;
    bool othersActive = false;
    for (uint16_t i = 0; only && i < driveTable[drive].partitionCount && i < MAX_PARTITIONS; ++i)
        if (i != s.partition && (partitionTable[i].flags & FLAG_ACTIVE)) othersActive = true;
    std::string state = std::string(s.on ? "" : "not ") + flag;
    if (now == s.on && !othersActive) {
        report = "partition " + decimal(s.partition) + " is " + state + " already: nothing to change";
        return true;
    }
    Result changed = only     ? makeOnlyActiveAt(drive, s.partition)
                     : active ? toggleActiveAt(drive, s.partition)
                              : toggleBootableAt(drive, s.partition);
    if (changed != RESULT_OK) {
        why = std::string("the ") + flag + " flag of partition " + decimal(s.partition) + " could not be changed";
        return false;
    }
    if (!writeTable(drive, why)) return false;
    report = "partition " + decimal(s.partition) + (now == s.on ? " is " : " made ") + state;
    if (only) report += "; every other one is not active";
    return true;
}

bool DescriptionRun::rename(const DescriptionStep& s, std::string& report, std::string& why) {
    uint16_t drive = 0;
    if (!selectTarget(drive, why) || !requirePartition(drive, s.partition, why)) return false;
    if (!isPc98Form(driveTable[drive].layoutKind)) {
        why = "a PC/AT partition has no name; rename is for PC-98 disks";
        return false;
    }
    char name[PC98_NAME_BYTES];
    nameBytes(s.name, name);
    if (renamePartitionAt(drive, s.partition, name) != RESULT_OK || !writeTable(drive, why)) {
        if (why.empty()) why = "partition " + decimal(s.partition) + " could not be renamed";
        return false;
    }
    report = "partition " + decimal(s.partition) + " renamed \"" + nameText(partitionTable[s.partition].name) + "\"";
    return true;
}

bool DescriptionRun::changeId(const DescriptionStep& s, std::string& report, std::string& why) {
    uint16_t drive = 0;
    if (!selectTarget(drive, why) || !requirePartition(drive, s.partition, why)) return false;
    const DriveRecord& d = driveTable[drive];
    if (!isPc98Form(d.layoutKind)) {
        why = "the file-system ID is changed directly only on PC-98 disks (the PC/AT form offers the active switch alone)";
        return false;
    }
    uint8_t before = partitionTable[s.partition].systemId;
    if (changeSystemIdAt(drive, s.partition, uint8_t(s.value)) != RESULT_OK || !writeTable(drive, why)) {
        if (why.empty()) why = "the file-system ID of partition " + decimal(s.partition) + " could not be changed";
        return false;
    }
    report = "partition " + decimal(s.partition) + ": " + systemText(d, before) + " changed to " +
             systemText(d, partitionTable[s.partition].systemId);
    return true;
}

bool DescriptionRun::sign(const DescriptionStep& s, std::string& report, std::string& why) {
    uint16_t drive = 0;
    if (!selectTarget(drive, why) || !requireTable(drive, why)) return false;
    if (driveTable[drive].sectorSize != 512) {
        why = "no signature is defined for a disk whose sectors are not 512 bytes long";
        return false;
    }
    if (setDiskSignatureTo(drive, s.value) != RESULT_OK) {
        why = "the disk signature could not be set";
        return false;
    }
    if (!writeTable(drive, why)) return false;
    refreshDriveLines();
    report = s.value == 0 ? std::string("disk signature deleted") : "disk signature set to " + hexDigits(s.value, 8);
    return true;
}

bool DescriptionRun::writeBootCode(const DescriptionStep&, std::string& report, std::string& why) {
    uint16_t drive = 0;
    if (!selectTarget(drive, why)) return false;
    uint16_t kind = driveTable[drive].layoutKind;
    if (kind == KIND_UNFORMATTED) {
        why = "the IPL cannot be written to an unformatted drive (init pc98 or init pcat first)";
        return false;
    }
    if (!requireTable(drive, why)) return false;
    if (writeIplAndBootMenu(drive) != RESULT_OK) {
        why = "sector 0 of drive " + driveName() + " could not be read, so no boot code is built on it";
        return false;
    }
    // The command goes on past a read that fails (the old boot-menu area,
    // read to keep an IPLware installation; the rest of a long sector 0)
    // and leaves that part unwritten: here the line fails instead.
    std::string read = watch_.failed("read");
    if (!read.empty()) {
        why = sectorOf(read) == 0 ? "sector 0 of drive " + driveName() + " could not be read, so the IPL is not written"
                                  : "the old boot-menu area of drive " + driveName() +
                                        " could not be read, so the boot menu is not written";
        why += " (" + read + ")";
        return false;
    }
    if (!writeTable(drive, why)) return false;
    refreshDriveLines();
    report = isPc98Form(kind) ? "wrote the IPL and the fixed-disk boot menu" : "wrote the PC/AT boot program into sector 0";
    // Only the PC-98 boot code comes from KUKAKU.EXE; the PC/AT boot program
    // is the program's own and boots as it is.  --boot-code brings boot
    // code without raising setupCount.
    if (isPc98Form(kind) && setupCount() == 0 && options_.bootCode.empty())
        std::fprintf(stderr,
                     "kukaku: %s:%d: warning: this boot code is KUKAKU.EXE's placeholder, which starts no system; "
                     "SONAE puts the real one into KUKAKU.EXE (--exe names which)\n",
                     name_.c_str(), line_);
    return true;
}

bool DescriptionRun::carryOut(const DescriptionStep& s, std::string& report, std::string& why) {
    switch (s.kind) {
    case StepKind::Drive:
        for (uint16_t i = 0; i < driveCount; ++i)
            if (driveTable[i].daua == s.daua) {
                target_ = s.daua;
                report = "the lines after this one change this drive";
                return true;
            }
        target_ = s.daua;
        {
            uint16_t unused = 0;
            selectTarget(unused, why);
        }
        return false;
    case StepKind::Init: return initialise(s, report, why);
    case StepKind::Create: return create(s, report, why);
    case StepKind::Release: return release(s, report, why);
    case StepKind::Active:
    case StepKind::Bootable: return switchFlag(s, report, why);
    case StepKind::Rename: return rename(s, report, why);
    case StepKind::FileSystemId: return changeId(s, report, why);
    case StepKind::Signature: return sign(s, report, why);
    case StepKind::Ipl: return writeBootCode(s, report, why);
    }
    return false;
}

int DescriptionRun::run(const std::vector<DescriptionStep>& steps) {
    Machine m(options_.config);
    Machine::setCurrent(&m);
    std::string error;
    if (!setUpDisks(m, options_, error, true)) {
        std::fprintf(stderr, "kukaku: %s\n", error.c_str());
        Machine::setCurrent(nullptr);
        return FRONT_END_FAILURE;
    }
    m.openTrace(watch_.file());
    m.setExitHandler([](int status, const std::string& why) { throw ProgramEnded{status, why}; });

    std::vector<std::string> reports;
    bool done = true;
    try {
        std::string why;
        if (!startProgram(why)) {
            refuse(0, why);
            done = false;
        }
        for (size_t i = 0; done && i < steps.size(); ++i) {
            const DescriptionStep& s = steps[i];
            line_ = s.line;
            std::string report;
            why.clear();
            bool carried = carryOut(s, report, why);
            std::string failed = watch_.failed("write");
            if (!failed.empty()) {
                std::string written = failed.find("status=70") != std::string::npos
                                          ? "drive " + driveName() + " is write-protected (attached with ,ro)"
                                          : "a disk write failed (" + failed + ")";
                why = carried || why.empty() ? written : why + ": " + written;
                carried = false;
            }
            // A read that failed leaves some part of the line undone, even
            // where the command carries on.
            failed = watch_.failed("read");
            if (carried && !failed.empty()) {
                why = "a disk read failed (" + failed + "), so the line may not be carried out whole";
                carried = false;
            }
            watch_.clear();
            if (!carried) {
                refuse(s.line, why);
                done = false;
                break;
            }
            reports.push_back(hexDigits(target_, 2) + "h: " + report);
        }
    } catch (const ProgramEnded& e) {
        std::string why = std::string(line_ ? "KUKAKU ended during this line" : "KUKAKU did not start") +
                          " (exit code " + decimal(unsigned(e.status)) + (e.why.empty() ? "" : ", " + e.why) + ")";
        std::string said = programMessage(m.console(), line_ == 0);
        std::string read = watch_.failed("read");
        if (!said.empty()) why += ": " + said;
        if (!read.empty()) why += " (a disk read failed: " + read + ")";
        refuse(line_, why);
        done = false;
    }
    m.setExitHandler([](int, const std::string&) {});
    m.openTrace(nullptr);

    int status = 0, signal = 0;
    if (!done) {
        std::fputs("kukaku: nothing was written\n", stderr);
        status = FRONT_END_FAILURE;
    } else {
        std::vector<CommitImage> images;
        for (const DiskOption& d : options_.disks) {
            AttachedDisk* disk = m.disk(d.daua);
            if (disk && disk->image) images.push_back(CommitImage{d.daua, disk->image.get()});
        }
        // A signal that would end the run waits for the commit's end.
        HeldSignals held;
        if (!commitImages(images)) status = FRONT_END_FAILURE;
        signal = held.arrived();
    }
    std::string diskErrors;
    if (!m.closeDisks(diskErrors)) {
        std::fprintf(stderr, "kukaku: %s\n", diskErrors.c_str());
        status = FRONT_END_FAILURE;
    }
    if (signal) {
        std::fprintf(stderr, "kukaku: %s arrived during the commit, which was held until it %s; ending by it\n",
                     signalName(signal).c_str(),
                     status == 0 ? "completed" : "ended (see above)");
        Machine::setCurrent(nullptr);
        return 128 + signal;
    }
    // The report after the images are closed: a script that reads it must
    // not take a report that never arrived for a run that did nothing.
    if (done && status == 0) {
        std::string text, why;
        for (const std::string& r : reports) text += r + "\n";
        if (!writeStandardOutput(text, why)) {
            std::fprintf(stderr, "kukaku: the images are written, but the report could not be written to standard "
                                 "output: %s\n", why.c_str());
            status = FRONT_END_FAILURE;
        }
    }
    Machine::setCurrent(nullptr);
    return status;
}
}  // namespace

int runDescription(const HostOptions& options, const std::string& name, const std::vector<DescriptionStep>& steps) {
    DescriptionRun run(options, name);
    return run.run(steps);
}

}  // namespace machine
