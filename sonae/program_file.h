// KUKAKU.EXE on the disk: read whole into the file buffer, and written
// back so that the old file stays as it was until the new one is complete.
#pragma once
#include <stdint.h>

#include "sonae/dos_files.h"

extern const char PROGRAM_FILE_NAME[];  // "KUKAKU.EXE"
extern const char NEW_PROGRAM_NAME[];   // "KUKAKU.$$$", the new file until it is complete

// Opens KUKAKU.EXE again, reads it whole into the buffer from its first
// byte and closes it.  SETUP_OK with its length, or SETUP_FAILED with a
// message when it cannot be opened or read or is longer than the buffer
// can write back.
int16_t readProgramFile(uint32_t& length);

// Writes the buffer's first length bytes to KUKAKU.$$$, gives it the date
// and time, closes it, and only then puts it in the place of KUKAKU.EXE
// (delete, then rename).  SETUP_OK, or SETUP_FAILED with a message; up to
// the delete KUKAKU.EXE is untouched and what was made of the new file is
// removed.
int16_t writeProgramFile(uint32_t length, FileTime stamp);
