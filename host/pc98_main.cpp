// The host program `pc98`: runs a real MS-DOS executable (such as the DOS
// build's KUKAKU.EXE) on the machine under CPU emulation, with the same
// machine options, key scripts, screen and trace files as `kukaku`.
#include "host/runners/cpu_runner.h"
#include "host/runners/disk_boot.h"
#include "host/runners/dos_executable.h"
#include "host/runners/program_runner.h"

using namespace machine;

namespace {
const HostOptions* bootOptions = nullptr;  // set for --boot without a program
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
           "status " + std::to_string(FRONT_END_FAILURE) + ".\n"
           "\n"
           "pc98 --boot without a program starts the machine from a fixed disk, as\n"
           "the PC-98 BIOS does, for example\n"
           "  pc98 --boot --disk 80=disk.hdi\n"
           "The disk's first sector is entered at 1FE0:0000 with AX = 4100h, DS = ES =\n"
           "0000h, SS:SP = 0000:7BFCh and the far return to the BIOS on the stack;\n"
           "0000:0584 holds the boot DA/UA.  The BIOS serves INT 18h (keys, text\n"
           "screen) and INT 1Bh (fixed disks, linear or cylinder/head/sector\n"
           "addresses).  The run ends with the line \"pc98: the boot code returned to\n"
           "the BIOS\" and status 0 when the boot code hands control back.\n";
}

bool checkProgram(const HostOptions& options, std::string& error) {
    if (options.bootFromDisk) {
        bootOptions = &options;
        return true;
    }
    if (options.tailWords.empty()) {
        error = "no program: give the MS-DOS executable to run after the options (or --boot to start from a disk)";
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
    if (bootOptions) bootFromDisk(m, *bootOptions);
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
