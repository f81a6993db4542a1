// The program image KUKAKU.EXE on the host: kukaku takes its boot code and
// display settings from it, as the program on the PC-98 carries them in its
// own executable.
#pragma once
#include <string>

namespace machine {

// Which image to use: the --exe path when given, else KUKAKU.EXE in the
// current directory, else KUKAKU.EXE beside the kukaku binary, else
// ../share/kukaku/KUKAKU.EXE from the binary's directory (an installed
// kukaku); "" when there is none, and the copy built into kukaku is used.
std::string findProgramImage(const std::string& exeOption);

// For --help: the search order and which image a run would use now.
std::string describeProgramImage(const std::string& exeOption);

// Reads the image (only reads it) and copies its boot-code area, display
// style record and first-start marker into the program's own.  False with
// a message naming the file when it cannot be read or is not such an image
// (an MS-DOS build's KUKAKU.EXE, whose MZ header says where the parts lie);
// nothing is copied then.
bool loadProgramImage(const std::string& path, std::string& error);

}  // namespace machine
