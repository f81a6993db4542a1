// The host program `kukaku`: builds the machine from the command line, runs
// KUKAKU on it, headless with a key script or in the terminal.
#include <cstdio>

#include "host/tasks/boot_code_option.h"
#include "host/host_files.h"
#include "host/tasks/host_tasks.h"
#include "host/runners/program_image.h"
#include "host/runners/program_runner.h"
#include "kukaku/control/startup.h"

using namespace machine;

namespace {
std::string imageHelp(const HostOptions& options) { return describeProgramImage(options.exePath); }

// The boot code and display settings, before any disk is attached.  Only
// a regular file is opened: a FIFO would keep the open waiting.
bool loadImageFile(const HostOptions& options, std::string& error) {
    // The listing and the conversion use no boot code: a KUKAKU.EXE of
    // another kind in the current directory does not stand in their way.
    if ((options.list || options.convert) && options.exePath.empty()) return true;
    std::string image = findProgramImage(options.exePath);
    if (image.empty()) return true;
    std::string why;
    if (!isRegularFile(image, why)) {
        error = "cannot read the program image '" + image + "': " + why;
        return false;
    }
    return loadProgramImage(image, error);
}

// The image, then --boot-code's donor over its boot code.
bool loadImage(const HostOptions& options, std::string& error) {
    if (!loadImageFile(options, error)) return false;
    if (options.bootCode.empty()) return true;
    std::string warnings;
    if (!applyBootCodeOption(options.bootCode, warnings, error)) return false;
    if (!warnings.empty()) std::fprintf(stderr, "kukaku: warning: %s\n", warnings.c_str());
    return true;
}

bool hostTask(const HostOptions& options, int& status) {
    if (options.list) status = listDrives(options);
    else if (!options.applyPath.empty()) status = applyDescription(options);
    else if (options.convert) status = convertImage(options);
    else return false;
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    HostedProgram kukaku = {
        HostProgram::Kukaku, "kukaku 0.92 (PC-98 machine on the host)\n", kukakuMain, imageHelp, loadImage, hostTask,
    };
    runHostedProgram(kukaku, argc, argv);
}
