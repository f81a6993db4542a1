// MS-DOS file calls over a host directory (see dos_files.h).
#include "dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "charset.h"
#include "machine.h"

namespace machine {

namespace {
using namespace pc98;

constexpr size_t NAME_BYTES_MAX = 128;     // an ASCIIZ path as MS-DOS takes it
constexpr uint32_t FILE_BYTES_MAX = 0x7FFFFFFFu;
constexpr uint16_t KEPT_ATTRIBUTES = FILE_READ_ONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVE;

// The characters MS-DOS takes in a name besides letters, digits and the
// bytes from 80h up.
bool isNameCharacter(uint8_t c) {
    if (c >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

bool isSjisTrail(uint8_t c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Upper case of the single-byte letters; the trail bytes of double-byte
// characters stay as they are.
std::string foldCase(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        uint8_t c = uint8_t(out[i]);
        if (isSjisLead(c)) {
            ++i;
        } else if (c >= 'a' && c <= 'z') {
            out[i] = char(c - 'a' + 'A');
        }
    }
    return out;
}

bool isDeviceName(const std::string& base) {
    static const char* const devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",   "COM2", "COM3",
                                          "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const char* d : devices)
        if (base == d) return true;
    return false;
}

// Checks an MS-DOS name for the one directory; 0 and the name in upper
// case (a trailing '.' dropped), or the error code.
uint16_t checkName(const std::string& raw, std::string& name) {
    if (raw.find(':') != std::string::npos || raw == "." || raw == "..") return DOS_ERROR_PATH_NOT_FOUND;
    std::string base, ext;
    bool inExt = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        uint8_t c = uint8_t(raw[i]);
        std::string& part = inExt ? ext : base;
        if (isSjisLead(c)) {
            if (i + 1 >= raw.size() || !isSjisTrail(uint8_t(raw[i + 1]))) return DOS_ERROR_FILE_NOT_FOUND;
            part += raw.substr(i, 2);
            ++i;
            continue;
        }
        if (c == '\\' || c == '/') return DOS_ERROR_PATH_NOT_FOUND;
        if (c == '.') {
            if (base.empty()) return DOS_ERROR_PATH_NOT_FOUND;  // ".X", as if a directory entry
            if (inExt) return DOS_ERROR_FILE_NOT_FOUND;          // a second '.'
            inExt = true;
            continue;
        }
        if (!isNameCharacter(c)) return DOS_ERROR_FILE_NOT_FOUND;
        part += char(c);
    }
    if (base.empty() || base.size() > 8 || ext.size() > 3) return DOS_ERROR_FILE_NOT_FOUND;
    base = foldCase(base);
    ext = foldCase(ext);
    if (isDeviceName(base)) return DOS_ERROR_ACCESS_DENIED;
    std::string n = ext.empty() ? base : base + "." + ext;
    // The host spells it in UTF-8: bytes without a character there (80h,
    // A0h, FDh...) could never be found again.
    std::string back;
    if (!utf8ToSjis(sjisToUtf8(n), back) || back != n) return DOS_ERROR_FILE_NOT_FOUND;
    name = n;
    return 0;
}

// A name as the trace shows it: UTF-8, control characters as '?'.
std::string shown(const std::string& sjis) {
    std::string s = sjisToUtf8(sjis);
    for (char& c : s)
        if (uint8_t(c) < 0x20 || c == 0x7F) c = '?';
    return s;
}

// The ASCIIZ text at seg:off, at most NAME_BYTES_MAX bytes with its NUL;
// false when it has none.
bool readAsciiz(const Memory& memory, uint16_t seg, uint16_t off, std::string& out) {
    out.clear();
    for (size_t i = 0; i < NAME_BYTES_MAX; ++i) {
        uint8_t c = memory.byte(linear(seg, uint16_t(off + i)));
        if (c == 0) return true;
        out += char(c);
    }
    return false;
}

// The name at seg:off checked (checkName); raw keeps the text as given.
uint16_t nameAt(const Memory& memory, uint16_t seg, uint16_t off, std::string& raw, std::string& name) {
    return readAsciiz(memory, seg, off, raw) ? checkName(raw, name) : uint16_t(DOS_ERROR_PATH_NOT_FOUND);
}

uint16_t hostError(int e) {
    switch (e) {
    case ENOENT: return DOS_ERROR_FILE_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DOS_ERROR_TOO_MANY_OPEN_FILES;
    default: return DOS_ERROR_ACCESS_DENIED;
    }
}

std::time_t hostTimeOf(const std::tm& dos) {
    std::tm tm = dos;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}
}  // namespace

bool parseFileFaultOperation(const std::string& text, FileFault::Operation& operation) {
    static const struct {
        const char* name;
        FileFault::Operation operation;
    } names[] = {{"create", FileFault::CREATE}, {"write", FileFault::WRITE}, {"close", FileFault::CLOSE},
                 {"delete", FileFault::DELETE}, {"rename", FileFault::RENAME}, {"open", FileFault::OPEN},
                 {"read", FileFault::READ},     {"time", FileFault::TIME}};
    for (const auto& n : names) {
        if (text == n.name) {
            operation = n.operation;
            return true;
        }
    }
    return false;
}

void dosFileTime(long long hostTime, uint16_t& time, uint16_t& date) {
    std::time_t t = std::time_t(hostTime);
    std::tm tm{};
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        time = 0;
        date = uint16_t(1 << 5 | 1);  // 1980-01-01
        return;
    }
    if (tm.tm_year > 207) {
        time = uint16_t(23 << 11 | 59 << 5 | 29);
        date = uint16_t(127 << 9 | 12 << 5 | 31);  // 2107-12-31 23:59:58
        return;
    }
    time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

DosFiles::~DosFiles() {
    for (OpenFile& f : files_)
        if (f.fd >= 0) ::close(f.fd);
    if (dirFd_ >= 0) ::close(dirFd_);
}

void DosFiles::reset() {
    for (OpenFile& f : files_) {
        if (f.fd >= 0) ::close(f.fd);
        f = OpenFile();
    }
    if (dirFd_ >= 0) ::close(dirFd_);
    dirFd_ = -1;
    dirTried_ = false;
    attributes_.clear();
    faults_.clear();
}

void DosFiles::addFault(const FileFault& fault) {
    FileFault f = fault;
    f.name = foldCase(f.name);
    f.written = 0;
    faults_.push_back(f);
}

FileFault* DosFiles::fault(FileFault::Operation operation, const std::string& dosName) {
    for (FileFault& f : faults_)
        if (f.operation == operation && f.name == dosName) return &f;
    return nullptr;
}

// The directory, opened once at the first file call; -1 when it cannot be.
int DosFiles::directory() {
    if (!dirTried_) {
        dirTried_ = true;
        const std::string& path = machine_.config().dosDirectory;
        dirFd_ = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd_ < 0)
            machine_.trace("file directory %s cannot be opened: %s", path.empty() ? "." : path.c_str(),
                           std::strerror(errno));
    }
    return dirFd_;
}

// Finds the host entry of an MS-DOS name.  0 with found false when there is
// none; an error code when the directory cannot be read.
uint16_t DosFiles::lookUp(const std::string& dosName, std::string& hostName, bool& found) {
    found = false;
    int dir = directory();
    if (dir < 0) return DOS_ERROR_PATH_NOT_FOUND;
    int fd = ::dup(dir);
    DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!d) {
        if (fd >= 0) ::close(fd);
        return DOS_ERROR_PATH_NOT_FOUND;
    }
    ::rewinddir(d);
    bool exact = false;
    while (dirent* e = ::readdir(d)) {
        std::string host = e->d_name;
        std::string sjis;
        if (!utf8ToSjis(host, sjis) || foldCase(sjis) != dosName) continue;
        bool isExact = sjis == dosName;
        if (!found || (isExact && !exact) || (isExact == exact && host < hostName)) {
            hostName = host;
            exact = isExact;
            found = true;
        }
    }
    ::closedir(d);
    return 0;
}

// The attributes MS-DOS would report: those given at create (else archive),
// read-only as well when the host does not let the file be written.
uint8_t DosFiles::attributesOf(const std::string& hostName) {
    struct stat st {};
    bool there = ::fstatat(directory(), hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && S_ISDIR(st.st_mode)) return FILE_DIRECTORY;
    auto it = attributes_.find(hostName);
    uint8_t a = it == attributes_.end() ? uint8_t(FILE_ARCHIVE) : it->second;
    if (there && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a |= FILE_READ_ONLY;
    return a;
}

// Opens the host file for the handle, never through a link and only when
// it is a regular file.
uint16_t DosFiles::openHandle(int handle, const std::string& hostName, const std::string& dosName,
                              uint8_t access, int extraFlags) {
    static const int modes[] = {O_RDONLY, O_WRONLY, O_RDWR};
    int fd = ::openat(directory(), hostName.c_str(),
                      modes[access] | extraFlags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENOENT && (extraFlags & O_CREAT)) return DOS_ERROR_PATH_NOT_FOUND;
    if (fd < 0) return hostError(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return DOS_ERROR_ACCESS_DENIED;
    }
    OpenFile& f = files_[handle];
    f = OpenFile();
    f.fd = fd;
    f.hostName = hostName;
    f.dosName = dosName;
    f.access = access;
    return 0;
}

bool DosFiles::isRegular(const std::string& hostName) {
    struct stat st {};
    return ::fstatat(directory(), hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

int DosFiles::freeHandle() const {
    for (int h = FIRST_FILE_HANDLE; h < HANDLES; ++h)
        if (files_[h].fd < 0) return h;
    return -1;
}

DosFiles::OpenFile* DosFiles::openFile(uint16_t handle) {
    if (handle < FIRST_FILE_HANDLE || handle >= HANDLES || files_[handle].fd < 0) return nullptr;
    return &files_[handle];
}

bool DosFiles::call(Regs& r) {
    switch (r.h.ah) {
    case DOS_READ_HANDLE:
    case DOS_WRITE_HANDLE:
        if (r.x.bx < FIRST_FILE_HANDLE) return false;  // the standard devices
        r.x.cflag = 0;
        if (r.h.ah == DOS_READ_HANDLE)
            read(r);
        else
            write(r);
        return true;
    case DOS_DISK_RESET: flushAll(); break;
    case DOS_CURRENT_DRIVE: r.h.al = 0; break;  // A:, the drive MS-DOS started from
    case DOS_CREATE_FILE: create(r); break;
    case DOS_OPEN_FILE: open(r); break;
    case DOS_CLOSE_FILE: close(r); break;
    case DOS_DELETE_FILE: remove(r); break;
    case DOS_MOVE_FILE_POINTER: movePointer(r); break;
    case DOS_FILE_ATTRIBUTES: attributes(r); break;
    case DOS_CURRENT_DIRECTORY: currentDirectory(r); break;
    case DOS_RENAME_FILE: rename(r); break;
    case DOS_FILE_TIME: fileTime(r); break;
    default: return false;
    }
    return true;
}

void DosFiles::create(Regs& r) {
    r.x.cflag = 0;
    std::string raw, name, host;
    bool found = false;
    uint16_t e = nameAt(machine_.memory(), r.x.ds, r.x.dx, raw, name);
    uint8_t attribute = uint8_t(r.x.cx & KEPT_ATTRIBUTES);
    int handle = -1;
    if (!e && (r.x.cx & (FILE_VOLUME_LABEL | FILE_DIRECTORY))) e = DOS_ERROR_ACCESS_DENIED;
    if (!e && (handle = freeHandle()) < 0) e = DOS_ERROR_TOO_MANY_OPEN_FILES;
    if (!e) e = lookUp(name, host, found);
    if (!e && found && (attributesOf(host) & (FILE_READ_ONLY | FILE_DIRECTORY))) e = DOS_ERROR_ACCESS_DENIED;
    if (!e && fault(FileFault::CREATE, name)) e = DOS_ERROR_ACCESS_DENIED;
    if (!e) {
        if (!found) host = sjisToUtf8(name);
        e = openHandle(handle, host, name, OPEN_READ_WRITE, found ? O_TRUNC : O_CREAT | O_EXCL);
    }
    if (e) {
        machine_.trace("file create name=%s error=%u", shown(name.empty() ? raw : name).c_str(), e);
        return failDosCall(r, e);
    }
    files_[handle].changed = true;
    files_[handle].created = !found;
    attributes_[host] = uint8_t(attribute | FILE_ARCHIVE);  // MS-DOS marks every new file
    r.x.ax = uint16_t(handle);
    machine_.trace("file create name=%s attribute=%02X handle=%d", shown(name).c_str(), attribute, handle);
}

void DosFiles::open(Regs& r) {
    r.x.cflag = 0;
    uint8_t access = uint8_t(r.h.al & OPEN_ACCESS_BITS);
    std::string raw, name, host;
    bool found = false;
    int handle = -1;
    uint16_t e = 0;
    if (access > OPEN_READ_WRITE || (r.h.al & 0x08)) e = DOS_ERROR_INVALID_ACCESS;
    if (!e) e = nameAt(machine_.memory(), r.x.ds, r.x.dx, raw, name);
    if (!e && (handle = freeHandle()) < 0) e = DOS_ERROR_TOO_MANY_OPEN_FILES;
    if (!e) e = lookUp(name, host, found);
    if (!e && !found) e = DOS_ERROR_FILE_NOT_FOUND;
    if (!e && fault(FileFault::OPEN, name)) e = DOS_ERROR_ACCESS_DENIED;
    if (!e && access != OPEN_READ && (attributesOf(host) & FILE_READ_ONLY))
        e = DOS_ERROR_ACCESS_DENIED;
    if (!e) e = openHandle(handle, host, name, access, 0);
    if (e) {
        machine_.trace("file open name=%s mode=%u error=%u", shown(name.empty() ? raw : name).c_str(),
                       r.h.al, e);
        return failDosCall(r, e);
    }
    r.x.ax = uint16_t(handle);
    machine_.trace("file open name=%s mode=%u handle=%d", shown(name).c_str(), access, handle);
}

// A file that was changed is marked for archiving and gets the MS-DOS
// "now" as its date and time when the machine's clock is fixed; with the
// host's clock the host has already given it that.  A date and time the
// program set stay.
void DosFiles::stampClose(OpenFile& f) {
    if (!f.changed) return;
    auto it = attributes_.find(f.hostName);
    if (it != attributes_.end()) it->second |= FILE_ARCHIVE;
    if (f.timeSet || !machine_.config().clock.set) return;
    std::tm now = dosClock(machine_.config().clock, std::time(nullptr));
    struct timespec times[2] = {{0, UTIME_OMIT}, {hostTimeOf(now), 0}};
    ::futimens(f.fd, times);
}

// Syncing is not there on some host file systems (EINVAL): nothing is
// lost by going on there.
bool DosFiles::synced(int fd) { return ::fsync(fd) == 0 || errno == EINVAL; }

bool DosFiles::syncDirectory() {
    if (!machine_.config().syncFiles) {
        machine_.trace("file sync directory skipped");
        return true;
    }
    if (synced(directory())) {
        machine_.trace("file sync directory");
        return true;
    }
    machine_.trace("file sync directory error=%u", DOS_ERROR_ACCESS_DENIED);
    return false;
}

// The data of a changed file on the host's disk before its close, and the
// entry of a new one; false when the host could not promise that, which
// the close then reports as a failure.
bool DosFiles::syncClose(const OpenFile& f, uint16_t handle) {
    if (!f.changed) return true;
    // A machine set not to sync (the fuzzers') says so in the trace, so
    // that the sync lines of a normal run show syncs that were made.
    if (!machine_.config().syncFiles) {
        machine_.trace("file sync handle=%u skipped", handle);
        return !f.created || syncDirectory();
    }
    if (!synced(f.fd)) {
        machine_.trace("file sync handle=%u error=%u", handle, DOS_ERROR_ACCESS_DENIED);
        return false;
    }
    machine_.trace("file sync handle=%u", handle);
    return !f.created || syncDirectory();
}

void DosFiles::close(Regs& r) {
    r.x.cflag = 0;
    uint16_t handle = r.x.bx;
    if (handle < FIRST_FILE_HANDLE) return;  // the standard devices stay open
    OpenFile* f = openFile(handle);
    if (!f) {
        machine_.trace("file close handle=%u error=%u", handle, DOS_ERROR_INVALID_HANDLE);
        return failDosCall(r, DOS_ERROR_INVALID_HANDLE);
    }
    bool faulty = fault(FileFault::CLOSE, f->dosName) != nullptr;
    if (!faulty) stampClose(*f);
    bool ok = !faulty && syncClose(*f, handle);
    ok = ::close(f->fd) == 0 && ok;
    *f = OpenFile();
    if (!ok) {
        machine_.trace("file close handle=%u error=%u", handle, DOS_ERROR_ACCESS_DENIED);
        return failDosCall(r, DOS_ERROR_ACCESS_DENIED);
    }
    machine_.trace("file close handle=%u", handle);
}

void DosFiles::closeAll() {
    for (int h = FIRST_FILE_HANDLE; h < HANDLES; ++h) {
        if (files_[h].fd < 0) continue;
        stampClose(files_[h]);
        syncClose(files_[h], uint16_t(h));
        ::close(files_[h].fd);
        files_[h] = OpenFile();
        machine_.trace("file close handle=%d", h);
    }
}

void DosFiles::read(Regs& r) {
    OpenFile* f = openFile(r.x.bx);
    if (!f) return failDosCall(r, DOS_ERROR_INVALID_HANDLE);
    if (f->access == OPEN_WRITE || fault(FileFault::READ, f->dosName)) {
        machine_.trace("file read handle=%u error=%u", r.x.bx, DOS_ERROR_ACCESS_DENIED);
        return failDosCall(r, DOS_ERROR_ACCESS_DENIED);
    }
    std::vector<uint8_t> buffer(r.x.cx);
    size_t got = 0;
    while (got < buffer.size() && f->pointer <= FILE_BYTES_MAX) {
        ssize_t n = ::pread(f->fd, buffer.data() + got, buffer.size() - got, off_t(f->pointer) + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            machine_.trace("file read handle=%u error=%u", r.x.bx, DOS_ERROR_ACCESS_DENIED);
            return failDosCall(r, DOS_ERROR_ACCESS_DENIED);
        }
        if (n == 0) break;
        got += size_t(n);
    }
    machine_.memory().write(linear(r.x.ds, r.x.dx), buffer.data(), got);
    f->pointer += uint32_t(got);
    r.x.ax = uint16_t(got);
    machine_.trace("file read handle=%u bytes=%zu", r.x.bx, got);
}

void DosFiles::write(Regs& r) {
    OpenFile* f = openFile(r.x.bx);
    if (!f) return failDosCall(r, DOS_ERROR_INVALID_HANDLE);
    if (f->access == OPEN_READ) {
        machine_.trace("file write handle=%u error=%u", r.x.bx, DOS_ERROR_ACCESS_DENIED);
        return failDosCall(r, DOS_ERROR_ACCESS_DENIED);
    }
    if (r.x.cx == 0) {  // no bytes: the file ends at the pointer
        if (f->pointer > FILE_BYTES_MAX || ::ftruncate(f->fd, off_t(f->pointer)) != 0) {
            machine_.trace("file write handle=%u size=%u error=%u", r.x.bx, f->pointer,
                           DOS_ERROR_ACCESS_DENIED);
            return failDosCall(r, DOS_ERROR_ACCESS_DENIED);
        }
        f->changed = true;
        r.x.ax = 0;
        machine_.trace("file write handle=%u size=%u", r.x.bx, f->pointer);
        return;
    }
    uint32_t count = r.x.cx;
    uint32_t room = f->pointer > FILE_BYTES_MAX ? 0 : FILE_BYTES_MAX - f->pointer;
    if (count > room) count = room;
    FileFault* ff = fault(FileFault::WRITE, f->dosName);
    if (ff) {
        uint32_t left = ff->written < ff->afterBytes ? ff->afterBytes - ff->written : 0;
        if (count > left) count = left;
    }
    std::vector<uint8_t> buffer(count);
    machine_.memory().read(linear(r.x.ds, r.x.dx), buffer.data(), count);
    size_t put = 0;
    while (put < count) {
        ssize_t n = ::pwrite(f->fd, buffer.data() + put, count - put, off_t(f->pointer) + off_t(put));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the host's disk is full: a short count, as MS-DOS gives
        put += size_t(n);
    }
    if (put == 0 && count > 0) {
        machine_.trace("file write handle=%u error=%u", r.x.bx, DOS_ERROR_ACCESS_DENIED);
        return failDosCall(r, DOS_ERROR_ACCESS_DENIED);
    }
    if (ff) ff->written += uint32_t(put);
    if (put > 0) f->changed = true;
    f->pointer += uint32_t(put);
    r.x.ax = uint16_t(put);
    machine_.trace("file write handle=%u bytes=%zu%s", r.x.bx, put, put < r.x.cx ? " short" : "");
}

void DosFiles::movePointer(Regs& r) {
    r.x.cflag = 0;
    OpenFile* f = openFile(r.x.bx);
    if (!f) return failDosCall(r, DOS_ERROR_INVALID_HANDLE);
    uint32_t offset = uint32_t(r.x.cx) << 16 | r.x.dx;
    uint32_t base = 0;
    uint8_t origin = r.h.al;
    switch (origin) {
    case SEEK_FROM_START: break;
    case SEEK_FROM_POINTER: base = f->pointer; break;
    case SEEK_FROM_END: {
        struct stat st {};
        if (::fstat(f->fd, &st) != 0) return failDosCall(r, DOS_ERROR_ACCESS_DENIED);
        base = uint32_t(st.st_size);
        break;
    }
    default: return failDosCall(r, DOS_ERROR_INVALID_FUNCTION);
    }
    // As in MS-DOS the pointer is 32 bits and wraps; one before the start
    // reads nothing and takes no writes.
    f->pointer = base + offset;
    r.x.dx = uint16_t(f->pointer >> 16);
    r.x.ax = uint16_t(f->pointer);
    machine_.trace("file seek handle=%u origin=%u position=%u", r.x.bx, origin, f->pointer);
}

void DosFiles::remove(Regs& r) {
    r.x.cflag = 0;
    std::string raw, name, host;
    bool found = false;
    uint16_t e = nameAt(machine_.memory(), r.x.ds, r.x.dx, raw, name);
    if (!e) e = lookUp(name, host, found);
    if (!e && !found) e = DOS_ERROR_FILE_NOT_FOUND;
    if (!e && (!isRegular(host) || (attributesOf(host) & FILE_READ_ONLY)))
        e = DOS_ERROR_ACCESS_DENIED;
    if (!e && fault(FileFault::DELETE, name)) e = DOS_ERROR_ACCESS_DENIED;
    if (!e && ::unlinkat(directory(), host.c_str(), 0) != 0) e = hostError(errno);
    if (e) {
        machine_.trace("file delete name=%s error=%u", shown(name.empty() ? raw : name).c_str(), e);
        return failDosCall(r, e);
    }
    attributes_.erase(host);
    machine_.trace("file delete name=%s", shown(name).c_str());
    syncDirectory();  // done either way: a failed sync is no failed delete
}

void DosFiles::rename(Regs& r) {
    r.x.cflag = 0;
    const Memory& mem = machine_.memory();
    std::string rawOld, rawNew, oldName, newName, oldHost, newHost;
    bool found = false, taken = false;
    uint16_t e = nameAt(mem, r.x.ds, r.x.dx, rawOld, oldName);
    if (!e) e = nameAt(mem, r.x.es, r.x.di, rawNew, newName);
    if (!e) e = lookUp(oldName, oldHost, found);
    if (!e && !found) e = DOS_ERROR_FILE_NOT_FOUND;
    if (!e && !isRegular(oldHost)) e = DOS_ERROR_ACCESS_DENIED;
    // MS-DOS never renames over a file that is there, this one included.
    if (!e) e = lookUp(newName, newHost, taken);
    if (!e && taken) e = DOS_ERROR_ACCESS_DENIED;
    if (!e && (fault(FileFault::RENAME, oldName) || fault(FileFault::RENAME, newName)))
        e = DOS_ERROR_ACCESS_DENIED;
    if (!e) {
        newHost = sjisToUtf8(newName);
        int dir = directory();
#ifdef __EMSCRIPTEN__  // neither renameat2 nor linkat there; the name was free when looked up
        if (::renameat(dir, oldHost.c_str(), dir, newHost.c_str()) != 0) e = hostError(errno);
#else
        if (::renameat2(dir, oldHost.c_str(), dir, newHost.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS) {
                e = errno == EEXIST ? uint16_t(DOS_ERROR_ACCESS_DENIED) : hostError(errno);
            } else if (::linkat(dir, oldHost.c_str(), dir, newHost.c_str(), 0) != 0) {
                e = hostError(errno);  // the host cannot rename without replacing: link, then unlink
            } else {
                ::unlinkat(dir, oldHost.c_str(), 0);
            }
        }
#endif
    }
    if (e) {
        machine_.trace("file rename name=%s new=%s error=%u",
                       shown(oldName.empty() ? rawOld : oldName).c_str(),
                       shown(newName.empty() ? rawNew : newName).c_str(), e);
        return failDosCall(r, e);
    }
    auto it = attributes_.find(oldHost);
    if (it != attributes_.end()) {
        uint8_t a = it->second;
        attributes_.erase(it);
        attributes_[newHost] = a;
    }
    for (OpenFile& f : files_) {
        if (f.fd >= 0 && f.hostName == oldHost) {
            f.hostName = newHost;
            f.dosName = newName;
        }
    }
    machine_.trace("file rename name=%s new=%s", shown(oldName).c_str(), shown(newName).c_str());
    syncDirectory();
}

void DosFiles::fileTime(Regs& r) {
    uint8_t function = r.h.al;
    r.x.cflag = 0;
    if (function != FILE_TIME_GET && function != FILE_TIME_SET && function != FILE_CREATION_TIME_SET)
        return failDosCall(r, DOS_ERROR_INVALID_FUNCTION);
    if (function == FILE_CREATION_TIME_SET && machine_.config().dosMajor < 7)
        return failDosCall(r, DOS_ERROR_INVALID_FUNCTION);
    OpenFile* f = openFile(r.x.bx);
    if (!f) return failDosCall(r, DOS_ERROR_INVALID_HANDLE);
    if (function == FILE_TIME_GET) {
        struct stat st {};
        if (::fstat(f->fd, &st) != 0) return failDosCall(r, DOS_ERROR_ACCESS_DENIED);
        uint16_t time = 0, date = 0;
        dosFileTime(st.st_mtime, time, date);
        r.x.cx = time;
        r.x.dx = date;
        return;
    }
    if (function == FILE_CREATION_TIME_SET) {
        // The host keeps no creation time that could be set: taken, and
        // nothing changes.
        machine_.trace("file creation time set handle=%u time=%04X date=%04X", r.x.bx, r.x.cx, r.x.dx);
        return;
    }
    // The fields as they are; an impossible one (month 13, 30 February)
    // comes out as the host counts it on from the month before.
    std::tm tm{};
    tm.tm_year = 80 + (r.x.dx >> 9);
    tm.tm_mon = ((r.x.dx >> 5) & 0x0F) - 1;
    tm.tm_mday = r.x.dx & 0x1F;
    tm.tm_hour = r.x.cx >> 11;
    tm.tm_min = (r.x.cx >> 5) & 0x3F;
    tm.tm_sec = (r.x.cx & 0x1F) * 2;
    struct timespec times[2] = {{0, UTIME_OMIT}, {hostTimeOf(tm), 0}};
    if (fault(FileFault::TIME, f->dosName) || ::futimens(f->fd, times) != 0) {
        machine_.trace("file time set handle=%u error=%u", r.x.bx, DOS_ERROR_ACCESS_DENIED);
        return failDosCall(r, DOS_ERROR_ACCESS_DENIED);
    }
    f->timeSet = true;
    machine_.trace("file time set handle=%u time=%04X date=%04X", r.x.bx, r.x.cx, r.x.dx);
}

void DosFiles::attributes(Regs& r) {
    r.x.cflag = 0;
    if (r.h.al != FILE_ATTRIBUTES_GET) return failDosCall(r, DOS_ERROR_INVALID_FUNCTION);
    std::string raw, name, host;
    bool found = false;
    uint16_t e = nameAt(machine_.memory(), r.x.ds, r.x.dx, raw, name);
    if (!e) e = lookUp(name, host, found);
    if (!e && !found) e = DOS_ERROR_FILE_NOT_FOUND;
    if (e) return failDosCall(r, e);
    r.x.cx = attributesOf(host);
    r.x.ax = r.x.cx;
}

// The one directory is the root of the current drive.
void DosFiles::currentDirectory(Regs& r) {
    r.x.cflag = 0;
    if (r.h.dl > 1) return failDosCall(r, DOS_ERROR_INVALID_DRIVE);
    machine_.memory().setByte(linear(r.x.ds, r.x.si), 0);
    r.x.ax = 0x0100;
}

void DosFiles::flushAll() {
    for (OpenFile& f : files_)
        if (f.fd >= 0 && f.changed && machine_.config().syncFiles) synced(f.fd);
    machine_.trace("file flush");
}

}  // namespace machine
