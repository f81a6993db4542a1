#include "disk_image.h"

#include <fcntl.h>
#ifndef __EMSCRIPTEN__
#include <linux/fs.h>
#endif
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "exit_status.h"
#include "sector_backup.h"

namespace machine {

namespace {
bool validSectorSize(uint32_t n) {
    return n == 256 || n == 512 || n == 1024 || n == 2048 || n == 4096;
}

std::string lower(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string number(uint64_t v) { return std::to_string(v); }

}  // namespace

bool readExactly(int fd, void* dst, size_t count, uint64_t offset) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    while (count > 0) {
        ssize_t n = ::pread(fd, d, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        d += n;
        offset += uint64_t(n);
        count -= size_t(n);
    }
    return true;
}

namespace {
uint64_t exitAtWrite = 0;
uint64_t hostWrites = 0;
}  // namespace

void exitBeforeHostWrite(uint64_t n) {
    exitAtWrite = n;
    hostWrites = 0;
}

bool writeExactly(int fd, const void* src, size_t count, uint64_t offset) {
    if (exitAtWrite && ++hostWrites == exitAtWrite) ::_exit(KILLED_AT_WRITE_STATUS);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    while (count > 0) {
        ssize_t n = ::pwrite(fd, s, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        s += n;
        offset += uint64_t(n);
        count -= size_t(n);
    }
    return true;
}

namespace {
// How many header bytes open() reads to find the geometry.
size_t headerBytesToRead(ImageFormat format) {
    switch (format) {
    case ImageFormat::Hdi: return hdi::FIELDS_END;
    case ImageFormat::Nhd: return nhd::FIELDS_END;
    case ImageFormat::Thd: return thd::HEADER_BYTES;
    case ImageFormat::Raw: break;
    }
    return 0;
}
}  // namespace

bool defaultRawGeometry(uint64_t bytes, bool partial, Geometry& g, uint64_t& partialBytes,
                        std::string& error) {
    const uint64_t cylinderBytes =
        uint64_t(RAW_DEFAULT_HEADS) * RAW_DEFAULT_SECTORS * RAW_DEFAULT_SECTOR_SIZE;
    const uint64_t cylinders = bytes / cylinderBytes;
    partialBytes = bytes % cylinderBytes;
    if (!partial && (bytes == 0 || partialBytes != 0 || cylinders > 0xFFFF)) {
        error = "a raw image of " + number(bytes) +
                " bytes is not a whole number of 8 x 17 x 512-byte cylinders; "
                "give its geometry with --geometry DAUA=C/H/S/LEN";
        return false;
    }
    if (cylinders == 0 || cylinders > 0xFFFF) {
        error = "a device of " + number(bytes) + " bytes has " + number(cylinders) +
                " cylinders of 8 x 17 x 512 bytes, the BIOS counts 1 to 65535; "
                "give its geometry with --geometry DAUA=C/H/S/LEN";
        return false;
    }
    g.cylinders = uint32_t(cylinders);
    g.heads = RAW_DEFAULT_HEADS;
    g.sectors = RAW_DEFAULT_SECTORS;
    g.sectorSize = RAW_DEFAULT_SECTOR_SIZE;
    return true;
}

const char* formatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::Raw: return "raw";
    case ImageFormat::Hdi: return "HDI";
    case ImageFormat::Nhd: return "NHD";
    case ImageFormat::Thd: return "THD";
    }
    return "?";
}

bool parseFormatName(const std::string& name, ImageFormat& format) {
    std::string n = lower(name);
    if (n == "raw") format = ImageFormat::Raw;
    else if (n == "hdi") format = ImageFormat::Hdi;
    else if (n == "nhd") format = ImageFormat::Nhd;
    else if (n == "thd") format = ImageFormat::Thd;
    else return false;
    return true;
}

ImageFormat formatFromExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    ImageFormat format = ImageFormat::Raw;
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return format;
    if (!parseFormatName(path.substr(dot + 1), format)) format = ImageFormat::Raw;
    return format;
}

bool checkGeometry(const Geometry& g, std::string& error) {
    if (g.cylinders < 1 || g.cylinders > 0xFFFF) {
        error = "the cylinder count must be 1 to 65535, not " + number(g.cylinders);
    } else if (g.heads < 1 || g.heads > 0xFF) {
        error = "the head count must be 1 to 255, not " + number(g.heads);
    } else if (g.sectors < 1 || g.sectors > 0xFF) {
        error = "the sectors per track must be 1 to 255, not " + number(g.sectors);
    } else if (!validSectorSize(g.sectorSize)) {
        error = "the sector size must be 256, 512, 1024, 2048 or 4096 bytes, not " +
                number(g.sectorSize);
    } else if (g.totalSectors() > 0xFFFFFFFFull) {
        error = "the disk has more sectors than 32-bit sector numbers reach";
    } else {
        return true;
    }
    return false;
}

std::string geometryText(const Geometry& g) {
    return number(g.cylinders) + "/" + number(g.heads) + "/" + number(g.sectors) + "/" + number(g.sectorSize);
}

bool parseImageSize(const std::string& text, ImageSize& size, std::string& error) {
    const std::string usage = "a size is N, NKiB, NMiB or NGiB (N alone: MiB), or np2:N (MB as Neko Project II "
                              "counts them for a new disk), not '" + text + "'";
    std::string t = lower(text);
    size = ImageSize();
    size.emulatorForm = t.rfind("np2:", 0) == 0;
    size_t at = size.emulatorForm ? 4 : 0, end = at;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
    if (end == at || end - at > 9) {  // 999999999 GiB still fits 64 bits
        error = usage;
        return false;
    }
    uint64_t n = std::strtoull(t.substr(at, end - at).c_str(), nullptr, 10);
    std::string unit = t.substr(end);
    static const struct {
        const char* name;
        uint64_t bytes;
    } UNITS[] = {{"", 1ull << 20}, {"k", 1ull << 10}, {"kb", 1ull << 10}, {"kib", 1ull << 10},
                 {"m", 1ull << 20}, {"mb", 1ull << 20}, {"mib", 1ull << 20}, {"g", 1ull << 30},
                 {"gb", 1ull << 30}, {"gib", 1ull << 30}};
    if (size.emulatorForm) {
        if (!unit.empty() || n == 0) {
            error = usage;
            return false;
        }
        size.megabytes = n;
        return true;
    }
    for (const auto& u : UNITS)
        if (unit == u.name) {
            size.bytes = n * u.bytes;
            return true;
        }
    error = usage;
    return false;
}

bool geometryForSize(const ImageSize& size, ImageFormat format, Geometry& g, std::string& error) {
    const bool thd = format == ImageFormat::Thd;
    g.heads = thd ? thd::HEADS : RAW_DEFAULT_HEADS;
    g.sectors = thd ? thd::SECTORS : RAW_DEFAULT_SECTORS;
    g.sectorSize = thd ? thd::SECTOR_SIZE : RAW_DEFAULT_SECTOR_SIZE;
    uint64_t cylinders = 0;
    if (!size.emulatorForm) {
        cylinders = size.bytes / (uint64_t(g.heads) * g.sectors * g.sectorSize);
    } else if (thd) {
        cylinders = size.megabytes * 512 / 33;
    } else if (size.megabytes <= 4351) {
        cylinders = size.megabytes * 15;
    } else {
        g.heads = 16;
        g.sectors = size.megabytes <= 32255 ? 63 : 255;
        cylinders = size.megabytes * 15 * 17 / 2 / g.sectors;
    }
    const std::string cylinder = number(g.heads) + " x " + number(g.sectors) + " x " + number(g.sectorSize);
    const std::string shown = size.emulatorForm ? "np2:" + number(size.megabytes) : number(size.bytes) + " bytes";
    if (cylinders == 0 || cylinders > 0xFFFF) {
        error = shown + " makes " + number(cylinders) + " cylinders of " + cylinder +
                " bytes; the BIOS counts 1 to 65535" +
                (size.emulatorForm || thd || cylinders == 0 ? "" : " (np2:N takes 16 heads from 4352 MB)") +
                "; give the geometry with --geometry C/H/S/LEN";
        return false;
    }
    g.cylinders = uint32_t(cylinders);
    return checkGeometry(g, error);
}

bool parseGeometry(const std::string& text, Geometry& g, std::string& error) {
    uint32_t v[4] = {0, 0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = pos;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        bool sepOk = (i < 3) ? (end < text.size() && text[end] == '/') : (end == text.size());
        if (end == pos || end - pos > 9 || !sepOk) {
            error = "a geometry is C/H/S/LEN (cylinders/heads/sectors per track/sector bytes), "
                    "for example 615/8/17/512, not '" + text + "'";
            return false;
        }
        v[i] = uint32_t(std::strtoul(text.substr(pos, end - pos).c_str(), nullptr, 10));
        pos = end + 1;
    }
    g.cylinders = v[0];
    g.heads = v[1];
    g.sectors = v[2];
    g.sectorSize = v[3];
    if (!checkGeometry(g, error)) {
        error = "geometry " + text + ": " + error;
        return false;
    }
    return true;
}

bool formatHoldsGeometry(ImageFormat format, const Geometry& g, std::string& error) {
    switch (format) {
    case ImageFormat::Raw:
        return true;
    case ImageFormat::Hdi:
        if (g.dataBytes() > 0xFFFFFFFFull) {
            error = "an HDI image records its data size in 32 bits, and " + number(g.cylinders) +
                    "/" + number(g.heads) + "/" + number(g.sectors) + "/" + number(g.sectorSize) +
                    " makes " + number(g.dataBytes()) + " bytes (at most 4294967295)";
            return false;
        }
        return true;
    case ImageFormat::Nhd:
        if (g.heads > 0xFFFF || g.sectors > 0xFFFF || g.sectorSize > 0xFFFF) {
            error = "an NHD image records heads, sectors per track and the sector size in 16 bits";
            return false;
        }
        return true;
    case ImageFormat::Thd:
        if (g.heads != thd::HEADS || g.sectors != thd::SECTORS || g.sectorSize != thd::SECTOR_SIZE) {
            error = "a THD image always has 8 heads, 33 sectors per track and 256-byte sectors "
                    "(C/8/33/256), not C/" + number(g.heads) + "/" + number(g.sectors) + "/" +
                    number(g.sectorSize);
            return false;
        }
        return true;
    }
    return false;
}

std::vector<uint8_t> buildHeader(ImageFormat format, const Geometry& g) {
    std::vector<uint8_t> h;
    switch (format) {
    case ImageFormat::Raw:
        break;
    case ImageFormat::Hdi:
        h.assign(hdi::DEFAULT_HEADER_BYTES, 0);
        storeLe32(&h[hdi::HEADER_SIZE], hdi::DEFAULT_HEADER_BYTES);
        storeLe32(&h[hdi::DATA_SIZE], uint32_t(g.dataBytes()));
        storeLe32(&h[hdi::SECTOR_SIZE], g.sectorSize);
        storeLe32(&h[hdi::SECTORS], g.sectors);
        storeLe32(&h[hdi::HEADS], g.heads);
        storeLe32(&h[hdi::CYLINDERS], g.cylinders);
        break;
    case ImageFormat::Nhd:
        h.assign(nhd::DEFAULT_HEADER_BYTES, 0);
        std::memcpy(&h[0], nhd::SIGNATURE, nhd::SIGNATURE_BYTES);
        storeLe32(&h[nhd::HEADER_SIZE], nhd::DEFAULT_HEADER_BYTES);
        storeLe32(&h[nhd::CYLINDERS], g.cylinders);
        storeLe16(&h[nhd::HEADS], uint16_t(g.heads));
        storeLe16(&h[nhd::SECTORS], uint16_t(g.sectors));
        storeLe16(&h[nhd::SECTOR_SIZE], uint16_t(g.sectorSize));
        break;
    case ImageFormat::Thd:
        h.assign(thd::HEADER_BYTES, 0);
        storeLe16(&h[thd::CYLINDERS], uint16_t(g.cylinders));
        break;
    }
    return h;
}

bool parseHeader(ImageFormat format, const uint8_t* h, size_t n, uint64_t fileSize, Geometry& g,
                 uint64_t& dataOffset, std::string& error) {
    size_t need = headerBytesToRead(format);
    if (n < need) {
        error = std::string("the file is too short for an ") + formatName(format) + " header";
        return false;
    }
    switch (format) {
    case ImageFormat::Raw:
        error = "a raw image has no header";
        return false;
    case ImageFormat::Hdi:
        dataOffset = loadLe32(h + hdi::HEADER_SIZE);
        g.sectorSize = loadLe32(h + hdi::SECTOR_SIZE);
        g.sectors = loadLe32(h + hdi::SECTORS);
        g.heads = loadLe32(h + hdi::HEADS);
        g.cylinders = loadLe32(h + hdi::CYLINDERS);
        if (dataOffset < hdi::FIELDS_END) {
            error = "HDI header size " + number(dataOffset) + " is smaller than its own fields";
            return false;
        }
        break;
    case ImageFormat::Nhd:
        if (std::memcmp(h, nhd::SIGNATURE, nhd::SIGNATURE_BYTES) != 0) {
            error = "no NHD signature T98HDDIMAGE.R0 at the start";
            return false;
        }
        dataOffset = loadLe32(h + nhd::HEADER_SIZE);
        g.cylinders = loadLe32(h + nhd::CYLINDERS);
        g.heads = loadLe16(h + nhd::HEADS);
        g.sectors = loadLe16(h + nhd::SECTORS);
        g.sectorSize = loadLe16(h + nhd::SECTOR_SIZE);
        if (dataOffset < nhd::FIELDS_END) {
            error = "NHD header size " + number(dataOffset) + " is smaller than its own fields";
            return false;
        }
        break;
    case ImageFormat::Thd:
        dataOffset = thd::HEADER_BYTES;
        g.cylinders = loadLe16(h + thd::CYLINDERS);
        g.heads = thd::HEADS;
        g.sectors = thd::SECTORS;
        g.sectorSize = thd::SECTOR_SIZE;
        break;
    }
    if (!checkGeometry(g, error)) {
        error = std::string(formatName(format)) + " header: " + error;
        return false;
    }
    if (dataOffset + g.dataBytes() > fileSize) {
        error = std::string(formatName(format)) + " header gives " + number(g.cylinders) + "/" +
                number(g.heads) + "/" + number(g.sectors) + "/" + number(g.sectorSize) + " (" +
                number(g.dataBytes()) + " bytes after a " + number(dataOffset) +
                "-byte header), but the file holds " + number(fileSize) + " bytes";
        return false;
    }
    return true;
}

ImageFormat headerFormat(const uint8_t* start, size_t bytes, uint64_t fileSize) {
    for (ImageFormat format : {ImageFormat::Nhd, ImageFormat::Hdi, ImageFormat::Thd}) {
        Geometry g;
        uint64_t dataOffset = 0;
        std::string unused;
        if (!parseHeader(format, start, bytes, fileSize, g, dataOffset, unused)) continue;
        if (format != ImageFormat::Thd || dataOffset + g.dataBytes() == fileSize) return format;
    }
    return ImageFormat::Raw;
}

namespace {
// "an HDI", "an NHD", "a THD".
std::string withArticle(ImageFormat format) {
    return std::string(format == ImageFormat::Thd ? "a " : "an ") + formatName(format);
}
}  // namespace

std::string headerFormatNote(const std::string& path, ImageFormat format) {
    return path + ": " + withArticle(format) + " image by its header; opened as " + formatName(format) +
           " (,format=raw after the file's name in --disk or --convert takes it as a raw disk)";
}

DiskImage::~DiskImage() {
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<DiskImage> DiskImage::open(const std::string& path, ImageFormat format,
                                           bool readOnly, const Geometry* rawGeometry,
                                           std::string& error, FormatOrigin origin) {
    std::unique_ptr<DiskImage> image(new DiskImage());
    image->path_ = path;
    image->format_ = format;
    image->readOnly_ = readOnly;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) image->blockDevice_ = true;
    // A writable device is opened exclusively: the host refuses it while a
    // file system on it is mounted.
    // O_NONBLOCK: a FIFO given as an image must be refused, not waited on
    // for a writer; it is cleared again once the file is known to be one.
    int flags = (readOnly ? O_RDONLY : O_RDWR | (image->blockDevice_ ? O_EXCL : 0)) | O_NONBLOCK |
                O_NOCTTY | O_CLOEXEC;
    image->fd_ = ::open(path.c_str(), flags);
    if (image->fd_ < 0) {
        error = path + ": " + std::strerror(errno);
        if (!readOnly && (errno == EACCES || errno == EROFS || errno == EPERM))
            error += " (attach it with ,ro)";
        if (image->blockDevice_ && errno == EBUSY)
            error += " (the device is in use: unmount its file systems first)";
        return nullptr;
    }
    if (::fstat(image->fd_, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))) {
        error = path + ": neither a regular file nor a block device";
        return nullptr;
    }
    // A file that nobody may write is not written, even by a user whom the
    // host would let (root): the user attaches it with ,ro or changes its
    // mode.
    if (!readOnly && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        error = path + ": the file is read-only; attach it with ,ro to use it without writing";
        return nullptr;
    }
    int statusFlags = ::fcntl(image->fd_, F_GETFL);
    if (statusFlags < 0 || ::fcntl(image->fd_, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    image->blockDevice_ = S_ISBLK(st.st_mode);
    // Held until the file is closed; another run that has it open makes
    // this one give up rather than interleave its writes.
    // The web build has one image at a time and no locks to offer.
#ifndef __EMSCRIPTEN__
    if (::flock(image->fd_, (readOnly ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            error = path + ": the image is in use (another run holds it open" +
                    (readOnly ? std::string(" for writing") : std::string()) + "); not attached";
        else
            error = path + ": cannot lock the image: " + std::strerror(errno);
        return nullptr;
    }
#endif
    uint64_t fileSize = uint64_t(st.st_size);
#ifndef __EMSCRIPTEN__  // no block devices there
    if (image->blockDevice_) {
        uint64_t deviceBytes = 0;
        off_t end = 0;
        if (::ioctl(image->fd_, BLKGETSIZE64, &deviceBytes) == 0) {
            fileSize = deviceBytes;
        } else if ((end = ::lseek(image->fd_, 0, SEEK_END)) >= 0) {
            fileSize = uint64_t(end);
        } else {
            error = path + ": cannot find the size of the device: " + std::strerror(errno);
            return nullptr;
        }
    }
#endif
    image->fileBytes_ = fileSize;

    if (format == ImageFormat::Raw && origin == FormatOrigin::FileName) {
        uint8_t start[HEADER_PROBE_BYTES];
        size_t got = fileSize < sizeof start ? size_t(fileSize) : sizeof start;
        if (!readExactly(image->fd_, start, got, 0)) {
            error = path + ": cannot read the start of the file";
            return nullptr;
        }
        ImageFormat found = headerFormat(start, got, fileSize);
        if (found != ImageFormat::Raw && rawGeometry) {
            error = path + ": " + withArticle(found) + " image by its header, which holds its geometry: "
                    "leave out --geometry, or give ,format=raw after the file's name in --disk or --convert "
                    "to take it as a raw disk";
            return nullptr;
        }
        format = found;
        image->format_ = found;
    }

    if (format == ImageFormat::Raw) {
        Geometry g;
        if (rawGeometry) {
            g = *rawGeometry;
            if (!checkGeometry(g, error)) {
                error = path + ": " + error;
                return nullptr;
            }
            if (g.dataBytes() > fileSize) {
                error = path + ": the geometry needs " + number(g.dataBytes()) +
                        " bytes, the " + (image->blockDevice_ ? "device" : "file") + " holds " +
                        number(fileSize);
                return nullptr;
            }
        } else {
            // A device's last partial cylinder is left alone: no sector
            // number reaches it.
            uint64_t unused = 0;
            if (!defaultRawGeometry(fileSize, image->blockDevice_, g, unused, error)) {
                error = path + ": " + error;
                return nullptr;
            }
        }
        image->geometry_ = g;
        image->dataOffset_ = 0;
        return image;
    }

    if (rawGeometry) {
        error = path + ": an " + formatName(format) +
                " image takes its geometry from its header; --geometry is only for raw images";
        return nullptr;
    }
    std::vector<uint8_t> header(headerBytesToRead(format), 0);
    size_t got = fileSize < header.size() ? size_t(fileSize) : header.size();
    if (!readExactly(image->fd_, header.data(), got, 0)) {
        error = path + ": cannot read the header";
        return nullptr;
    }
    if (!parseHeader(format, header.data(), got, fileSize, image->geometry_, image->dataOffset_,
                     error)) {
        error = path + ": " + error;
        return nullptr;
    }
    return image;
}

std::unique_ptr<DiskImage> DiskImage::inMemory(const Geometry& geometry, ImageFormat format,
                                               const std::string& name) {
    std::unique_ptr<DiskImage> image(new DiskImage());
    image->path_ = name;
    image->format_ = format;
    image->geometry_ = geometry;
    image->fileBytes_ = geometry.dataBytes();
    image->inMemory_ = true;
    return image;
}

std::unique_ptr<DiskImage> DiskImage::overlay(std::unique_ptr<DiskImage> base) {
    std::unique_ptr<DiskImage> image(new DiskImage());
    image->path_ = base->path_;
    image->format_ = base->format_;
    image->geometry_ = base->geometry_;
    image->dataOffset_ = base->dataOffset_;
    image->readOnly_ = base->readOnly_;
    image->blockDevice_ = base->blockDevice_;
    image->fileBytes_ = base->fileBytes_;
    image->base_ = std::move(base);
    return image;
}

void DiskImage::resetMemory(const uint8_t* start, size_t bytes) {
    sectors_.clear();
    if (bytes > geometry_.dataBytes()) bytes = size_t(geometry_.dataBytes());
    if (bytes) writeMemory(0, start, bytes);
}

void DiskImage::loadSector(uint64_t sector, uint8_t* dst) {
    const uint32_t size = geometry_.sectorSize;
    auto held = sectors_.find(sector);
    if (held != sectors_.end()) {
        std::memcpy(dst, held->second.data(), size);
    } else if (!base_ || !base_->read(sector, dst, size)) {
        // An overlay whose base cannot be read gives zeros here only for
        // the rest of a partly written sector; whole reads report it.
        std::memset(dst, 0, size);
    }
}

bool DiskImage::readMemory(uint64_t sector, uint8_t* dst, size_t count) {
    const uint32_t size = geometry_.sectorSize;
    for (; count; ++sector) {
        size_t n = count < size ? count : size;
        auto held = sectors_.find(sector);
        if (held != sectors_.end()) {
            std::memcpy(dst, held->second.data(), n);
        } else if (base_) {
            if (!base_->read(sector, dst, n)) return false;
        } else {
            std::memset(dst, 0, n);
        }
        dst += n;
        count -= n;
    }
    return true;
}

bool DiskImage::writeMemory(uint64_t sector, const uint8_t* src, size_t count) {
    const uint32_t size = geometry_.sectorSize;
    for (; count; ++sector) {
        size_t n = count < size ? count : size;
        auto held = sectors_.find(sector);
        if (held == sectors_.end()) {
            std::vector<uint8_t> fresh(size);
            if (n < size) loadSector(sector, fresh.data());
            held = sectors_.emplace(sector, std::move(fresh)).first;
        }
        std::memcpy(held->second.data(), src, n);
        src += n;
        count -= n;
    }
    return true;
}

bool DiskImage::commit(std::string& error, uint64_t from, uint64_t to) {
    if (!base_) return true;
    for (auto held = sectors_.lower_bound(from); held != sectors_.end() && held->first < to;) {
        errno = 0;
        if (!base_->write(held->first, held->second.data(), held->second.size())) {
            // A write the backup refused never reached the image: the
            // fault is the backup's, and its message says where.
            std::string backup = base_->backupFailure();
            error = backup.empty() ? path_ + ": writing sector " + number(held->first) + " failed: " +
                                         (errno ? std::strerror(errno) : "refused")
                                   : path_ + ": sector " + number(held->first) +
                                         " was not written: the backup could not record it first (" + backup + ")";
            return false;
        }
        held = sectors_.erase(held);
    }
    return true;
}

std::string DiskImage::backupFailure() const {
    if (base_) return base_->backupFailure();
    return backup_ ? backup_->failure() : std::string();
}

bool DiskImage::read(uint64_t sector, void* dst, size_t count) {
    if (memoryBacked()) return readMemory(sector, static_cast<uint8_t*>(dst), count);
    if (fd_ < 0) return false;
    return readExactly(fd_, dst, count, dataOffset_ + sector * geometry_.sectorSize);
}

bool DiskImage::write(uint64_t sector, const void* src, size_t count) {
    if (readOnly_) return false;
    if (memoryBacked()) return writeMemory(sector, static_cast<const uint8_t*>(src), count);
    if (fd_ < 0) return false;
    if (backup_ && !backup_->beforeWrite(backupDisk_, *this, sector, src, count)) return false;
    // Counted before the write: a short write may still have changed bytes.
    written_ = true;
    return writeExactly(fd_, src, count, dataOffset_ + sector * geometry_.sectorSize);
}

bool DiskImage::sync(std::string& error) {
    if (base_) return base_->sync(error);
    if (fd_ < 0 || !written_ || ::fdatasync(fd_) == 0) return true;
    error = path_ + ": the image's changes may not have reached the host's storage: " + std::strerror(errno);
    return false;
}

uint64_t DiskImage::nextDataSector(uint64_t sector) const {
    const uint64_t total = geometry_.totalSectors();
    if (memoryBacked() || fd_ < 0 || blockDevice_ || sector >= total) return sector;
    const uint64_t offset = dataOffset_ + sector * geometry_.sectorSize;
#ifdef __EMSCRIPTEN__  // no holes to find: every sector is data
    (void)offset;
    return sector;
#else
    off_t data = ::lseek(fd_, off_t(offset), SEEK_DATA);
    if (data < 0) return errno == ENXIO ? total : sector;
    if (uint64_t(data) <= offset) return sector;
    // The sector that holds the first byte of data, which may start in the hole.
    const uint64_t next = (uint64_t(data) - dataOffset_) / geometry_.sectorSize;
    return next < total ? next : total;
#endif
}

bool DiskImage::close(std::string& error) {
    if (base_) return base_->close(error);
    if (fd_ < 0) return true;
    bool ok = true;
    if (written_ && ::fsync(fd_) != 0) {
        error = path_ + ": the image's changes may not have reached the host's storage: " +
                std::strerror(errno);
        ok = false;
    }
    // The final contents once they are on the storage: a backup never
    // names as final what the image might lose.
    if (backup_) {
        std::string backupError;
        if (!backup_->finish(backupDisk_, *this, backupError)) {
            error = ok ? backupError : error + "\n" + backupError;
            ok = false;
        }
        backup_.reset();
    }
    if (::close(fd_) != 0 && ok) {
        error = path_ + ": closing the image failed: " + std::strerror(errno);
        ok = false;
    }
    fd_ = -1;
    return ok;
}

bool createImage(const std::string& path, ImageFormat format, const Geometry& g,
                 std::string& error) {
    if (!checkGeometry(g, error) || !formatHoldsGeometry(format, g, error)) {
        error = path + ": " + error;
        return false;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        if (errno == EEXIST) error = path + ": the file exists already; it is not overwritten";
        return false;
    }
    std::vector<uint8_t> header = buildHeader(format, g);
    bool ok = writeExactly(fd, header.data(), header.size(), 0) &&
              ::ftruncate(fd, off_t(header.size() + g.dataBytes())) == 0;
    if (!ok) error = path + ": " + std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = path + ": " + std::strerror(errno);
    }
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace machine
