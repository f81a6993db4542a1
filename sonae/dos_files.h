// Thin wrappers over the MS-DOS file calls SONAE makes on files of the
// current directory.  Handles are non-negative; -1 stands for a refusal.
#pragma once
#include <stdint.h>

#include "machine/pc98.h"

enum { NO_HANDLE = -1 };

// A file's last-write time and date words in MS-DOS form.
struct FileTime {
    uint16_t time;
    uint16_t date;
};

// Takes the near buffers the calls pass file names in, once at start.
// False when there is no near memory for them.
bool startDosFiles();

// INT 21h AX=3D00h.
int16_t openForReading(const char* name);
// INT 21h AH=3Ch with the archive attribute; an existing file is emptied.
int16_t createFile(const char* name);
// INT 21h AH=3Fh / AH=40h between the file and far memory; the bytes moved,
// or -1 when MS-DOS refused.
int32_t readFile(int16_t handle, pc98::FarPtr buffer, uint16_t count);
int32_t writeFile(int16_t handle, pc98::FarPtr buffer, uint16_t count);
// The file's length (a seek to its end), with the file pointer put back to
// the start.  False when a seek was refused.
bool fileLength(int16_t handle, uint32_t& length);
// Absolute seek (INT 21h AX=4200h).
bool seekTo(int16_t handle, uint32_t position);
// INT 21h AH=3Eh, then AH=0Dh to flush the disk buffers.  False when the
// close was refused.
bool closeFile(int16_t handle);
// INT 21h AX=5700h; both words 0 when MS-DOS gives none.
FileTime getFileTime(int16_t handle);
// INT 21h AX=5701h, then, when that worked, AX=5707h for the creation time
// (a refusal of the second is of no account).  False when the first failed.
bool setFileTimes(int16_t handle, FileTime stamp);
// INT 21h AH=41h and AH=56h.
bool deleteFile(const char* name);
bool renameFile(const char* from, const char* to);
