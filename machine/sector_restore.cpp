// kukaku --restore DIR: the sectors of a backup put back (sector_backup.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "sector_backup.h"

namespace machine {

namespace {
std::string number(uint64_t v) { return std::to_string(v); }

std::string hex2(uint8_t v) {
    const char* digits = "0123456789ABCDEF";
    return std::string{digits[v >> 4], digits[v & 15]};
}

// Where in the data file one sector's contents are.
struct SectorHistory {
    bool haveOld = false;
    uint64_t oldAt = 0;
    bool haveFinal = false;
    uint64_t finalAt = 0;
    std::vector<uint64_t> newAt;  // every write of the run, in order
};

using SectorKey = std::pair<int, uint64_t>;  // image, sector

bool sameGeometry(const Geometry& a, const Geometry& b) {
    return a.cylinders == b.cylinders && a.heads == b.heads && a.sectors == b.sectors &&
           a.sectorSize == b.sectorSize;
}

std::string imageName(const BackupImage& im) { return im.path + " (DA/UA " + hex2(im.daua) + ")"; }

// Opens the manifest's images and checks that each is the disk the run
// worked on.
bool openImages(const BackupManifest& m, std::vector<std::unique_ptr<DiskImage>>& images,
                std::string& error) {
    for (const BackupImage& im : m.images) {
        std::string why;
        std::unique_ptr<DiskImage> image = DiskImage::open(
            im.path, im.format, false, im.format == ImageFormat::Raw ? &im.geometry : nullptr, why);
        if (!image) {
            error = why;
            return false;
        }
        if (image->fileBytes() != im.fileBytes) {
            error = imageName(im) + ": its size has changed since the backup was made (" +
                    number(im.fileBytes) + " bytes then, " + number(image->fileBytes()) +
                    " now); nothing restored";
            return false;
        }
        if (!sameGeometry(image->geometry(), im.geometry) || image->dataOffset() != im.dataOffset) {
            error = imageName(im) + ": its header gives another geometry or data offset than "
                                    "when the backup was made; nothing restored";
            return false;
        }
        images.push_back(std::move(image));
    }
    return true;
}

void closeAll(std::vector<std::unique_ptr<DiskImage>>& images, std::string& errors) {
    for (std::unique_ptr<DiskImage>& image : images) {
        std::string why;
        if (!image->close(why)) errors += (errors.empty() ? "" : "\n") + why;
    }
}
}  // namespace

bool restoreBackup(const std::string& dir, std::string& report, std::string& error) {
    BackupManifest m;
    if (!readBackupManifest(dir, m, error)) return false;
    std::map<SectorKey, SectorHistory> sectors;
    for (const BackupRecord& r : m.records) {
        uint64_t size = m.images[size_t(r.disk)].geometry.sectorSize;
        for (uint64_t i = 0; i < r.count; ++i) {
            SectorHistory& h = sectors[SectorKey(r.disk, r.sector + i)];
            uint64_t at = r.at + i * size;
            if (r.kind == BackupRecord::OLD && !h.haveOld) {
                h.haveOld = true;
                h.oldAt = at;
            } else if (r.kind == BackupRecord::NEW) {
                h.newAt.push_back(at);
            } else if (r.kind == BackupRecord::FINAL) {
                h.haveFinal = true;
                h.finalAt = at;
            }
        }
    }
    for (const auto& s : sectors)
        if (!s.second.haveOld) {
            error = dir + ": the manifest has no old contents for sector " + number(s.first.second) +
                    " of " + imageName(m.images[size_t(s.first.first)]) + "; nothing restored";
            return false;
        }

    std::string dataPath = dir + "/" + BACKUP_SECTORS;
    int data = ::open(dataPath.c_str(), O_RDONLY);
    if (data < 0) {
        error = dataPath + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::unique_ptr<DiskImage>> images;
    std::string closeErrors;
    auto give_up = [&](const std::string& why) {
        error = why;
        closeAll(images, closeErrors);
        if (!closeErrors.empty()) error += "\n" + closeErrors;
        ::close(data);
        return false;
    };
    if (!openImages(m, images, error)) return give_up(error);

    // Every sector checked first; only then is anything written.
    std::vector<SectorKey> toWrite;
    std::vector<uint8_t> now, kept;
    for (const auto& s : sectors) {
        const BackupImage& im = m.images[size_t(s.first.first)];
        const SectorHistory& h = s.second;
        size_t size = im.geometry.sectorSize;
        now.resize(size);
        kept.resize(size);
        std::string where = "sector " + number(s.first.second) + " of " + imageName(im);
        if (!images[size_t(s.first.first)]->read(s.first.second, now.data(), size))
            return give_up("cannot read " + where + "; nothing restored");
        auto holds = [&](uint64_t at) {
            if (!readExactly(data, kept.data(), size, at)) return false;
            return std::memcmp(now.data(), kept.data(), size) == 0;
        };
        if (holds(h.oldAt)) continue;  // as it was before the run
        bool matches = false;
        // A run that ended said what it left; one that did not may have
        // stopped before or after any of its writes.
        if (h.haveFinal && im.ended) {
            matches = holds(h.finalAt);
        } else {
            if (h.haveFinal) matches = holds(h.finalAt);
            for (size_t i = 0; !matches && i < h.newAt.size(); ++i) matches = holds(h.newAt[i]);
        }
        if (!matches)
            return give_up(where + " has changed since the run that made the backup: it holds "
                                   "neither what that run wrote nor what it had before; "
                                   "nothing restored");
        toWrite.push_back(s.first);
    }

    size_t written = 0;
    for (const SectorKey& k : toWrite) {
        const BackupImage& im = m.images[size_t(k.first)];
        size_t size = im.geometry.sectorSize;
        kept.resize(size);
        if (!readExactly(data, kept.data(), size, sectors[k].oldAt) ||
            !images[size_t(k.first)]->write(k.second, kept.data(), size))
            return give_up("writing sector " + number(k.second) + " of " + imageName(im) +
                           " failed after " + number(written) +
                           " sectors were restored; the backup is unchanged, --restore again "
                           "finishes the work");
        ++written;
    }
    ::close(data);
    closeAll(images, closeErrors);
    if (!closeErrors.empty()) {
        error = closeErrors;
        return false;
    }
    report = dir + ": " + number(written) + " sector" + (written == 1 ? "" : "s") + " restored";
    if (sectors.size() > written)
        report += ", " + number(sectors.size() - written) + " already held their old contents";
    report += "\n";
    for (const BackupImage& im : m.images)
        if (!im.ended)
            report += imageName(im) +
                      ": the run that made the backup did not end normally; its sectors were "
                      "checked against everything it wrote\n";
    return true;
}

}  // namespace machine
