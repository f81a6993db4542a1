// What the harnesses share: the fuzz input read as a stream of choices, and
// the in-process PC-98 of the process, kept from one execution to the next
// and reset for each, with disks held in memory, the keys of a run coming
// from the input, and the end of the program turned into an exception the
// harness catches.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"

// A broken invariant: says which, and stops the run for libFuzzer.
#define CHECK(c) \
    do { \
        if (!(c)) ::fuzz::failed(__FILE__, __LINE__, #c); \
    } while (0)

namespace fuzz {

[[noreturn]] void failed(const char* file, int line, const char* what);

// Takes values off the front of the input; zeros once it is used up.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // n values of byte() at once.
    void bytes(uint8_t* dst, size_t n) {
        size_t taken = n < size_ - pos_ ? n : size_ - pos_;
        if (taken) std::memcpy(dst, data_ + pos_, taken);
        if (n > taken) std::memset(dst + taken, 0, n - taken);
        pos_ += taken;
    }
    uint16_t u16() { return uint16_t(byte() | byte() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
    // A value from lo to hi, both included.
    uint32_t range(uint32_t lo, uint32_t hi) { return lo + u32() % (hi - lo + 1); }
    const uint8_t* rest() const { return data_ + pos_; }
    size_t restSize() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A geometry the machine accepts (checkGeometry), drawn from the input.
machine::Geometry drawGeometry(Input& in, uint32_t maxCylinders);

struct ProgramEnded {
    int status;
};

// The machine of this process.  Making a Pc98 resets it to the state of a
// new machine of the config (built on first use; the harnesses' files are
// scratch, so the file calls never sync) and the program's state to the
// one it is loaded with; the Pc98 going detaches its disks.  One Pc98 at a
// time.
class Pc98 : public machine::FrontEnd {
public:
    explicit Pc98(const machine::MachineConfig& config = machine::MachineConfig());
    ~Pc98() override;
    Pc98(const Pc98&) = delete;
    Pc98& operator=(const Pc98&) = delete;

    // Attaches a raw disk of the geometry, held in memory, whose first bytes
    // are start (the rest reads as zeros).
    machine::DiskImage& attachRaw(uint8_t daua, const machine::Geometry& g, const uint8_t* start,
                                  size_t startBytes);
    // The first count bytes of an attached disk's data into out (fewer when
    // the disk is smaller).  A harness keeps out from one execution to the
    // next: a buffer that is new each time costs more than the run.
    void diskStart(uint8_t daua, size_t count, std::vector<uint8_t>& out);
    // The program's start-up pieces the disk code needs, after the disks.
    void startProgram(uint8_t bootDaua);
    // Keys handed out one at a time when the program waits for one; when
    // they are used up the run ends with ProgramEnded{125}.
    void setKeys(std::vector<machine::Key> keys) { keys_ = std::move(keys); next_ = 0; }
    bool waitForKey(machine::Keyboard& keyboard) override;

    // The first count bytes of a host file (fewer when it is shorter).
    static std::vector<uint8_t> fileStart(const std::string& path, size_t count);

    machine::Machine& machine() { return *m_; }

private:
    machine::Machine* m_;
    std::vector<machine::Key> keys_;
    size_t next_ = 0;
};

// The scratch directory of this process, made on first use and removed at
// a normal exit.
const std::string& scratchDirectory();

}  // namespace fuzz
