// The MS-DOS file calls of INT 21h over one host directory, which is the
// current directory of MS-DOS and its only one: create, open, read, write,
// move the pointer, close, delete, rename, file date and time, attributes,
// disk reset.
//
// Names are MS-DOS 8.3 names in that directory and nothing else: a drive
// letter, a '\' or '/', "." or "..", wildcards, a base longer than 8 or an
// extension longer than 3 characters, or a character MS-DOS does not take in
// names, and the call fails (path forms with error 3, the rest with error 2).
// Device names (CON, NUL, ...) are refused with error 5 rather than opened
// as host files.  Shift-JIS names are taken and kept on the host in UTF-8;
// a name with bytes that UTF-8 cannot spell back is refused (error 2).
// A host entry is found without regard to ASCII case; when several match,
// the one spelled as MS-DOS spells the name (upper case) wins, else the
// first in byte order.  New files get the upper-case name.  Only regular
// files are served: a symbolic link, a directory or a device in the
// directory is never followed or opened (error 5).
//
// Handles 5-19 are the files (0-4 are the standard devices).  Files end at
// most 2 GiB - 1 bytes long: a write past that is short, as on a full disk.
//
// What a program has done is on the host's disk in the order it did it: a
// changed file is synced when it is closed (and the directory with it when
// the file is new), the directory after each delete and rename.  A program
// that writes a new file, closes it and only then deletes the old one finds
// after a host crash either file whole.  Each sync leaves a trace line.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pc98.h"

namespace machine {

class Machine;

// A file call that fails on purpose, for the tests of a program's care with
// its files: a create, open, read, close, delete or rename of the named file,
// or the setting of its date and time, fails with carry and error 5 (a
// rename when either name matches); writes to it stop short once afterBytes
// bytes have been written to it in all.
struct FileFault {
    enum Operation { CREATE, WRITE, CLOSE, DELETE, RENAME, OPEN, READ, TIME };
    std::string name;  // the MS-DOS name, any case
    Operation operation = WRITE;
    uint32_t afterBytes = 0;  // WRITE only
    uint32_t written = 0;     // bytes let through so far
};

// "create", "write", ... as the host option spells them; false for another.
bool parseFileFaultOperation(const std::string& text, FileFault::Operation& operation);

class DosFiles {
public:
    explicit DosFiles(Machine& machine) : machine_(machine) {}
    ~DosFiles();
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    void addFault(const FileFault& fault);
    // As new: every file closed as it is (no date, time or sync), the
    // directory to be opened again, attributes and faults forgotten.
    void reset();

    // Serves the INT 21h call in r when it is one of the file calls (the
    // read and write of handles 5 and up included); false, r untouched,
    // for every other call.
    bool call(pc98::Regs& r);

    // What MS-DOS does for a program that ends: every file is closed, its
    // date and time set as on an ordinary close.
    void closeAll();

    enum : uint16_t { FIRST_FILE_HANDLE = 5, HANDLES = 20 };

private:
    struct OpenFile {
        int fd = -1;
        std::string hostName;  // the entry in the directory
        std::string dosName;   // as the program named it, upper case
        uint8_t access = 0;    // pc98::OPEN_READ, OPEN_WRITE or OPEN_READ_WRITE
        uint32_t pointer = 0;
        bool changed = false;  // written, truncated or created since it was opened
        bool created = false;  // its directory entry is new
        bool timeSet = false;  // the program set the date and time itself
    };

    int directory();
    uint16_t lookUp(const std::string& dosName, std::string& hostName, bool& found);
    uint8_t attributesOf(const std::string& hostName);
    uint16_t openHandle(int handle, const std::string& hostName, const std::string& dosName, uint8_t access,
                        int extraFlags);
    bool isRegular(const std::string& hostName);
    int freeHandle() const;
    OpenFile* openFile(uint16_t handle);
    FileFault* fault(FileFault::Operation operation, const std::string& dosName);
    void stampClose(OpenFile& f);
    bool synced(int fd);
    bool syncClose(const OpenFile& f, uint16_t handle);
    bool syncDirectory();

    void create(pc98::Regs& r);
    void open(pc98::Regs& r);
    void close(pc98::Regs& r);
    void read(pc98::Regs& r);
    void write(pc98::Regs& r);
    void movePointer(pc98::Regs& r);
    void remove(pc98::Regs& r);
    void rename(pc98::Regs& r);
    void fileTime(pc98::Regs& r);
    void attributes(pc98::Regs& r);
    void currentDirectory(pc98::Regs& r);
    void flushAll();

    Machine& machine_;
    int dirFd_ = -1;
    bool dirTried_ = false;
    OpenFile files_[HANDLES];
    // The attributes given at create, by host name (the host keeps none).
    std::map<std::string, uint8_t> attributes_;
    std::vector<FileFault> faults_;
};

// MS-DOS's date and time words of a host time, in local time; times before
// 1980 give 1980-01-01 00:00:00, those after 2107 the last second MS-DOS has.
void dosFileTime(long long hostTime, uint16_t& time, uint16_t& date);

}  // namespace machine
