// host/: the entry points on the host, above the machine and the programs.
//
// A real-mode program run on the machine under CPU emulation: the
// processor works on the machine's own memory, and every software interrupt
// and port access it makes is answered by the machine.
#pragma once
#include <string>

#include "host/dos_executable.h"
#include "machine/machine.h"

namespace machine {

// Runs the loaded program.  It ends through the machine (MS-DOS's exit, or
// a script that runs out of keys), which does not return here.  It returns
// when the program does what the machine cannot serve (an interrupt with
// nothing behind it, an illegal instruction, a jump out of its load module,
// a halt, a processor fault, or a minute without any machine call): the
// message says what, at which CS:IP.
std::string runUnderEmulation(Machine& m, const LoadedProgram& program);

}  // namespace machine
