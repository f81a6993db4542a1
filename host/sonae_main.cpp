// The host program `sonae`: runs SONAE on the machine over the files of the
// current directory (or of --dir), headless with a key script or in the
// terminal.  It takes only the options that concern those files, the
// console and the machine's memory and MS-DOS version, and no command tail.
#include "host/runners/program_runner.h"
#include "sonae/setup_flow.h"

int main(int argc, char** argv) {
    machine::HostedProgram sonae = {
        machine::HostProgram::Sonae, "sonae 0.92 (PC-98 machine on the host)\n", sonaeMain, nullptr, nullptr, nullptr,
    };
    machine::runHostedProgram(sonae, argc, argv);
}
