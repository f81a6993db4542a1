// Fixed-disk image files: raw dumps and the HDI, NHD and THD images of
// PC-98 emulators.  An image is a header (none for raw) followed by the
// disk's sectors in linear order; transfers touch exactly the bytes asked
// for, never the header and never anything past the data area.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace machine {

class SectorBackup;

enum class ImageFormat { Raw, Hdi, Nhd, Thd };

struct Geometry {
    uint32_t cylinders = 0;
    uint32_t heads = 0;
    uint32_t sectors = 0;     // per track
    uint32_t sectorSize = 0;  // bytes
    uint64_t totalSectors() const { return uint64_t(cylinders) * heads * sectors; }
    uint64_t dataBytes() const { return totalSectors() * sectorSize; }
};

// Little-endian field access for the image headers.
inline uint16_t loadLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t loadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void storeLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void storeLe32(uint8_t* p, uint32_t v) {
    storeLe16(p, uint16_t(v));
    storeLe16(p + 2, uint16_t(v >> 16));
}

// HDI (Anex86): 32-bit fields; the data starts at the header size.
namespace hdi {
constexpr size_t HEADER_SIZE = 0x08;  // u32
constexpr size_t DATA_SIZE = 0x0C;    // u32: writers disagree on it, C x H x S is trusted
constexpr size_t SECTOR_SIZE = 0x10;  // u32
constexpr size_t SECTORS = 0x14;      // u32
constexpr size_t HEADS = 0x18;        // u32
constexpr size_t CYLINDERS = 0x1C;    // u32
constexpr size_t FIELDS_END = 0x20;
constexpr uint32_t DEFAULT_HEADER_BYTES = 4096;
}  // namespace hdi

// NHD (T98-Next): signature, comment, then the geometry.
namespace nhd {
constexpr char SIGNATURE[] = "T98HDDIMAGE.R0";  // followed by a zero byte
constexpr size_t SIGNATURE_BYTES = sizeof SIGNATURE;  // with the zero
constexpr size_t HEADER_SIZE = 0x110;  // u32
constexpr size_t CYLINDERS = 0x114;    // u32
constexpr size_t HEADS = 0x118;        // u16
constexpr size_t SECTORS = 0x11A;      // u16
constexpr size_t SECTOR_SIZE = 0x11C;  // u16
constexpr size_t FIELDS_END = 0x11E;
constexpr uint32_t DEFAULT_HEADER_BYTES = 512;
}  // namespace nhd

// THD (T98): a 256-byte header holding the cylinder count; the rest of the
// geometry is fixed.
namespace thd {
constexpr size_t CYLINDERS = 0x00;  // u16
constexpr uint32_t HEADER_BYTES = 256;
constexpr uint32_t HEADS = 8, SECTORS = 33, SECTOR_SIZE = 256;
}  // namespace thd

// The raw image default: whole cylinders of 8 heads x 17 sectors x 512 bytes.
constexpr uint32_t RAW_DEFAULT_HEADS = 8, RAW_DEFAULT_SECTORS = 17, RAW_DEFAULT_SECTOR_SIZE = 512;

// The geometry of a raw disk of `bytes` bytes that gives none: whole
// cylinders of 8 heads x 17 sectors x 512 bytes.  A file must be a whole
// number of them; a block device (partial = true) is cut down to whole
// cylinders, and partialBytes says how many bytes at its end no sector
// reaches.  False with the reason when no such geometry fits.
bool defaultRawGeometry(uint64_t bytes, bool partial, Geometry& geometry, uint64_t& partialBytes,
                        std::string& error);

// count bytes at the offset of a host file, retried when interrupted;
// false when the host call failed or came up short.
bool readExactly(int fd, void* dst, size_t count, uint64_t offset);
bool writeExactly(int fd, const void* src, size_t count, uint64_t offset);

// For tests of what a kill leaves: from now on the process ends at once
// (_exit with KILLED_AT_WRITE_STATUS, nothing flushed or removed) before
// its n-th host write through writeExactly, counting from 1; 0 never.
void exitBeforeHostWrite(uint64_t n);

const char* formatName(ImageFormat format);
// "raw", "hdi", "nhd", "thd"; false for anything else.
bool parseFormatName(const std::string& name, ImageFormat& format);
// By the file name's extension, in any case; anything unknown is raw.
ImageFormat formatFromExtension(const std::string& path);

// C/H/S/LEN, decimal.  The values must make a disk the PC-98 BIOS can
// describe: 1-65535 cylinders, 1-255 heads and sectors, sectors of 256,
// 512, 1024, 2048 or 4096 bytes, fewer than 2^32 sectors.
bool parseGeometry(const std::string& text, Geometry& geometry, std::string& error);
bool checkGeometry(const Geometry& geometry, std::string& error);
// C/H/S/LEN, as parseGeometry reads it.
std::string geometryText(const Geometry& geometry);

// The size of a new image (--new-image --size): a number of bytes, given
// as N, NKiB, NMiB or NGiB (N alone and M/MB mean MiB, K/KB KiB and G/GB
// GiB, in any case), or np2:N, the N MB of Neko Project II's new-disk
// dialog.
struct ImageSize {
    bool emulatorForm = false;  // np2:N
    uint64_t bytes = 0;         // else
    uint64_t megabytes = 0;     // np2:N
};
bool parseImageSize(const std::string& text, ImageSize& size, std::string& error);
// The geometry a new image of that size and format gets.  By bytes: the
// most whole cylinders of 8 heads x 17 sectors x 512 bytes (a THD's 8 x 33
// x 256) that fit, 1 to 65535 of them.  np2:N as that emulator makes a new
// HDI or NHD of N MB: 15N cylinders of 8 x 17 x 512 up to 4351 MB, then
// N x 255 / 126 cylinders of 16 heads x 63 sectors up to 32255 MB, beyond
// that N / 2 cylinders of 16 x 255; a THD of N MB has N x 512 / 33
// cylinders.  False with the reason when no geometry the BIOS can describe
// results.
bool geometryForSize(const ImageSize& size, ImageFormat format, Geometry& geometry, std::string& error);

// Whether an image of this format can describe a geometry that
// checkGeometry accepted: a THD is always C/8/33/256, an NHD keeps heads,
// sectors and the sector length in 16 bits, an HDI its data size in 32
// (readers check it against C x H x S).  A raw image holds any.  False
// with the reason.
bool formatHoldsGeometry(ImageFormat format, const Geometry& geometry, std::string& error);

// The header of a new image of this format and geometry (empty for raw).
std::vector<uint8_t> buildHeader(ImageFormat format, const Geometry& geometry);
// Reads the geometry and data offset out of a header.  fileSize is the
// image's whole length; the header must fit in it and leave room for the
// data.  The error says what is wrong.
bool parseHeader(ImageFormat format, const uint8_t* header, size_t headerBytes, uint64_t fileSize,
                 Geometry& geometry, uint64_t& dataOffset, std::string& error);

// How many bytes from the start of a file headerFormat looks at.
constexpr size_t HEADER_PROBE_BYTES = nhd::FIELDS_END;
// The format whose header the first bytes of a file of fileSize bytes
// hold: an NHD by its signature, an HDI whose fields give a geometry the
// file holds after the header, a THD whose cylinders fill the file
// exactly (its header has no mark of its own; a raw dump is whole 512-byte
// sectors, a THD 256 bytes more); Raw when none does.
ImageFormat headerFormat(const uint8_t* start, size_t bytes, uint64_t fileSize);
// The line that tells a user that a file whose name says raw was opened as
// the format its header shows.
std::string headerFormatNote(const std::string& path, ImageFormat format);

// Where the format given to DiskImage::open comes from: asked for
// (,format=), or guessed from the file's name, which a header the file
// opens with overrides.
enum class FormatOrigin { Given, FileName };

class DiskImage {
public:
    ~DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    // Opens an image.  rawGeometry (may be null) gives a raw image's
    // geometry; it is refused for the formats whose header holds one.  The
    // file is locked while it is open (exclusively for writing, shared for
    // ro), so that two runs never work on one image at once; an image that
    // another holder has locked is refused.  A block device (a real disk or
    // card) is taken like a file of the device's size; opened for writing it
    // is opened exclusively, so a device that is mounted is refused.  Raw
    // guessed from the name (FormatOrigin::FileName) gives way to the
    // header the file opens with (headerFormat): the image is opened as
    // that format (format() says which), or refused when a raw geometry
    // was given for it, so that no header is ever taken for disk data.
    static std::unique_ptr<DiskImage> open(const std::string& path, ImageFormat format, bool readOnly,
                                           const Geometry* rawGeometry, std::string& error,
                                           FormatOrigin origin = FormatOrigin::Given);

    // An image held in memory, for tests and the fuzz harnesses: the data
    // area of the geometry (checked by the caller), every sector zero until
    // it is written.  name stands for the path in messages.
    static std::unique_ptr<DiskImage> inMemory(const Geometry& geometry, ImageFormat format = ImageFormat::Raw,
                                               const std::string& name = "(memory)");
    // An image whose writes stay in memory over an open one: reads see the
    // base's sectors with the writes made so far, the base is not written
    // until commit().  It answers for the base in everything (path,
    // format, geometry, lock, backup, close).
    static std::unique_ptr<DiskImage> overlay(std::unique_ptr<DiskImage> base);

    // Memory and overlay images: forgets every write (an in-memory image
    // reads as zeros again), then puts bytes at the start of the data area.
    void resetMemory(const uint8_t* start, size_t bytes);
    // An overlay: the sectors written so far whose numbers lie in [from,
    // to) go to the base, in sector order, and the overlay holds them no
    // longer; the others stay held.  False with the reason when a write of
    // the base failed (the sectors before it are written, the failed one
    // and those after it are still held).
    bool commit(std::string& error, uint64_t from = 0, uint64_t to = UINT64_MAX);
    // Memory and overlay images: the sectors written, by number.
    size_t sectorsHeld() const { return sectors_.size(); }
    const std::map<uint64_t, std::vector<uint8_t>>& heldSectors() const { return sectors_; }
    // An overlay: count bytes from the sector as its base holds them now,
    // without the writes held; any other image reads as read() does.
    bool readBase(uint64_t sector, void* dst, size_t count) {
        return base_ ? base_->read(sector, dst, count) : read(sector, dst, count);
    }
    // Hands what was written so far to the host's storage (an overlay: its
    // base's); false with the reason.
    bool sync(std::string& error);

    const std::string& path() const { return path_; }
    ImageFormat format() const { return format_; }
    const Geometry& geometry() const { return geometry_; }
    uint64_t dataOffset() const { return dataOffset_; }
    bool readOnly() const { return readOnly_; }
    uint64_t fileBytes() const { return fileBytes_; }  // the whole file or device
    bool blockDevice() const { return blockDevice_; }

    // From now on every write is recorded in the backup first (disk is the
    // image's number there); a write whose record fails is not made.
    void setBackup(std::shared_ptr<SectorBackup> backup, int disk) {
        if (base_) return base_->setBackup(std::move(backup), disk);
        backup_ = std::move(backup);
        backupDisk_ = disk;
    }
    // Why the backup stopped recording, naming it and its file; empty
    // without a backup or while it is sound.  Defined in disk_image.cpp.
    std::string backupFailure() const;

    // count bytes from the start of the sector; the caller has checked that
    // they lie inside the data area.  False when the host read or write
    // failed or came up short.
    bool read(uint64_t sector, void* dst, size_t count);
    bool write(uint64_t sector, const void* src, size_t count);

    // The first sector from `sector` on that may hold anything but zeros,
    // as far as the host knows the holes of a sparse file (the sector is
    // given back itself when it cannot tell); totalSectors() when only
    // holes follow.  For copying images without reading their holes.
    uint64_t nextDataSector(uint64_t sector) const;

    // Records the final contents in the backup, hands what was written to
    // the host's storage and closes the file; false with the reason when
    // the backup, the flush or the close failed.  Reads and
    // writes fail afterwards.
    bool close(std::string& error);

private:
    DiskImage() = default;
    bool memoryBacked() const { return inMemory_ || base_ != nullptr; }
    // One sector of a memory or overlay image as it reads now.
    void loadSector(uint64_t sector, uint8_t* dst);
    bool readMemory(uint64_t sector, uint8_t* dst, size_t count);
    bool writeMemory(uint64_t sector, const uint8_t* src, size_t count);
    std::string path_;
    ImageFormat format_ = ImageFormat::Raw;
    Geometry geometry_;
    uint64_t dataOffset_ = 0;
    bool readOnly_ = false;
    bool blockDevice_ = false;
    uint64_t fileBytes_ = 0;
    bool written_ = false;  // since it was opened
    int fd_ = -1;
    std::shared_ptr<SectorBackup> backup_;
    int backupDisk_ = -1;
    bool inMemory_ = false;
    std::unique_ptr<DiskImage> base_;                   // an overlay's image
    std::map<uint64_t, std::vector<uint8_t>> sectors_;  // written, whole sectors
};

// Makes a blank image (header, then zero sectors); refuses an existing file.
bool createImage(const std::string& path, ImageFormat format, const Geometry& geometry,
                 std::string& error);

}  // namespace machine
