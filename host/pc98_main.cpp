// The host program `pc98`: runs a real MS-DOS executable (such as the DOS
// build's KUKAKU.EXE) on the machine under CPU emulation, with the same
// machine options, key scripts, screen and trace files as `kukaku`.
#include "host/cpu_runner.h"
#include "host/dos_executable.h"
#include "host/program_runner.h"

using namespace machine;

namespace {
std::string programPath;
std::string programTail;  // what follows the program's name, as MS-DOS passes it

std::string help(const HostOptions&) {
    return "\n"
           "pc98 runs a real-mode MS-DOS .EXE: the first word of the command tail is\n"
           "its file, the rest is the program's own command tail, for example\n"
           "  pc98 --disk 80=disk.hdi build/dos/KUKAKU.EXE /C\n"
           "Every interrupt and port access of the program goes to the machine; one\n"
           "that the machine cannot serve (an unknown interrupt, an illegal\n"
           "instruction, a jump out of the program) ends the run with its CS:IP and\n"
           "status " + std::to_string(FRONT_END_FAILURE) + ".\n";
}

bool checkProgram(const HostOptions& options, std::string& error) {
    if (options.tailWords.empty()) {
        error = "no program: give the MS-DOS executable to run after the options";
        return false;
    }
    programPath = options.tailWords[0];
    programTail.clear();
    for (size_t i = 1; i < options.tailWords.size(); ++i) programTail += " " + options.tailWords[i];
    // The file is checked before the machine starts: a bad one ends here.
    return checkExecutable(programPath, error);
}

int16_t runExecutable() {
    Machine& m = Machine::current();
    LoadedProgram program;
    std::string error;
    if (!loadExecutable(m, programPath, programTail, program, error)) m.terminate(FRONT_END_FAILURE, "pc98: " + error);
    m.terminate(FRONT_END_FAILURE, runUnderEmulation(m, program));
}
}  // namespace

int main(int argc, char** argv) {
    HostedProgram pc98 = {
        HostProgram::Pc98, "pc98 0.92 (MS-DOS programs on the PC-98 machine on the host)\n", runExecutable, help,
        checkProgram, nullptr,
    };
    runHostedProgram(pc98, argc, argv);
}
