// kukaku --convert IN OUT: a new image of OUT's format with IN's geometry
// and every sector of IN.  The copy is made under a temporary name in OUT's
// directory and takes OUT's name only once it is whole and on the host's
// storage, so a refused, failed or interrupted run leaves no OUT behind,
// and never replaces a file that is there.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/commit_undo.h"
#include "host/tasks/host_tasks.h"
#include "machine/disk_image.h"
#include "machine/exit_status.h"

namespace machine {

namespace {
// Bytes read and written at a time: a whole number of sectors of every
// size, and the unit in which runs of zeros are left as holes.
constexpr size_t COPY_BLOCK_BYTES = 64 * 1024;

bool allZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// The temporary file being written, for the signal handler: an interrupted
// run removes it before it ends by the signal.
char pendingPath[4096];
volatile sig_atomic_t pendingSet = 0;

void removePendingAndDie(int sig) {
    if (pendingSet) ::unlink(pendingPath);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The signals that end a run, SIGXFSZ for the file-size limit among them;
// one the run was started with ignored (nohup) stays ignored.
const int CAUGHT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};

void catchSignals(bool on) {
    for (int sig : CAUGHT_SIGNALS) {
        struct sigaction now;
        if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        ::signal(sig, on ? removePendingAndDie : SIG_DFL);
    }
}

// The new image under its temporary name; removed again unless it was
// renamed into place.
class PendingImage {
public:
    ~PendingImage() {
        if (fd_ >= 0) ::close(fd_);
        discard();
    }

    // A fresh file beside target, which names no directory: named after
    // it, or, when that name would be longer than the directory allows
    // (a target's name near the limit), without the target's name.
    bool create(const std::string& target, mode_t mode, std::string& error) {
        size_t slash = target.find_last_of('/');
        std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        const std::string shortPrefix = dir + ".kukaku-";
        std::string prefix = dir + "." + base + ".kukaku-";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = prefix + std::to_string(::getpid()) + "-" + std::to_string(attempt);
            bool tooLong = name.size() >= sizeof pendingPath;
            if (!tooLong) {
                // The handler reads the name only once the exclusive open
                // has made the file this run's own.
                std::memcpy(pendingPath, name.c_str(), name.size() + 1);
                fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd_ >= 0) {
                    // IN's permission bits, whatever the umask: a private
                    // disk stays private.
                    ::fchmod(fd_, mode);
                    pendingSet = 1;
                    path_ = name;
                    catchSignals(true);
                    return true;
                }
                tooLong = errno == ENAMETOOLONG;
            }
            if (tooLong && prefix != shortPrefix) {
                prefix = shortPrefix;
                attempt = -1;
                continue;
            }
            if (tooLong) {
                error = target + ": the name is too long";
                return false;
            }
            if (errno != EEXIST) break;
        }
        error = target + ": cannot make the new image in its directory: " + std::strerror(errno);
        return false;
    }

    int fd() const { return fd_; }

    // Everything written reaches the storage, then the file is closed.
    bool finish(const std::string& target, std::string& error) {
        if (::fsync(fd_) != 0) {
            error = target + ": the new image did not reach the host's storage: " + std::strerror(errno);
            return false;
        }
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            error = target + ": closing the new image failed: " + std::strerror(errno);
            return false;
        }
        return true;
    }

    // Gives the finished file the target's name, unless that name has
    // been taken meanwhile; then its directory entry too is flushed.
    bool rename(const std::string& target, std::string& error) {
#ifdef __EMSCRIPTEN__  // neither renameat2 nor link there: the name is looked at, then taken
        errno = EEXIST;
        int r = ::access(target.c_str(), F_OK) == 0 ? -1 : ::rename(path_.c_str(), target.c_str());
#else
        int r = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // A file system without the no-replace rename: a hard link
            // refuses an existing name as well.
            r = ::link(path_.c_str(), target.c_str());
            if (r == 0) ::unlink(path_.c_str());
        }
#endif
        if (r != 0) {
            error = errno == EEXIST ? target + ": a file of that name appeared during the "
                                               "conversion; it is not overwritten"
                                    : target + ": cannot give the new image its name: " +
                                          std::strerror(errno);
            return false;
        }
        pendingSet = 0;
        path_.clear();
        catchSignals(false);
        size_t slash = target.find_last_of('/');
        std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
        int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool synced = dirFd >= 0 && ::fsync(dirFd) == 0;
        if (dirFd >= 0) ::close(dirFd);
        if (!synced) {
            error = target + ": the image is whole, but its directory entry may not have reached "
                             "the host's storage: " + std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    void discard() {
        if (path_.empty()) return;
        ::unlink(path_.c_str());
        pendingSet = 0;
        path_.clear();
        catchSignals(false);
    }

    int fd_ = -1;
    std::string path_;
};

// A temporary file of an earlier run to the same OUT (".OUT.kukaku-PID-N")
// that was killed before it could remove it; empty when there is none.
std::string leftoverCopy(const std::string& target) {
    size_t slash = target.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string prefix = "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".kukaku-";
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::string();
    std::string found;
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string rest = name.substr(prefix.size());
        size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size() ||
            rest.find_first_not_of("0123456789-") != std::string::npos || rest.find('-', dash + 1) != std::string::npos)
            continue;
        found = dir + name;
        break;
    }
    ::closedir(d);
    return found;
}

// OUT must be a new name, and in particular not IN under another name.
bool checkTarget(const DiskOption& in, const DiskOption& out, std::string& error) {
    if (!out.path.empty() && out.path.back() == '/') {
        error = out.path + ": names a directory, not a new image file";
        return false;
    }
    struct stat outStat, inStat;
    if (::lstat(out.path.c_str(), &outStat) != 0) {
        std::string left = errno == ENOENT ? leftoverCopy(out.path) : std::string();
        if (!left.empty()) {
            error = out.path + ": " + left + " is left by an earlier --convert to it that was killed: an unfinished "
                    "copy; remove it, then convert again";
            return false;
        }
        if (errno == ENOENT) return true;
        error = out.path + ": " + std::strerror(errno);
        return false;
    }
    if (::stat(in.path.c_str(), &inStat) == 0 && ::stat(out.path.c_str(), &outStat) == 0 &&
        inStat.st_dev == outStat.st_dev && inStat.st_ino == outStat.st_ino)
        error = out.path + ": is " + in.path + " itself; the image is converted into a new file";
    else
        error = out.path + ": the file exists already; it is not overwritten";
    return false;
}

// Every sector of the image into the file after the header; the input's
// holes are not read, and they and every other block of zeros are left as
// holes of the output, which already has its full length.
bool copySectors(DiskImage& image, int fd, uint64_t dataOffset, const std::string& target,
                 std::string& error) {
    const Geometry& g = image.geometry();
    const uint64_t total = g.totalSectors();
    const uint64_t perBlock = COPY_BLOCK_BYTES / g.sectorSize;
    std::vector<uint8_t> block(COPY_BLOCK_BYTES);
    for (uint64_t sector = image.nextDataSector(0); sector < total;
         sector = image.nextDataSector(sector + perBlock)) {
        uint64_t count = total - sector < perBlock ? total - sector : perBlock;
        size_t bytes = size_t(count * g.sectorSize);
        errno = 0;
        if (!image.read(sector, block.data(), bytes)) {
            error = image.path() + ": reading sectors " + std::to_string(sector) + "-" +
                    std::to_string(sector + count - 1) + " failed: " +
                    (errno ? std::strerror(errno) : "the file ends early");
            return false;
        }
        if (allZero(block.data(), bytes)) continue;
        if (!writeExactly(fd, block.data(), bytes, dataOffset + sector * g.sectorSize)) {
            error = target + ": writing the new image failed: " +
                    (errno ? std::strerror(errno) : "nothing written");
            return false;
        }
    }
    return true;
}

// The open's advice for a raw image without a geometry names the --disk
// form of --geometry; --convert takes the plain one.
std::string convertAdvice(std::string error) {
    const std::string diskForm = "--geometry DAUA=C/H/S/LEN";
    size_t at = error.find(diskForm);
    if (at != std::string::npos) error.replace(at, diskForm.size(), "--geometry C/H/S/LEN");
    return error;
}

bool convert(const HostOptions& o, std::string& report, std::string& error) {
    const DiskOption& in = o.convertIn;
    const DiskOption& out = o.convertOut;
    // An option misplaced after --convert would be taken as a file name.
    for (const std::string* name : {&in.path, &out.path})
        if (name->rfind("--", 0) == 0) {
            error = optionTakenForImage("--convert IN OUT", *name);
            return false;
        }
    if (!o.tailWords.empty()) {
        error = "--convert takes no command tail, not '" + o.tailWords.front() + "'";
        return false;
    }
    if (!checkTarget(in, out, error)) return false;
    const Geometry* raw = o.newImageGeometryGiven ? &o.newImageGeometry : nullptr;
    std::unique_ptr<DiskImage> image = DiskImage::open(
        in.path, in.format, true, raw, error, in.formatGiven ? FormatOrigin::Given : FormatOrigin::FileName);
    if (!image) {
        error = convertAdvice(error);
        return false;
    }
    if (image->format() != in.format)
        std::fprintf(stderr, "kukaku: %s\n", headerFormatNote(in.path, image->format()).c_str());
    // A copy of a disk that a commit left in part is made all the same,
    // but not without a word.
    std::string standing;
    if (!checkNoUndoRecord(in.path, standing)) std::fprintf(stderr, "kukaku: warning: %s\n", standing.c_str());
    const Geometry& g = image->geometry();
    if (!formatHoldsGeometry(out.format, g, error)) {
        error = out.path + ": cannot hold the geometry of " + in.path + ": " + error;
        return false;
    }
    std::vector<uint8_t> header = buildHeader(out.format, g);
    struct stat inStat;
    mode_t mode = ::stat(in.path.c_str(), &inStat) == 0 ? mode_t(inStat.st_mode & 0777) : mode_t(0600);
    PendingImage pending;
    if (!pending.create(out.path, mode, error)) return false;
    errno = 0;
    if (::ftruncate(pending.fd(), off_t(header.size() + g.dataBytes())) != 0 ||
        !writeExactly(pending.fd(), header.data(), header.size(), 0)) {
        error = out.path + ": writing the new image failed: " +
                (errno ? std::strerror(errno) : "nothing written");
        return false;
    }
    if (!copySectors(*image, pending.fd(), header.size(), out.path, error)) return false;
    if (!pending.finish(out.path, error)) return false;
    if (!image->close(error)) return false;
    if (!pending.rename(out.path, error)) return false;

    report = in.path + " (" + formatName(image->format()) + " " + geometryText(g) + ") -> " + out.path +
             " (" + formatName(out.format) + "), " + std::to_string(g.totalSectors()) + " sectors";
    uint64_t left = image->fileBytes() - image->dataOffset() - g.dataBytes();
    if (left) report += "; the " + std::to_string(left) + " bytes after the last sector are left out";
    if (out.format == ImageFormat::Raw &&
        (g.heads != RAW_DEFAULT_HEADS || g.sectors != RAW_DEFAULT_SECTORS ||
         g.sectorSize != RAW_DEFAULT_SECTOR_SIZE))
        report += "; a raw image keeps no geometry: read it back with --geometry DAUA=" +
                  geometryText(g) + " (--geometry " + geometryText(g) + " for --convert)";
    report += "\n";
    return true;
}
}  // namespace

int convertImage(const HostOptions& options) {
    std::string report, error;
    if (!convert(options, report, error)) {
        std::fprintf(stderr, "kukaku: %s\n", error.c_str());
        return FRONT_END_FAILURE;
    }
    std::string why;
    if (!writeStandardOutput(report, why)) {
        std::fprintf(stderr, "kukaku: %s is made, but its report could not be written to standard output: %s\n",
                     options.convertOut.path.c_str(), why.c_str());
        return FRONT_END_FAILURE;
    }
    return 0;
}

}  // namespace machine
