// The host program `sonae`: runs SONAE on the machine over the files of the
// current directory (or of --dir), headless with a key script or in the
// terminal.
#include "host/program_runner.h"
#include "sonae/setup_flow.h"

namespace {
// --exe names the image kukaku reads; sonae rewrites the KUKAKU.EXE of its
// directory and nothing else, so a run given another file is refused
// rather than patching a file the user did not name.
bool checkOptions(const machine::HostOptions& options, std::string& error) {
    if (options.exePath.empty()) return true;
    error = "--exe is kukaku's: sonae rewrites the KUKAKU.EXE in --dir (default: the current directory)";
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    machine::HostedProgram sonae = {
        "sonae", "sonae 0.92 (PC-98 machine on the host)\n", sonaeMain, nullptr, checkOptions,
    };
    machine::runHostedProgram(sonae, argc, argv);
}
