#include "fuzz/fuzz_machine.h"

#include <fcntl.h>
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

Pc98::Pc98() {
    m_ = std::make_unique<machine::Machine>(machine::MachineConfig());
    m_->setFrontEnd(this);
    m_->setExitHandler([](int status, const std::string&) { throw ProgramEnded{status}; });
    machine::Machine::setCurrent(m_.get());
    resetProgramState();
}

Pc98::~Pc98() {
    machine::Machine::setCurrent(nullptr);
    m_.reset();  // closes the images before they go
    for (const std::string& f : files_) unlink(f.c_str());
}

std::string Pc98::attachRaw(uint8_t daua, const machine::Geometry& g, const uint8_t* start,
                            size_t startBytes) {
    char name[32];
    std::snprintf(name, sizeof name, "/disk%02X.img", daua);
    std::string path = scratchDirectory() + name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    uint64_t bytes = g.dataBytes();
    size_t n = startBytes < bytes ? startBytes : size_t(bytes);
    if ((n && ::write(fd, start, n) != ssize_t(n)) || ::ftruncate(fd, off_t(bytes)) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    ::close(fd);
    files_.push_back(path);
    std::string error;
    std::unique_ptr<machine::DiskImage> image =
        machine::DiskImage::open(path, machine::ImageFormat::Raw, false, &g, error);
    if (!image || !m_->attachDisk(daua, std::move(image))) {
        std::fprintf(stderr, "cannot attach %s: %s\n", path.c_str(), error.c_str());
        std::abort();
    }
    return path;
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
