// An MS-DOS .EXE (MZ) program put into the machine's memory the way the
// MS-DOS loader does it, for the CPU runner to start.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace machine {

// What the MZ header says, checked against the file.
struct ExeHeader {
    uint32_t fileImageBytes = 0;   // header and load module, from the page counts
    uint32_t headerBytes = 0;
    uint32_t moduleBytes = 0;      // what is copied into memory
    uint16_t minExtraParagraphs = 0, maxExtraParagraphs = 0;
    uint16_t ss = 0, sp = 0, cs = 0, ip = 0;  // relative to the load segment
    std::vector<uint32_t> relocations;       // offsets into the load module
};

// Parses and checks the header of a whole file: false with a message when
// it is no MZ executable, is shorter than its header says, or has a
// relocation or entry point outside its load module.
bool parseExeHeader(const std::vector<uint8_t>& file, ExeHeader& header, std::string& error);

// Reads the file at path and checks its header as loadExecutable() does.
bool checkExecutable(const std::string& path, std::string& error);

// Where a program was loaded and the registers it starts with.
struct LoadedProgram {
    uint16_t psp = 0;
    uint16_t loadSegment = 0;       // the first paragraph of the load module
    uint32_t moduleBytes = 0;
    uint16_t blockParagraphs = 0;   // the program's memory block, from the PSP
    uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
};

// Loads the executable at path into the machine's memory above its PSP:
// the load module with its relocations applied, the memory block sized as
// MS-DOS sizes it (the module plus as much of the header's extra memory as
// the arena has, at least its minimum), the PSP filled in with the command
// tail (the words after the program's name) and an environment naming the
// program.  False with a message when the file cannot be read, is no sound
// executable or does not fit in the machine's memory.
bool loadExecutable(Machine& m, const std::string& path, const std::string& commandTail,
                    LoadedProgram& program, std::string& error);

}  // namespace machine
