// The host program `kukaku`: builds the machine from the command line, runs
// KUKAKU on it, headless with a key script or in the terminal.
#include "host/program_image.h"
#include "host/program_runner.h"
#include "kukaku/control/startup.h"

using namespace machine;

namespace {
std::string imageHelp(const HostOptions& options) { return describeProgramImage(options.exePath); }

// The boot code and display settings, before any disk is attached.
bool loadImage(const HostOptions& options, std::string& error) {
    std::string image = findProgramImage(options.exePath);
    return image.empty() || loadProgramImage(image, error);
}
}  // namespace

int main(int argc, char** argv) {
    HostedProgram kukaku = {
        "kukaku", "kukaku 0.92 (PC-98 machine on the host)\n", kukakuMain, imageHelp, loadImage,
    };
    runHostedProgram(kukaku, argc, argv);
}
