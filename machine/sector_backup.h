// The undo record of one run (--backup DIR): before the first write to a
// sector, its old contents; with every write, what it puts there; at the
// end of the run, what each saved sector finally holds.  kukaku --restore
// DIR puts the old contents back (host/restore.h).
//
// DIR holds two files:
//
//   manifest    text, one record a line, fields separated by one space:
//     KUKAKU-BACKUP 1                  the first line
//     image I DAUA FORMAT C/H/S/LEN DATAOFFSET FILEBYTES PATH
//                                      image I (0, 1, ...) of the run: its
//                                      DA/UA (hex), format (raw, hdi, nhd,
//                                      thd), geometry, byte offset of its
//                                      sectors, whole length, absolute path
//                                      (the rest of the line)
//     old I SECTOR COUNT AT            COUNT sectors from SECTOR as they were
//                                      before the run first wrote them
//     new I SECTOR COUNT AT            what a write of the run is about to
//                                      put there (whole sectors)
//     final I SECTOR COUNT AT          what they hold at the end of the run
//     end I                            image I was closed normally
//   sectors     the sector contents: a record's COUNT x LEN bytes start at
//               byte AT (decimal) of this file
//
// Every old and new record is in the data file and the manifest, both
// flushed to the host's storage, before the write it belongs to reaches the
// image: a run that dies midway leaves a backup of everything it changed
// and of everything it may have written.  A manifest line that does not end
// in a newline was never finished (its write had not begun) and is ignored.
// Once any part of the record fails, every further write of the run fails
// too (the disk BIOS reports the data error): nothing is written that the
// backup does not hold.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disk_image.h"

namespace machine {

constexpr char BACKUP_MAGIC[] = "KUKAKU-BACKUP 1";
constexpr char BACKUP_MANIFEST[] = "manifest";
constexpr char BACKUP_SECTORS[] = "sectors";

class SectorBackup {
public:
    ~SectorBackup();
    SectorBackup(const SectorBackup&) = delete;
    SectorBackup& operator=(const SectorBackup&) = delete;

    // Makes DIR, or takes it when it is an empty directory, and writes the
    // manifest's first line.  A DIR that holds anything is refused: it may
    // be the backup of an earlier run.
    static std::shared_ptr<SectorBackup> create(const std::string& dir, std::string& error);

    // Records the image (its manifest line) and hands it this backup: from
    // now on its writes are recorded first.
    bool addImage(uint8_t daua, DiskImage& image, const std::shared_ptr<SectorBackup>& self,
                  std::string& error);
    // Records the image's manifest line only: its writes are not watched.
    bool recordImage(uint8_t daua, DiskImage& image, std::string& error);

    // The undo record of an overlay's commit, made before it: for each run
    // of the sectors it holds, an old record of what its base holds there
    // and a new record of what the commit puts there, both on the host's
    // storage when it returns.  disk is the number recordImage gave the
    // overlay (0, 1, ... in the order of the calls).  No final or end line
    // follows, so --restore takes each sector back from either.
    bool recordOverlay(int disk, DiskImage& overlay, std::string& error);

    // Called by the image before it writes count bytes from the start of the
    // sector.  False when the record could not be made; the write must not
    // be made then.
    bool beforeWrite(int disk, DiskImage& image, uint64_t sector, const void* src, size_t count);

    // Called by the image when it is closed: the final contents of every
    // sector the run saved, then the end line.  False with the reason, also
    // when an earlier record of the run failed.
    bool finish(int disk, DiskImage& image, std::string& error);

    // Why the record failed, naming the backup and its file; empty while
    // it is sound.
    std::string failure() const;

private:
    SectorBackup() = default;
    bool append(const char* kind, int disk, uint64_t sector, uint64_t count, const uint8_t* data,
                size_t bytes);
    bool appendLine(const std::string& line);
    // Flushes the data file, then writes and flushes the pending lines.
    bool flushPending();
    bool fail(const std::string& why);
    // fail() for a write of DIR's file that failed with errno.
    bool failWriting(const char* file);

    std::string dir_;
    int manifestFd_ = -1;
    int sectorsFd_ = -1;
    uint64_t sectorsBytes_ = 0;  // the data file's length so far
    std::vector<std::set<uint64_t>> saved_;  // per image: sectors with an old record
    std::string pending_;        // manifest lines whose data is written, not yet flushed
    std::string failure_;        // the first record that failed; empty while sound
};

// A backup read back.
struct BackupImage {
    uint8_t daua = 0;
    ImageFormat format = ImageFormat::Raw;
    Geometry geometry;
    uint64_t dataOffset = 0;
    uint64_t fileBytes = 0;
    std::string path;
    bool ended = false;  // its end line is there
};

struct BackupRecord {
    enum Kind { OLD, NEW, FINAL } kind = OLD;
    int disk = 0;
    uint64_t sector = 0;
    uint64_t count = 0;
    uint64_t at = 0;  // byte offset in the data file
};

struct BackupManifest {
    std::vector<BackupImage> images;
    std::vector<BackupRecord> records;  // in the order they were made
};

// Reads DIR's manifest; false with the reason (naming the line) when it is
// missing or malformed, or a record lies past the end of the data file.
bool readBackupManifest(const std::string& dir, BackupManifest& manifest, std::string& error);

// Puts back the old contents of every sector the backup in DIR saved, on
// the images its manifest names.  Everything is checked before anything is
// written: each image must still have the size, format and geometry it had,
// and each sector must hold what the run finally wrote there (or, when the
// run did not end, something it wrote there), or already its old contents.
// False, with nothing written, naming the first sector that holds anything
// else.  report says what was restored.
bool restoreBackup(const std::string& dir, std::string& report, std::string& error);

}  // namespace machine
