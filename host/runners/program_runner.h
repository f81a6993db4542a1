// Running one of the programs on the machine from the host's command line:
// the machine options, --help and --version, a key script or the terminal,
// the trace and screen files, and the end of the run with its status.
#pragma once
#include <cstdint>
#include <string>

#include "machine/exit_status.h"
#include "host/options/host_options.h"

namespace machine {

struct HostedProgram {
    HostProgram kind;         // its options, its name in messages and --help
    const char* versionText;  // --version, with its newline
    int16_t (*programMain)();
    // Further --help text after the options; may be null.
    std::string (*helpFooter)(const HostOptions& options);
    // Work before the machine is built, such as loading a file the program
    // carries; false with a message ends the run with FRONT_END_FAILURE.
    // May be null.
    bool (*prepare)(const HostOptions& options, std::string& error);
    // A run of the host's own instead of the program (kukaku's --list,
    // --apply, --convert): true when the options ask for one, with the
    // process's exit status.  Called after prepare; may be null.
    bool (*hostTask)(const HostOptions& options, int& status);
};

// Parses argv, builds the machine, runs the program and ends the process
// with the program's exit code, or with a status of the front end's own
// (machine/exit_status.h): FRONT_END_FAILURE for a bad option or file, 125
// when a script runs out, INTERRUPTED_STATUS for Ctrl-C in the terminal.
[[noreturn]] void runHostedProgram(const HostedProgram& program, int argc, char** argv);

}  // namespace machine
