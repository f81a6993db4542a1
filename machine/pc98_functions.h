// The software interrupts of the platform and the function numbers the
// programs ask of them, spelled once for the programs that call them and
// for the machine that serves them.
#pragma once
#include <stdint.h>

namespace pc98 {

// Interrupt vectors.
enum : uint8_t {
    INT_CRT_KEYBOARD = 0x18,   // CRT and keyboard BIOS
    INT_PRINTER = 0x1A,        // printer BIOS (the clock on a PC/AT)
    INT_DISK = 0x1B,           // disk BIOS
    INT_DOS = 0x21,            // MS-DOS
    INT_MULTIPLEX = 0x2F,      // multiplex (the Windows check)
    INT_DOS_EXTENSION = 0xDC,  // the PC-98 MS-DOS extension
};

// INT 18h, in AH.
enum : uint8_t {
    KEY_READ = 0x00,           // wait for a key: AH scan code, AL character
    KEY_SENSE = 0x01,          // BH 1 when a key waits
    KEY_SHIFT_STATE = 0x02,    // AL the shift keys held
    CRT_MODE = 0x0A,           // AL the text mode (rows, columns)
    CRT_START_DISPLAY = 0x0C,  // also the beeper's delay unit
    CRT_STOP_DISPLAY = 0x0D,
    CRT_CURSOR_ON = 0x11,
    CRT_CURSOR_OFF = 0x12,
    CRT_CURSOR_POSITION = 0x13,  // DX the cursor's byte offset in the text VRAM
    CRT_CLEAR_TEXT = 0x16,       // every cell: DL the character, DH the attribute
};

// INT 1Bh: the command in the low four bits of AH; the upper bits are mode
// flags, and on the sense bit 7 asks for the geometry.
enum : uint8_t {
    DISK_COMMAND_BITS = 0x0F,
    DISK_SENSE = 0x04,
    DISK_WRITE = 0x05,
    DISK_READ = 0x06,
    DISK_RECALIBRATE = 0x07,
    DISK_SENSE_GEOMETRY_BIT = 0x80,
    DISK_SENSE_NEW = DISK_SENSE | DISK_SENSE_GEOMETRY_BIT,
};

// INT 21h, in AH.
enum : uint8_t {
    DOS_CHAR_INPUT_NO_ECHO = 0x08,
    DOS_DISK_RESET = 0x0D,          // flush every open file
    DOS_CURRENT_DRIVE = 0x19,       // AL 0 = A:
    DOS_GET_DATE = 0x2A,
    DOS_GET_TIME = 0x2C,
    DOS_VERSION = 0x30,
    DOS_BREAK_AND_VERSION = 0x33,   // AL=06h: the true version
    DOS_CREATE_FILE = 0x3C,         // DS:DX name, CX attribute; AX handle
    DOS_OPEN_FILE = 0x3D,           // DS:DX name, AL access mode; AX handle
    DOS_CLOSE_FILE = 0x3E,          // BX handle
    DOS_READ_HANDLE = 0x3F,         // BX handle, CX bytes to DS:DX; AX bytes read
    DOS_WRITE_HANDLE = 0x40,        // BX handle, CX bytes from DS:DX; AX bytes written
    DOS_DELETE_FILE = 0x41,         // DS:DX name
    DOS_MOVE_FILE_POINTER = 0x42,   // BX handle, AL origin, CX:DX offset; DX:AX position
    DOS_FILE_ATTRIBUTES = 0x43,     // AL=00h: DS:DX name; CX attribute
    DOS_CURRENT_DIRECTORY = 0x47,   // DL drive (0 = current), 64 bytes to DS:SI
    DOS_ALLOCATE = 0x48,
    DOS_FREE = 0x49,
    DOS_RESIZE = 0x4A,
    DOS_EXIT = 0x4C,                // AL the exit code
    DOS_RENAME_FILE = 0x56,         // DS:DX old name, ES:DI new name
    DOS_FILE_TIME = 0x57,           // BX handle, AL one of the FILE_TIME_* below
};
enum : uint8_t { DOS_TRUE_VERSION = 0x06 };  // AL of DOS_BREAK_AND_VERSION

// AL of DOS_OPEN_FILE: the access in the low three bits (the sharing and
// inheritance bits above them are taken but not enforced).
enum : uint8_t {
    OPEN_READ = 0x00,
    OPEN_WRITE = 0x01,
    OPEN_READ_WRITE = 0x02,
    OPEN_ACCESS_BITS = 0x07,
};
// AL of DOS_MOVE_FILE_POINTER.
enum : uint8_t { SEEK_FROM_START = 0, SEEK_FROM_POINTER = 1, SEEK_FROM_END = 2 };
// AL of DOS_FILE_TIME.  Time word: hour << 11 | minute << 5 | second / 2;
// date word: (year - 1980) << 9 | month << 5 | day.
enum : uint8_t {
    FILE_TIME_GET = 0x00,           // CX time, DX date of the last write
    FILE_TIME_SET = 0x01,           // from CX time, DX date
    FILE_CREATION_TIME_SET = 0x07,  // CX time, DX date, SI hundredths; MS-DOS 7 and later
};
enum : uint8_t { FILE_ATTRIBUTES_GET = 0x00 };  // AL of DOS_FILE_ATTRIBUTES
// File attribute bits (CX of DOS_CREATE_FILE and DOS_FILE_ATTRIBUTES).
enum : uint16_t {
    FILE_READ_ONLY = 0x01,
    FILE_HIDDEN = 0x02,
    FILE_SYSTEM = 0x04,
    FILE_VOLUME_LABEL = 0x08,
    FILE_DIRECTORY = 0x10,
    FILE_ARCHIVE = 0x20,
};
// AX after a failed call (carry set).
enum : uint16_t {
    DOS_ERROR_INVALID_FUNCTION = 0x01,
    DOS_ERROR_FILE_NOT_FOUND = 0x02,
    DOS_ERROR_PATH_NOT_FOUND = 0x03,
    DOS_ERROR_TOO_MANY_OPEN_FILES = 0x04,
    DOS_ERROR_ACCESS_DENIED = 0x05,
    DOS_ERROR_INVALID_HANDLE = 0x06,
    DOS_ERROR_ARENA_TRASHED = 0x07,
    DOS_ERROR_NO_MEMORY = 0x08,
    DOS_ERROR_INVALID_BLOCK = 0x09,
    DOS_ERROR_INVALID_ACCESS = 0x0C,
    DOS_ERROR_INVALID_DRIVE = 0x0F,
};

// INT 2Fh, in AX: Windows running in enhanced mode answers AL other than
// 00h or 80h.
enum : uint16_t { MULTIPLEX_WINDOWS_CHECK = 0x1600 };

// INT DCh, in CL; the console function takes its own number in AH.
enum : uint8_t {
    DOSX_CONSOLE = 0x10,
    DOSX_PRODUCT = 0x12,    // AX 0: no DA/UA map on this MS-DOS
    DOSX_DRIVE_MAP = 0x13,  // the DA/UA of each drive letter, to DS:DX
};
enum : uint8_t { CONSOLE_SET_CURSOR = 0x03 };  // AH of DOSX_CONSOLE: DL column, DH row

}  // namespace pc98
