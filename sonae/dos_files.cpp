#include "sonae/dos_files.h"

#include <string.h>

#include "runtime/dos_io.h"

namespace {
enum { NAME_BYTES = 16 };  // an 8.3 name and its NUL, with room to spare

// Two near name buffers, so that a rename can point DS:DX and ES:DI at
// different names.
char* nameBuffers = 0;

bool haveNameBuffers() { return nameBuffers != 0; }

// Copies the name into near buffer `slot`; its offset, or 0 when the name
// does not fit.
uint16_t nearName(uint16_t slot, const char* name) {
    size_t n = strlen(name);
    if (n >= NAME_BYTES) return 0;
    char* p = nameBuffers + slot * NAME_BYTES;
    memcpy(p, name, n + 1);
    return pc98::nearOffset(p, uint16_t(n + 1));
}

// A call that takes a file name at DS:DX; false when MS-DOS refused it,
// else AX as it answered.
bool nameCall(uint8_t function, uint8_t al, uint16_t cx, const char* name, uint16_t& ax) {
    if (!haveNameBuffers()) return false;
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = function;
    r.h.al = al;
    r.x.cx = cx;
    r.x.ds = pc98::dataSegment();
    r.x.dx = nearName(0, name);
    if (r.x.dx == 0) return false;
    pc98::interrupt(pc98::INT_DOS, r);
    if (r.x.cflag) return false;
    ax = r.x.ax;
    return true;
}

int16_t handleCall(uint8_t function, uint8_t al, uint16_t cx, const char* name) {
    uint16_t ax = 0;
    if (!nameCall(function, al, cx, name, ax) || ax > 0x7FFF) return NO_HANDLE;
    return int16_t(ax);
}

bool seek(int16_t handle, uint8_t origin, uint32_t offset, uint32_t& position) {
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = pc98::DOS_MOVE_FILE_POINTER;
    r.h.al = origin;
    r.x.bx = uint16_t(handle);
    r.x.cx = uint16_t(offset >> 16);
    r.x.dx = uint16_t(offset);
    pc98::interrupt(pc98::INT_DOS, r);
    if (r.x.cflag) return false;
    position = (uint32_t(r.x.dx) << 16) | r.x.ax;
    return true;
}

bool fileTimeCall(uint8_t al, int16_t handle, FileTime& stamp) {
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = pc98::DOS_FILE_TIME;
    r.h.al = al;
    r.x.bx = uint16_t(handle);
    r.x.cx = stamp.time;
    r.x.dx = stamp.date;
    pc98::interrupt(pc98::INT_DOS, r);
    if (r.x.cflag) return false;
    if (al == pc98::FILE_TIME_GET) {
        stamp.time = r.x.cx;
        stamp.date = r.x.dx;
    }
    return true;
}
}  // namespace

bool startDosFiles() {
    nameBuffers = static_cast<char*>(pc98::nearAlloc(2 * NAME_BYTES));
    return nameBuffers != 0;
}

int16_t openForReading(const char* name) { return handleCall(pc98::DOS_OPEN_FILE, pc98::OPEN_READ, 0, name); }

int16_t createFile(const char* name) { return handleCall(pc98::DOS_CREATE_FILE, 0, pc98::FILE_ARCHIVE, name); }

int32_t readFile(int16_t handle, pc98::FarPtr buffer, uint16_t count) {
    return transferHandle(pc98::DOS_READ_HANDLE, uint16_t(handle), buffer, count);
}

int32_t writeFile(int16_t handle, pc98::FarPtr buffer, uint16_t count) {
    return transferHandle(pc98::DOS_WRITE_HANDLE, uint16_t(handle), buffer, count);
}

bool fileLength(int16_t handle, uint32_t& length) {
    uint32_t start = 0;
    return seek(handle, pc98::SEEK_FROM_END, 0, length) && seek(handle, pc98::SEEK_FROM_START, 0, start);
}

bool seekTo(int16_t handle, uint32_t position) {
    uint32_t at = 0;
    return seek(handle, pc98::SEEK_FROM_START, position, at) && at == position;
}

bool closeFile(int16_t handle) {
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = pc98::DOS_CLOSE_FILE;
    r.x.bx = uint16_t(handle);
    pc98::interrupt(pc98::INT_DOS, r);
    bool closed = !r.x.cflag;
    pc98::clearRegs(r);
    r.h.ah = pc98::DOS_DISK_RESET;
    pc98::interrupt(pc98::INT_DOS, r);
    return closed;
}

FileTime getFileTime(int16_t handle) {
    FileTime stamp = {0, 0};
    if (!fileTimeCall(pc98::FILE_TIME_GET, handle, stamp)) stamp.time = stamp.date = 0;
    return stamp;
}

bool setFileTimes(int16_t handle, FileTime stamp) {
    if (!fileTimeCall(pc98::FILE_TIME_SET, handle, stamp)) return false;
    fileTimeCall(pc98::FILE_CREATION_TIME_SET, handle, stamp);  // MS-DOS before 7 refuses it
    return true;
}

bool deleteFile(const char* name) {
    uint16_t ax = 0;
    return nameCall(pc98::DOS_DELETE_FILE, 0, 0, name, ax);
}

bool renameFile(const char* from, const char* to) {
    if (!haveNameBuffers()) return false;
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = pc98::DOS_RENAME_FILE;
    r.x.ds = pc98::dataSegment();
    r.x.dx = nearName(0, from);
    r.x.es = pc98::dataSegment();
    r.x.di = nearName(1, to);
    if (r.x.dx == 0 || r.x.di == 0) return false;
    pc98::interrupt(pc98::INT_DOS, r);
    return !r.x.cflag;
}
