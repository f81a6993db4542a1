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
    CRT_START_DISPLAY = 0x0C,  // also the beeper's delay unit
};

// INT 1Bh: the command in the low four bits of AH; the upper bits are mode
// flags, and on the sense bit 7 asks for the geometry.
enum : uint8_t {
    DISK_COMMAND_BITS = 0x0F,
    DISK_SENSE = 0x04,
    DISK_WRITE = 0x05,
    DISK_READ = 0x06,
    DISK_SENSE_GEOMETRY_BIT = 0x80,
    DISK_SENSE_NEW = DISK_SENSE | DISK_SENSE_GEOMETRY_BIT,
};

// INT 21h, in AH.
enum : uint8_t {
    DOS_CHAR_INPUT_NO_ECHO = 0x08,
    DOS_GET_DATE = 0x2A,
    DOS_GET_TIME = 0x2C,
    DOS_VERSION = 0x30,
    DOS_BREAK_AND_VERSION = 0x33,  // AL=06h: the true version
    DOS_READ_HANDLE = 0x3F,
    DOS_WRITE_HANDLE = 0x40,
    DOS_ALLOCATE = 0x48,
    DOS_FREE = 0x49,
    DOS_RESIZE = 0x4A,
    DOS_EXIT = 0x4C,  // AL the exit code
};
enum : uint8_t { DOS_TRUE_VERSION = 0x06 };  // AL of DOS_BREAK_AND_VERSION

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
