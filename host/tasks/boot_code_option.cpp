#include "host/tasks/boot_code_option.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "bootarea/boot_code_area.h"
#include "bootarea/exe_layout.h"
#include "host/host_files.h"
#include "host/front_ends/screen_dump.h"
#include "machine/machine.h"
#include "sonae/boot_code_extraction.h"
#include "sonae/file_buffer.h"
#include "sonae/open_donor_format.h"
#include "sonae/setup_codes.h"
#include "sonae/setup_console.h"

// OPENBOOT.BIN as the build made it (cmake/embed_bytes.cmake).
extern const uint8_t builtInOpenDonor[];
extern const size_t builtInOpenDonor_BYTES;

namespace machine {

namespace {
// No donor kind is read past this: HDFORMAT.EXE's part starts at 32768 and
// is at most 65535 bytes long.
const size_t DONOR_READ_LIMIT = HDFORMAT_SKIP_BYTES + 0xFFFF;

struct DonorFile {
    std::vector<uint8_t> bytes;  // the file's first bytes, up to DONOR_READ_LIMIT
    uint32_t length = 0;         // the whole file's, as MS-DOS would give it
    DonorKind kind = DONOR_OPEN;
};

const char* donorName(DonorKind kind) {
    switch (kind) {
    case DONOR_HDFORMAT: return "HDFORMAT.EXE";
    case DONOR_DISKINIT: return "DISKINIT.EXE";
    case DONOR_FREEBSD: return "FREEBSD.MBR";
    case DONOR_OPEN: break;
    }
    return OPEN_DONOR_NAME;
}

bool startsWith(const std::vector<uint8_t>& b, size_t at, const uint8_t* pattern, size_t n) {
    return at + n <= b.size() && std::memcmp(b.data() + at, pattern, n) == 0;
}

DonorKind kindOf(const std::string& path, const DonorFile& d) {
    std::string name = path.substr(path.rfind('/') + 1);
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (DonorKind k : {DONOR_HDFORMAT, DONOR_DISKINIT, DONOR_FREEBSD, DONOR_OPEN})
        if (name == donorName(k)) return k;
    if (startsWith(d.bytes, 0, OPEN_DONOR_MAGIC, OPEN_DONOR_MAGIC_BYTES)) return DONOR_OPEN;
    if (d.bytes.size() >= 2 && d.bytes[0] == 'M' && d.bytes[1] == 'Z') {
        for (size_t at = HDFORMAT_SKIP_BYTES; at + SIGNATURE_BYTES <= d.bytes.size(); ++at)
            if (startsWith(d.bytes, at, IPL_HEAD_NOP, SIGNATURE_BYTES)) return DONOR_HDFORMAT;
        return DONOR_DISKINIT;
    }
    return DONOR_FREEBSD;
}

bool readDonorFile(const std::string& value, DonorFile& d, std::string& error) {
    if (value == "open") {
        d.bytes.assign(builtInOpenDonor, builtInOpenDonor + builtInOpenDonor_BYTES);
        d.length = uint32_t(d.bytes.size());
        d.kind = DONOR_OPEN;
        return true;
    }
    std::string why;
    struct stat st;
    if (::stat(value.c_str(), &st) != 0 || !readRegularFile(value, DONOR_READ_LIMIT, d.bytes, why)) {
        if (why.empty()) why = std::strerror(errno);
        error = "--boot-code: cannot read the donor file '" + value + "': " + why;
        return false;
    }
    d.length = uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFFu));
    d.kind = kindOf(value, d);
    return true;
}

// What SONAE has written to the console since the last call, its rows
// joined by a space; the screen is cleared for the next step.
std::string takeConsoleText(Machine& m) {
    std::string text;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        std::string line = rowText(m.console(), row);
        if (line.empty()) continue;
        text += (text.empty() ? "" : " ") + line;
    }
    m.console().reset();
    return text;
}

// SONAE's steps over the donor in a machine of their own, which is
// current only while they run.
struct SetupMachine {
    Machine machine{MachineConfig()};
    bool ready = false;
    SetupMachine() {
        Machine::setCurrent(&machine);
        ready = startSetupConsole() && allocateFileBuffer();
    }
    ~SetupMachine() {
        releaseFileBuffer();
        Machine::setCurrent(nullptr);
    }
};
}  // namespace

bool applyBootCodeOption(const std::string& value, std::string& warnings, std::string& error) {
    warnings.clear();
    DonorFile donor;
    if (!readDonorFile(value, donor, error)) return false;
    const std::string taken = "--boot-code " + value + " (taken as " + donorName(donor.kind) + ")";

    SetupMachine setup;
    if (!setup.ready) {
        error = "--boot-code: no memory for SONAE's file buffer";
        return false;
    }
    clearDonorImages();
    DonorRead range = donorReadRange(donor.kind, donor.length);
    uint16_t bytesRead = 0;
    if (range.offset < donor.bytes.size())
        bytesRead = uint16_t(std::min<size_t>(range.count, donor.bytes.size() - range.offset));
    if (bytesRead) copyToFileBuffer(0, donor.bytes.data() + range.offset, bytesRead);

    int16_t code = takeBootCode(donor.kind, bytesRead);
    std::string said = takeConsoleText(setup.machine);
    if (code != SETUP_OK) {
        error = taken + ": SONAE refuses it: " + said;
        return false;
    }
    if (!donorIplFound) warnings = said + " (no IPL in it: the IPL stays as it was)";
    code = checkMenuVersion(donor.kind);
    said = takeConsoleText(setup.machine);
    if (code != SETUP_OK) {
        error = taken + ": SONAE refuses it: " + said;
        return false;
    }
    if (!said.empty()) warnings += (warnings.empty() ? "" : " ") + said;
    if (!warnings.empty()) warnings = taken + ": " + warnings;

    // The program's boot-code area in the buffer, where SONAE fills the
    // slots as it does in KUKAKU.EXE, and back.
    copyToFileBuffer(0, bootCodeArea, BOOT_CODE_AREA_BYTES);
    code = fillBootCodeArea(0, BOOT_CODE_AREA_BYTES);
    if (code != SETUP_OK) {
        warnings.clear();
        error = "--boot-code " + value + ": the program image has no slot for it: " +
                takeConsoleText(setup.machine);
        return false;
    }
    copyFromFileBuffer(bootCodeArea, 0, BOOT_CODE_AREA_BYTES);
    return true;
}

}  // namespace machine
