#include "fuzz/fuzz_machine.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kukaku/control/program_state.h"
#include "kukaku/control/startup.h"
#include "kukaku/disk/disk_bios.h"
#include "kukaku/disk/drive_table.h"
#include "runtime/dos_io.h"

namespace fuzz {

void failed(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

namespace {
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
}  // namespace

// Removed with what it holds when the process ends normally; a crashed
// run leaves it for a look.
const std::string& scratchDirectory() {
    static std::string dir;
    if (dir.empty()) {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/kukaku-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = name.data();
        std::atexit([] { ::nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); });
    }
    return dir;
}

machine::Geometry drawGeometry(Input& in, uint32_t maxCylinders) {
    static const uint32_t SIZES[] = {256, 512, 512, 512, 1024, 2048, 4096};
    machine::Geometry g;
    g.sectorSize = SIZES[in.byte() % (sizeof SIZES / sizeof SIZES[0])];
    g.heads = in.range(1, 255);
    g.sectors = in.range(1, 255);
    g.cylinders = in.range(1, maxCylinders);
    return g;
}

namespace {
machine::Machine* processMachine = nullptr;
bool pc98Alive = false;
}  // namespace

Pc98::Pc98(const machine::MachineConfig& config) {
    if (pc98Alive) {
        std::fprintf(stderr, "fuzz: a second Pc98 while one is in use\n");
        std::abort();
    }
    pc98Alive = true;
    machine::MachineConfig c = config;
    c.syncFiles = false;
    if (!processMachine)
        processMachine = new machine::Machine(c);  // lives as long as the process
    else
        processMachine->reset(c);
    m_ = processMachine;
    m_->setFrontEnd(this);
    m_->setExitHandler([](int status, const std::string&) { throw ProgramEnded{status}; });
    machine::Machine::setCurrent(m_);
    resetProgramState();
}

Pc98::~Pc98() {
    m_->detachDisks();
    m_->setFrontEnd(nullptr);
    machine::Machine::setCurrent(nullptr);
    pc98Alive = false;
}

machine::DiskImage& Pc98::attachRaw(uint8_t daua, const machine::Geometry& g, const uint8_t* start,
                                    size_t startBytes) {
    std::unique_ptr<machine::DiskImage> image = machine::DiskImage::inMemory(g);
    image->resetMemory(start, startBytes);
    machine::DiskImage& attached = *image;
    if (!m_->attachDisk(daua, std::move(image))) {
        std::fprintf(stderr, "fuzz: cannot attach a disk at %02X\n", daua);
        std::abort();
    }
    return attached;
}

void Pc98::diskStart(uint8_t daua, size_t count, std::vector<uint8_t>& out) {
    machine::AttachedDisk* d = m_->disk(daua);
    if (!d) std::abort();
    uint64_t bytes = d->image->geometry().dataBytes();
    out.resize(count < bytes ? count : size_t(bytes));
    if (!d->image->read(0, out.data(), out.size())) std::abort();
}

void Pc98::startProgram(uint8_t bootDaua) {
    m_->setBootDevice(bootDaua);
    m_->assignDosDrives();
    resetProgramState();
    loadDosDriveMap();
    sectorBuffer = allocateSectorBuffer();
    if (pc98::isNull(sectorBuffer) || !allocateLineBuffers()) std::abort();
}

bool Pc98::waitForKey(machine::Keyboard& keyboard) {
    if (next_ >= keys_.size()) return false;
    keyboard.push(keys_[next_++]);
    return true;
}

std::vector<uint8_t> Pc98::fileStart(const std::string& path, size_t count) {
    std::vector<uint8_t> out(count, 0);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    out.resize(std::fread(out.data(), 1, count, f));
    std::fclose(f);
    return out;
}

}  // namespace fuzz
