// The web page's run of KUKAKU, its entry point as the mains are the
// host's: one image at a time, its writes held in memory over the file the
// user opened (or over a blank disk), and what the page needs to build the
// download from that file and the sectors written.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/front_ends/screen_dump.h"
#include "host/front_ends/web_front_end.h"
#include "host/options/host_options.h"
#include "host/tasks/boot_code_option.h"
#include "kukaku/control/startup.h"
#include "machine/disk_image.h"
#include "machine/exit_status.h"
#include "machine/machine.h"
#include "machine/pc98.h"

using namespace machine;

namespace {
constexpr uint8_t PAGE_DAUA = 0x80;

Machine* pageMachine = nullptr;
WebFrontEnd pageFrontEnd;
std::string lastError;
std::vector<uint8_t> header;  // a blank image's; empty for an opened file
// The sectors as the last save wrote them, to tell the page whether there
// is anything new to save.
std::map<uint64_t, std::vector<uint8_t>> savedSectors;
std::vector<std::pair<uint64_t, const uint8_t*>> snapshot;

DiskImage* pageImage() {
    AttachedDisk* d = pageMachine ? pageMachine->disk(PAGE_DAUA) : nullptr;
    return d ? d->image.get() : nullptr;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The disk the run works on: the blank one asked for (FORMAT C/H/S/LEN), or
// the options' --disk with its writes held in memory.
bool attachPageDisk(Machine& m, const HostOptions& options, const std::string& blank, std::string& error) {
    if (blank.empty()) return setUpDisks(m, options, error, true);
    size_t space = blank.find(' ');
    ImageFormat format;
    Geometry geometry;
    if (space == std::string::npos || !parseFormatName(blank.substr(0, space), format)) {
        error = "a blank disk takes FORMAT C/H/S/LEN, not '" + blank + "'";
        return false;
    }
    if (!parseGeometry(blank.substr(space + 1), geometry, error) ||
        !formatHoldsGeometry(format, geometry, error))
        return false;
    header = buildHeader(format, geometry);
    m.attachDisk(PAGE_DAUA, DiskImage::inMemory(geometry, format, "blank disk"));
    m.setBootDevice(PAGE_DAUA);
    m.assignDosDrives();
    return true;
}
}  // namespace

extern "C" {

// Runs KUKAKU on the image the options attach (one per line, as kukaku
// takes them: --disk 80=PATH and --geometry 80=C/H/S/LEN), or on a blank
// disk ("hdi 615/8/17/512"; options ""), with the open boot code unless
// --boot-code names another donor.  Returns only when the run could not
// start (FRONT_END_FAILURE, web_error() says why); the program's end
// keeps the machine for the saves.
EMSCRIPTEN_KEEPALIVE int web_run(const char* optionLines, const char* blank) {
    HostOptions options;
    std::string error, warnings;
    if (!parseHostOptions(lines(optionLines), options, error, HostProgram::Kukaku)) {
        lastError = error;
        return FRONT_END_FAILURE;
    }
    if (!applyBootCodeOption(options.bootCode.empty() ? "open" : options.bootCode, warnings, error)) {
        lastError = error;
        return FRONT_END_FAILURE;
    }
    pageMachine = new Machine(options.config);
    Machine::setCurrent(pageMachine);
    if (!attachPageDisk(*pageMachine, options, blank, error)) {
        lastError = error;
        return FRONT_END_FAILURE;
    }
    pageMachine->setFrontEnd(&pageFrontEnd);
    pageMachine->setExitHandler([](int status, const std::string& why) {
        publishScreen(*pageMachine, "ended");
        EM_ASM({ Module.kukakuEnded($0, UTF8ToString($1)); }, status, why.c_str());
        for (;;) emscripten_sleep(1000);  // the page may still save the image
    });
    int16_t code = kukakuMain();
    pc98::Regs r{};
    r.h.ah = pc98::DOS_EXIT;
    r.h.al = uint8_t(code);
    pc98::interrupt(pc98::INT_DOS, r);
    return FRONT_END_FAILURE;  // not reached: MS-DOS ends the program
}

EMSCRIPTEN_KEEPALIVE const char* web_error() { return lastError.c_str(); }

// The screen as kukaku --screen writes it.
EMSCRIPTEN_KEEPALIVE const char* web_screen_dump() {
    static std::string dump;
    dump = pageMachine ? screenDump(pageMachine->console()) : "";
    return dump.c_str();
}

// The image as the download is built: the header of a blank image (its
// bytes at web_header(), web_header_bytes() of them), the data area's
// offset in the file, the sector length and count.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_header() { return header.data(); }
EMSCRIPTEN_KEEPALIVE int web_header_bytes() { return int(header.size()); }
// A blank disk held in memory has its data at 0 there, but after its
// header in the file.
EMSCRIPTEN_KEEPALIVE double web_data_offset() {
    if (!pageImage()) return 0;
    return double(header.empty() ? pageImage()->dataOffset() : header.size());
}
EMSCRIPTEN_KEEPALIVE int web_sector_size() { return pageImage() ? int(pageImage()->geometry().sectorSize) : 0; }
EMSCRIPTEN_KEEPALIVE double web_total_sectors() {
    return pageImage() ? double(pageImage()->geometry().totalSectors()) : 0;
}

// The sectors written so far, in order: web_snapshot() takes them and
// says how many, web_sector_number(i) and web_sector_data(i) give each.
EMSCRIPTEN_KEEPALIVE int web_snapshot() {
    snapshot.clear();
    if (!pageImage()) return 0;
    for (const auto& s : pageImage()->heldSectors()) snapshot.emplace_back(s.first, s.second.data());
    return int(snapshot.size());
}
EMSCRIPTEN_KEEPALIVE double web_sector_number(int i) { return double(snapshot[size_t(i)].first); }
EMSCRIPTEN_KEEPALIVE const uint8_t* web_sector_data(int i) { return snapshot[size_t(i)].second; }

// Whether the image has writes the last save did not have; web_saved()
// records a save.
EMSCRIPTEN_KEEPALIVE int web_unsaved() { return pageImage() && pageImage()->heldSectors() != savedSectors; }
EMSCRIPTEN_KEEPALIVE void web_saved() {
    if (pageImage()) savedSectors = pageImage()->heldSectors();
}
}
