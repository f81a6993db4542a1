// The emulated PC-98 with MS-DOS: memory, the software interrupts the
// programs use, the beeper ports, the console and the keyboard.  One
// Machine is "current" at a time; the free functions of pc98.h act on it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "disk_image.h"
#include "dos_files.h"
#include "keyboard.h"
#include "memory.h"
#include "pc98.h"

namespace machine {

// What the host gives the machine for waiting, sound and the end of a run.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The program waits for a key and the queue is empty: put at least one
    // key into it, or return false when no key will ever come.
    virtual bool waitForKey(Keyboard& keyboard) = 0;
    // Called for every beeper change and delay unit, for the host's sound.
    virtual void beeper(bool /*on*/, uint16_t /*divisor*/) {}
    virtual void delayUnit() {}
    // The program is busy without waiting for a key (after each disk
    // transfer): a front end may show the screen so far, now and then.
    virtual void busy() {}
};

struct BeeperState {
    bool on = false;
    uint16_t divisor = 0;
    bool divisorHighNext = false;  // the next write to 3FDBh is the high byte
    uint32_t delayUnits = 0;       // INT 18h AH=0Ch calls so far
};

struct MachineConfig {
    // The environment the program finds itself in: a plain PC-98 unless one
    // or more of these are set (together they show the order of the checks).
    bool pcAt = false;        // INT 1Ah AH=00h answers as a PC/AT BIOS
    bool windowsBox = false;  // INT 2Fh AX=1600h reports enhanced-mode Windows
    bool ntBox = false;       // MS-DOS reports the NT command box's 5.50
    uint8_t dosMajor = 6, dosMinor = 20;
    uint16_t memoryKib = 640;     // conventional memory; the DOS arena ends there
    std::string commandTail;      // as typed after the program name
    bool dosDriveMapPresent = true;  // INT DCh CL=12h answers non-zero
    // The MS-DOS date and time (INT 21h 2Ah/2Ch); the host's clock when unset.
    struct FixedClock {
        bool set = false;
        uint16_t year = 0;
        uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    } clock;
    // The host directory that is MS-DOS's current directory for the file
    // calls (dos_files.h); the host's current directory when empty.
    std::string dosDirectory;
    // The file calls hand each change to the host's storage (dos_files.h).
    // Off only for hosts whose files are scratch, such as the fuzz harnesses:
    // every sync is then taken as done without asking the host.
    bool syncFiles = true;
};

// The date and time MS-DOS reports (INT 21h 2Ah/2Ch): the fixed clock when
// it is set, else the host's local time at now; 1980-01-01 00:00:00 when the
// host cannot give one.
std::tm dosClock(const MachineConfig::FixedClock& fixed, std::time_t now);

// A DA/UA that can name a fixed disk: 80h-83h (SASI/IDE units 1-4) or
// A0h-A7h (SCSI IDs 0-7).
bool isFixedDiskDaua(uint8_t daua);

// An MS-DOS call that failed: carry set, the error code (pc98::DOS_ERROR_*) in AX.
inline void failDosCall(pc98::Regs& r, uint16_t code) {
    r.x.ax = code;
    r.x.cflag = 1;
}

// One fixed disk on the disk BIOS.
struct AttachedDisk {
    uint8_t daua = 0;  // 80h-83h SASI/IDE, A0h-A7h SCSI
    std::unique_ptr<DiskImage> image;
    // What the sense (INT 1Bh AH=84h) reports: the image's geometry; a test
    // may change it (an optical drive that reports no geometry).
    Geometry sense;
};

// A disk BIOS call that fails on purpose: every read and/or write of the
// disk whose range touches the sector, or its sense; or, with an ordinal,
// only the N-th of those calls (the others succeed).
struct DiskFault {
    enum Kind { READ_OR_WRITE, READ, WRITE, SENSE };
    uint8_t daua = 0;
    Kind kind = READ_OR_WRITE;
    uint32_t sector = 0;
    uint8_t status = 0;
    uint16_t bytes = 0;    // only transfers of this byte count; 0 = any
    uint32_t ordinal = 0;  // only the N-th matching call (1 = the first); 0 = every one
    uint32_t matched = 0;  // matching calls so far
};

// PC-98 disk BIOS status bytes (AH after INT 1Bh; 00h = success).
enum : uint8_t {
    DISK_STATUS_OK = 0x00,
    DISK_STATUS_DMA_BOUNDARY = 0x20,    // the buffer crosses a 64 KiB boundary
    DISK_STATUS_EQUIPMENT_CHECK = 0x40, // past the end, or a request the unit does not take
    DISK_STATUS_NOT_READY = 0x60,       // no such unit
    DISK_STATUS_WRITE_PROTECT = 0x70,
    DISK_STATUS_DATA_ERROR = 0xB0,      // the medium (the host file) failed
};

class Machine {
public:
    explicit Machine(const MachineConfig& config);
    ~Machine();

    // Back to the state of a new Machine(config), for a host that runs many
    // short programs on one machine: memory, console, keyboard, beeper, the
    // DOS arena and near heap, the file calls (open files closed without
    // their date, time or sync; file faults gone) and the disk faults; every
    // disk is detached.  The front end, the exit handler and the trace stay.
    void reset(const MachineConfig& config);

    // The machine the pc98.h calls act on.
    static Machine& current();
    static void setCurrent(Machine* m);

    void interrupt(uint8_t n, pc98::Regs& r);
    void outByte(uint16_t port, uint8_t value);
    uint8_t inByte(uint16_t port);

    Memory& memory() { return memory_; }
    Console& console() { return console_; }
    Keyboard& keyboard() { return keyboard_; }
    const BeeperState& beeperState() const { return beeper_; }
    const MachineConfig& config() const { return config_; }
    std::vector<uint8_t>& dosDriveMap() { return dosDriveMap_; }  // 96 bytes, what INT DCh CL=13h copies

    // Fixed disks.  Attaching sets the unit's equipment bit (0000:055D for
    // 80h-83h, 0000:0482 for A0h-A7h); false for another DA/UA or one that is
    // taken.
    bool attachDisk(uint8_t daua, std::unique_ptr<DiskImage> image);
    AttachedDisk* disk(uint8_t daua);  // null when none is attached there
    // Drops every disk without closing it (an image file is closed unsynced)
    // and clears their equipment bits.
    void detachDisks();
    void setBootDevice(uint8_t daua);  // the byte at 0000:0584
    void addDiskFault(const DiskFault& fault) { diskFaults_.push_back(fault); }
    void addFileFault(const FileFault& fault) { files_.addFault(fault); }
    // At the end of a run: flushes and closes every attached image; false
    // with one line for each image whose flush or close failed.
    bool closeDisks(std::string& errors);
    // Fills the DOS drive map as MS-DOS assigns the letters at boot (see
    // dos_drives.cpp), or with the given DA/UA for A:, B:, ...
    void assignDosDrives();
    void setDosDrives(const std::vector<uint8_t>& dauaPerLetter);

    void setFrontEnd(FrontEnd* fe) { frontEnd_ = fe; }
    // Called when the program ends (INT 21h AH=4Ch) or cannot go on (the
    // script is used up: status 125).  It must not return; the default
    // handler finishes the trace and leaves the host process.
    void setExitHandler(std::function<void(int status, const std::string& why)> h) {
        exitHandler_ = std::move(h);
    }
    [[noreturn]] void terminate(int status, const std::string& why);

    // Trace: one line per machine event (key, beeper, disk).
    void openTrace(FILE* f) { trace_ = f; }
    void trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // The next key for the program: from the queue, waiting on the front end.
    Key takeKey();
    // Waits on the front end until a key is in the queue; when none will
    // ever come, ends the run as takeKey() does (status 125).
    void awaitKey();

    // The program's memory block, from its PSP on, as the loader of an
    // executable sizes it; the rest of the arena becomes one free block.
    // False, changing nothing, when it does not fit below arenaTop().
    bool setProgramBlock(uint32_t paragraphs);
    // The paragraph after the last one of the DOS arena.
    uint16_t arenaTop() const { return uint16_t(arenaTop_); }

    // Near heap of the program's data segment.
    void* nearAlloc(uint16_t bytes);
    uint16_t nearOffset(const void* p, uint16_t count);

private:
    void int18(pc98::Regs& r);
    void int1A(pc98::Regs& r);
    void int1B(pc98::Regs& r);
    void diskSense(pc98::Regs& r);
    void diskTransfer(pc98::Regs& r, bool write);
    // The fault that fails this call, counting it for the faults it matches.
    const DiskFault* findFault(uint8_t daua, DiskFault::Kind kind, uint64_t first,
                               uint64_t count, uint16_t bytes);
    void int21(pc98::Regs& r);
    void int2F(pc98::Regs& r);
    void intDC(pc98::Regs& r);
    void writeHandle(pc98::Regs& r);
    void readHandle(pc98::Regs& r);
    void readConsoleLine();
    uint8_t takeCharacter();
    // What a new machine has in memory: the PSP, the near heap, the arena.
    void startMemory();
    void setupArena();
    // DOS memory arena (MCB chain in memory).  The calls check the chain
    // first and change nothing in a broken one.
    int checkArena(uint16_t mcb, bool& found);
    bool allocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest);
    int resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest);
    int release(uint16_t segment);
    void mergeFree();
    void splitBlock(uint16_t seg, uint16_t keep);

    MachineConfig config_;
    Memory memory_;
    Console console_;
    Keyboard keyboard_;
    BeeperState beeper_;
    FrontEnd* frontEnd_ = nullptr;
    FILE* trace_ = nullptr;
    std::function<void(int, const std::string&)> exitHandler_;
    std::vector<uint8_t> dosDriveMap_;
    std::vector<AttachedDisk> disks_;
    std::vector<DiskFault> diskFaults_;
    std::string conLine_;      // what a cooked console read still has to hand out
    uint16_t nearHeapTop_ = 0; // next free offset of the near heap
    uint32_t arenaTop_ = 0;    // paragraph after the last one of the DOS arena
    DosFiles files_{*this};
};

}  // namespace machine
