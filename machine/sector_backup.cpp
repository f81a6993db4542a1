#include "sector_backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "machine.h"

namespace machine {

namespace {
// At most this many sectors in one final record: the end of a run reads
// the saved sectors back a piece at a time.
constexpr uint64_t FINAL_RECORD_SECTORS = 64;

std::string number(uint64_t v) { return std::to_string(v); }

std::string hex2(uint8_t v) {
    const char* digits = "0123456789ABCDEF";
    return std::string{digits[v >> 4], digits[v & 15]};
}

// The directory entry of a new file reaches the storage with the directory.
bool syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Whether the directory holds nothing; false with the reason when it
// cannot be read.
bool directoryEmpty(const std::string& dir, bool& empty, std::string& error) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    empty = true;
    while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        empty = false;
        break;
    }
    ::closedir(d);
    return true;
}

bool parseNumber(const std::string& s, uint64_t& v) {
    if (s.empty() || s.size() > 19) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    return true;
}

// The line split at single spaces into at most `fields` words; the last
// holds the rest of the line (a path may hold spaces).
std::vector<std::string> words(const std::string& line, size_t fields) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (out.size() + 1 < fields) {
        size_t sp = line.find(' ', pos);
        if (sp == std::string::npos) break;
        out.push_back(line.substr(pos, sp - pos));
        pos = sp + 1;
    }
    out.push_back(line.substr(pos));
    return out;
}
}  // namespace

SectorBackup::~SectorBackup() {
    if (manifestFd_ >= 0) ::close(manifestFd_);
    if (sectorsFd_ >= 0) ::close(sectorsFd_);
}

std::shared_ptr<SectorBackup> SectorBackup::create(const std::string& dir, std::string& error) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(dir.c_str(), 0700) != 0) {
            error = "--backup " + dir + ": " + std::strerror(errno);
            return nullptr;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        error = "--backup " + dir + ": not a directory";
        return nullptr;
    } else {
        bool empty = false;
        if (!directoryEmpty(dir, empty, error)) {
            error = "--backup " + error;
            return nullptr;
        }
        if (!empty) {
            error = "--backup " + dir +
                    ": the directory is not empty (it may hold the backup of an earlier run); "
                    "give a new or empty directory";
            return nullptr;
        }
    }
    std::shared_ptr<SectorBackup> b(new SectorBackup());
    b->dir_ = dir;
    std::string manifest = dir + "/" + BACKUP_MANIFEST;
    std::string sectors = dir + "/" + BACKUP_SECTORS;
    b->manifestFd_ = ::open(manifest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600);
    if (b->manifestFd_ >= 0)
        b->sectorsFd_ = ::open(sectors.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (b->manifestFd_ < 0 || b->sectorsFd_ < 0) {
        error = "--backup " + dir + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!b->appendLine(std::string(BACKUP_MAGIC) + "\n") || !syncDirectory(dir)) {
        error = "--backup " + dir + ": cannot write the manifest: " + std::strerror(errno);
        return nullptr;
    }
    return b;
}

bool SectorBackup::appendLine(const std::string& line) {
    // O_APPEND: the offset is ignored.
    return writeExactly(manifestFd_, line.data(), line.size(), 0) && ::fdatasync(manifestFd_) == 0;
}

bool SectorBackup::fail(const std::string& why) {
    if (failure_.empty()) failure_ = why;
    return false;
}

bool SectorBackup::addImage(uint8_t daua, DiskImage& image,
                            const std::shared_ptr<SectorBackup>& self, std::string& error) {
    if (!recordImage(daua, image, error)) return false;
    image.setBackup(self, int(saved_.size()) - 1);
    return true;
}

bool SectorBackup::recordImage(uint8_t daua, DiskImage& image, std::string& error) {
    char resolved[PATH_MAX];
    if (!::realpath(image.path().c_str(), resolved)) {
        error = image.path() + ": " + std::strerror(errno);
        return false;
    }
    std::string path = resolved;
    if (path.find('\n') != std::string::npos) {
        error = image.path() + ": a path with a line break cannot be recorded in the backup";
        return false;
    }
    int disk = int(saved_.size());
    std::string line = "image " + number(uint64_t(disk)) + " " + hex2(daua) + " " +
                       formatName(image.format()) + " " + geometryText(image.geometry()) + " " +
                       number(image.dataOffset()) + " " + number(image.fileBytes()) + " " + path +
                       "\n";
    if (!appendLine(line)) {
        error = "--backup " + dir_ + ": cannot write the manifest: " + std::strerror(errno);
        return false;
    }
    saved_.emplace_back();
    return true;
}

bool SectorBackup::recordOverlay(int disk, DiskImage& overlay, std::string& error) {
    const auto& held = overlay.heldSectors();
    const size_t size = overlay.geometry().sectorSize;
    std::vector<uint8_t> before, after;
    for (auto it = held.begin(); failure_.empty() && it != held.end();) {
        const uint64_t first = it->first;
        after.clear();
        for (; it != held.end() && it->first == first + after.size() / size; ++it)
            after.insert(after.end(), it->second.begin(), it->second.end());
        const uint64_t count = after.size() / size;
        before.assign(after.size(), 0);
        if (!overlay.readBase(first, before.data(), before.size()))
            fail("cannot read sector " + number(first) + " of " + overlay.path() + " to save it");
        else if (append("old", disk, first, count, before.data(), before.size()))
            append("new", disk, first, count, after.data(), after.size());
    }
    if (failure_.empty()) flushPending();
    if (failure_.empty()) return true;
    error = dir_ + ": " + failure_;
    return false;
}

bool SectorBackup::append(const char* kind, int disk, uint64_t sector, uint64_t count,
                          const uint8_t* data, size_t bytes) {
    if (!writeExactly(sectorsFd_, data, bytes, sectorsBytes_)) return failWriting(BACKUP_SECTORS);
    pending_ += std::string(kind) + " " + number(uint64_t(disk)) + " " + number(sector) + " " +
                number(count) + " " + number(sectorsBytes_) + "\n";
    sectorsBytes_ += bytes;
    return true;
}

bool SectorBackup::flushPending() {
    // The sectors first: a manifest line only ever names data that is there.
    const char* failed = ::fdatasync(sectorsFd_) != 0 ? BACKUP_SECTORS
                         : appendLine(pending_)          ? nullptr
                                                         : BACKUP_MANIFEST;
    pending_.clear();
    return failed ? failWriting(failed) : true;
}

bool SectorBackup::failWriting(const char* file) {
    std::string why = std::strerror(errno);
    std::string slash = !dir_.empty() && dir_.back() == '/' ? "" : "/";
    return fail("cannot write " + dir_ + slash + file + ": " + why);
}

std::string SectorBackup::failure() const {
    return failure_.empty() ? failure_ : "--backup " + dir_ + ": " + failure_;
}

bool SectorBackup::beforeWrite(int disk, DiskImage& image, uint64_t sector, const void* src,
                               size_t count) {
    if (!failure_.empty() || disk < 0 || size_t(disk) >= saved_.size()) return false;
    if (count == 0) return true;
    std::set<uint64_t>& saved = saved_[size_t(disk)];
    const uint64_t size = image.geometry().sectorSize;
    const uint64_t n = (count + size - 1) / size;
    std::vector<uint8_t> buffer;
    std::vector<uint64_t> newlySaved;
    for (uint64_t s = sector; s < sector + n;) {
        if (saved.count(s)) {
            ++s;
            continue;
        }
        uint64_t end = s;
        while (end < sector + n && !saved.count(end)) ++end;
        buffer.assign(size_t((end - s) * size), 0);
        if (!image.read(s, buffer.data(), buffer.size()))
            return fail("cannot read sector " + number(s) + " of " + image.path() +
                        " to save it before it is written");
        if (!append("old", disk, s, end - s, buffer.data(), buffer.size())) return false;
        for (uint64_t i = s; i < end; ++i) newlySaved.push_back(i);
        s = end;
    }
    // The whole sectors as they will be: a short count keeps the rest of
    // its last sector.
    buffer.assign(size_t(n * size), 0);
    if (count % size != 0 &&
        !image.read(sector + n - 1, buffer.data() + (n - 1) * size, size_t(size)))
        return fail("cannot read sector " + number(sector + n - 1) + " of " + image.path());
    std::memcpy(buffer.data(), src, count);
    if (!append("new", disk, sector, n, buffer.data(), buffer.size()) || !flushPending())
        return false;
    saved.insert(newlySaved.begin(), newlySaved.end());
    return true;
}

bool SectorBackup::finish(int disk, DiskImage& image, std::string& error) {
    if (disk < 0 || size_t(disk) >= saved_.size()) return true;
    const uint64_t size = image.geometry().sectorSize;
    const std::set<uint64_t>& saved = saved_[size_t(disk)];
    std::vector<uint8_t> buffer;
    for (auto it = saved.begin(); failure_.empty() && it != saved.end();) {
        uint64_t first = *it, count = 0;
        while (it != saved.end() && *it == first + count && count < FINAL_RECORD_SECTORS) {
            ++count;
            ++it;
        }
        buffer.assign(size_t(count * size), 0);
        if (!image.read(first, buffer.data(), buffer.size()))
            fail("cannot read sector " + number(first) + " of " + image.path() +
                 " back at the end of the run");
        else
            append("final", disk, first, count, buffer.data(), buffer.size());
    }
    if (failure_.empty()) {
        pending_ += "end " + number(uint64_t(disk)) + "\n";
        flushPending();
    }
    if (failure_.empty()) return true;
    error = failure();
    return false;
}

bool readBackupManifest(const std::string& dir, BackupManifest& m, std::string& error) {
    m = BackupManifest();
    std::string manifest = dir + "/" + BACKUP_MANIFEST;
    std::string sectors = dir + "/" + BACKUP_SECTORS;
    int fd = ::open(manifest.c_str(), O_RDONLY);
    if (fd < 0) {
        error = manifest + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = manifest + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(chunk, size_t(n));
    }
    ::close(fd);
    struct stat st;
    if (::stat(sectors.c_str(), &st) != 0) {
        error = sectors + ": " + std::strerror(errno);
        return false;
    }
    const uint64_t dataBytes = uint64_t(st.st_size);

    size_t lineNo = 0;
    for (size_t pos = 0;;) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) break;  // an unfinished last line is ignored
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        auto bad = [&](const std::string& why) {
            error = manifest + " line " + number(lineNo) + ": " + why;
            return false;
        };
        if (lineNo == 1) {
            if (line != BACKUP_MAGIC) return bad("not a KUKAKU backup (no " + std::string(BACKUP_MAGIC) + ")");
            continue;
        }
        std::string kind = line.substr(0, line.find(' '));
        uint64_t disk = 0;
        if (kind == "image") {
            std::vector<std::string> w = words(line, 8);
            BackupImage im;
            uint64_t dauaValue = 0;
            std::string geometryError;
            char* end = nullptr;
            if (w.size() != 8 || !parseNumber(w[1], disk) || disk != m.images.size() ||
                w[2].size() != 2)
                return bad("a malformed image line");
            dauaValue = std::strtoul(w[2].c_str(), &end, 16);
            if (*end || !isFixedDiskDaua(uint8_t(dauaValue)) || !parseFormatName(w[3], im.format) ||
                !parseGeometry(w[4], im.geometry, geometryError) ||
                !parseNumber(w[5], im.dataOffset) || !parseNumber(w[6], im.fileBytes) ||
                w[7].empty() || w[7][0] != '/')
                return bad("a malformed image line");
            im.daua = uint8_t(dauaValue);
            im.path = w[7];
            m.images.push_back(im);
        } else if (kind == "old" || kind == "new" || kind == "final") {
            std::vector<std::string> w = words(line, 6);
            BackupRecord r;
            r.kind = kind == "old" ? BackupRecord::OLD
                     : kind == "new" ? BackupRecord::NEW
                                     : BackupRecord::FINAL;
            if (w.size() != 5 || !parseNumber(w[1], disk) || !parseNumber(w[2], r.sector) ||
                !parseNumber(w[3], r.count) || !parseNumber(w[4], r.at))
                return bad("a malformed " + kind + " record");
            if (disk >= m.images.size()) return bad("a record for an image not named before it");
            const Geometry& g = m.images[disk].geometry;
            if (r.count == 0 || r.sector >= g.totalSectors() || r.count > g.totalSectors() - r.sector)
                return bad("sectors outside the image");
            if (r.at > dataBytes || r.count * g.sectorSize > dataBytes - r.at)
                return bad("its data lies past the end of " + sectors);
            r.disk = int(disk);
            m.records.push_back(r);
        } else if (kind == "end") {
            std::vector<std::string> w = words(line, 3);
            if (w.size() != 2 || !parseNumber(w[1], disk) || disk >= m.images.size())
                return bad("a malformed end line");
            m.images[disk].ended = true;
        } else {
            return bad("an unknown record '" + kind + "'");
        }
    }
    if (lineNo == 0) {
        error = manifest + ": empty; not a KUKAKU backup";
        return false;
    }
    return true;
}

}  // namespace machine
