// The machine interface: everything KUKAKU and SONAE may ask of the PC-98
// and of MS-DOS goes through these few calls, the way a real-mode program
// uses int86x(), peek/poke, outp() and far pointers.  On the host they are
// served by the emulated machine of this folder; a real-mode build would
// supply the same names over the real hardware.
//
// This header (with the interrupt and function numbers it takes in) is the
// only one of machine/ that program code includes.
#pragma once
#include <stdint.h>
#include <string.h>

#include "pc98_functions.h"

namespace pc98 {

// Register image of one software-interrupt call.  The word and byte views
// overlay each other as on the 8086 (AL is the low byte of AX).
struct WordRegs {
    uint16_t ax, bx, cx, dx, si, di, bp, ds, es;
    uint16_t cflag;  // carry flag on return: non-zero = set
};
struct ByteRegs {
    uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union Regs {
    WordRegs x;
    ByteRegs h;
};

// Every register zero, the carry flag clear: the state each call starts from.
inline void clearRegs(Regs& regs) { memset(&regs, 0, sizeof regs); }

// Fixed places of the platform that programs read.
enum : uint16_t {
    BIOS_SEGMENT = 0x0000,         // BIOS work area
    BIOS_SCSI_EQUIPMENT = 0x0482,  // byte: bit n set = SCSI ID n is a fixed disk
    BIOS_DISK_EQUIPMENT = 0x055D,  // byte: bits 0-3 = SASI/IDE units 0-3
    BIOS_BOOT_DEVICE = 0x0584,     // byte: DA/UA the machine started from
    DOS_WORK_SEGMENT = 0x0060,     // MS-DOS work area
    DOS_VRAM_SEGMENT = 0x0032,     // word: the text VRAM segment
    DOS_CURSOR_ROW = 0x0110,       // byte: the console cursor row
    TEXT_ATTRIBUTE_PLANE = 0x2000, // text VRAM: a cell's attribute lies this far above its code,
                                   // and the code plane is as long
    TEXT_VRAM_NORMAL = 0xA000,     // segment of the text VRAM
    TEXT_VRAM_HIGH_RESOLUTION = 0xE000,  // the same on the high-resolution display
};

// The program segment prefix MS-DOS puts in front of a program: offsets of
// its fields.
enum : uint16_t {
    PSP_TERMINATE = 0x00,       // INT 20h
    PSP_MEMORY_TOP = 0x02,      // word: the first paragraph past the program's block
    PSP_PARENT = 0x16,          // word: the parent's PSP segment
    PSP_HANDLE_TABLE = 0x18,    // the job file table, one byte a handle
    PSP_ENVIRONMENT = 0x2C,     // word: the environment segment
    PSP_HANDLE_COUNT = 0x32,    // word: the entries of the handle table
    PSP_HANDLE_POINTER = 0x34,  // far pointer to the handle table
    PSP_DOS_CALL = 0x50,        // INT 21h, RETF
    PSP_FCB1 = 0x5C,
    PSP_FCB2 = 0x6C,
    PSP_TAIL_LENGTH = 0x80,     // byte: the bytes of the command tail
    PSP_TAIL = 0x81,            // the command tail, ended by 0Dh
    PSP_BYTES = 0x100,
    PSP_PARAGRAPHS = PSP_BYTES / 16,
    PSP_HANDLE_TABLE_SIZE = 20,
    PSP_TAIL_MAX = 126,         // tail bytes before the 0Dh
};

// The beeper: system port C bit set/reset (bit 3, low = sounding) and the
// interval timer's counter 1, which sets its pitch.
enum : uint16_t {
    PORT_SYSTEM_C_CONTROL = 0x37,
    PORT_TIMER1_COUNT = 0x3FDB,  // divisor: low byte, then high byte
    PORT_TIMER_CONTROL = 0x3FDF,
};
enum : uint8_t { BEEPER_ON = 0x06, BEEPER_OFF = 0x07 };  // to PORT_SYSTEM_C_CONTROL

// Issues software interrupt n with the given registers; the registers hold
// the results afterwards.  Served here: 18h, 1Ah, 1Bh, 21h, 2Fh, DCh.
void interrupt(uint8_t n, Regs& regs);

// Physical memory, addressed segment:offset (the 1 MiB of real mode).
uint8_t peekByte(uint16_t seg, uint16_t off);
uint16_t peekWord(uint16_t seg, uint16_t off);
void pokeByte(uint16_t seg, uint16_t off, uint8_t value);
void pokeWord(uint16_t seg, uint16_t off, uint16_t value);

// I/O ports.
void outByte(uint16_t port, uint8_t value);
uint8_t inByte(uint16_t port);

// A far pointer, kept as its two halves.
struct FarPtr {
    uint16_t seg;
    uint16_t off;
};
inline bool isNull(FarPtr p) { return p.seg == 0 && p.off == 0; }

// Block moves between the program's own (near) data and far memory.
void farRead(void* dst, FarPtr src, uint16_t count);
void farWrite(FarPtr dst, const void* src, uint16_t count);
void farFill(FarPtr dst, uint8_t value, uint16_t count);

// The program's data segment (DS at entry) and its near heap.
uint16_t dataSegment();
// Allocates from the near heap (the C runtime's malloc of a small-model
// program); null when it is exhausted.  The memory lies in the data segment,
// so BIOS and DOS calls can be pointed at it with DS:nearOffset(p).
void* nearAlloc(uint16_t bytes);
// Offset of p in the data segment.  Bytes that do not lie in the data
// segment (constant texts on the host) are first copied into a staging
// window of NEAR_STAGE_BYTES and the window's offset is returned, so the
// result is only good for input buffers of the next call.  Buffers that a
// call fills must come from nearAlloc().
enum { NEAR_STAGE_BYTES = 4096 };
uint16_t nearOffset(const void* p, uint16_t count);

// The segment of the program segment prefix (the command tail is at 81h).
uint16_t pspSegment();

}  // namespace pc98
