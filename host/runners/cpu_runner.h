// host/: the entry points on the host, above the machine and the programs.
//
// A real-mode program run on the machine under CPU emulation: the
// processor works on the machine's own memory, and every software interrupt
// and port access it makes is answered by the machine.
#pragma once
#include <string>

#include "host/runners/dos_executable.h"
#include "machine/machine.h"

namespace machine {

// Runs the loaded program.  It ends through the machine (MS-DOS's exit, or
// a script that runs out of keys), which does not return here.  It returns
// when the program does what the machine cannot serve (an interrupt with
// nothing behind it, an illegal instruction, a jump out of its load module,
// a halt, a processor fault, or a minute without any machine call): the
// message says what, at which CS:IP.
std::string runUnderEmulation(Machine& m, const LoadedProgram& program);

// The registers a boot program is entered with, and the BIOS's own code it
// may reach: the stubs behind the interrupt vectors (each INT n, IRET) and
// the place a far return from it leads to.
struct BootEntry {
    uint16_t cs = 0, ip = 0, ss = 0, sp = 0, ds = 0, es = 0;
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
    uint32_t stubsStart = 0, stubsEnd = 0;  // linear, the vector stubs
    uint32_t biosReturn = 0;                // linear, where the far return lands
    uint32_t resetVector = 0;               // linear, FFFF:0000
};

// Runs a boot program loaded into memory.  It may run anywhere in the
// conventional memory; the BIOS serves INT 18h, 1Ah and 1Bh and nothing of
// MS-DOS.  A key sense (INT 18h AH=01h) that finds no key, asked again and
// again, waits for one as a read does (a script that runs out ends the run).
// When the program hands control back to the BIOS (its far return, or a
// jump to the reset vector), returned is set and the message says how;
// otherwise the message says what the machine could not serve, as
// runUnderEmulation()'s does.
std::string runBootCode(Machine& m, const BootEntry& entry, bool& returned);

}  // namespace machine
