#include "kukaku/ui/screen.h"

#include <string.h>

#include "runtime/dos_io.h"
#include "machine/pc98.h"

namespace {
// The beeper's pitch when a tune ends.
const uint16_t FINAL_DIVISOR = 0x04CD;

const char TITLE_BANNER[] =
    "\x1b[2J\x1b[7m"
    " PC-9821/9801 ディスク領域管理ツール［KUKAKU］ V0.92   "
    "   for MS-DOS 3.3C - 6.2 "
    "\x1b[m";

const char BLANK_LINE[] =
    "                                                                               \r";

static_assert(sizeof TITLE_BANNER - 1 == 91, "the banner is 91 bytes: 80 columns and its escapes");
static_assert(sizeof BLANK_LINE - 1 == 80, "the blank line is 79 spaces and a carriage return");

// The code plane holds 2000h bytes (4096 cells), the attribute plane right
// above it.
const uint16_t TEXT_PLANE_BYTES = pc98::TEXT_ATTRIBUTE_PLANE;

// MS-DOS keeps the segment in its work area.  Some MS-DOS work-alikes
// leave the word at 0; that, or any value that is no text VRAM, is taken
// as the normal display's segment, so that a colour never lands in the
// interrupt table or other low memory.
uint16_t vramSegment() {
    uint16_t seg = pc98::peekWord(pc98::DOS_WORK_SEGMENT, pc98::DOS_VRAM_SEGMENT);
    return seg == pc98::TEXT_VRAM_HIGH_RESOLUTION ? seg : uint16_t(pc98::TEXT_VRAM_NORMAL);
}

// The code word's offset of a cell, 32 bits wide so that a row far below
// the screen cannot wrap round to the top.
uint32_t cellOffset(uint16_t column, uint16_t row) {
    return (uint32_t(row) * SCREEN_WIDTH + column) * 2;
}

void beeperOn() { pc98::outByte(pc98::PORT_SYSTEM_C_CONTROL, pc98::BEEPER_ON); }
void beeperOff() { pc98::outByte(pc98::PORT_SYSTEM_C_CONTROL, pc98::BEEPER_OFF); }

void setDivisor(uint16_t divisor) {
    pc98::outByte(pc98::PORT_TIMER1_COUNT, uint8_t(divisor & 0xFF));
    pc98::outByte(pc98::PORT_TIMER1_COUNT, uint8_t(divisor >> 8));
}

void waitUnits(uint16_t units) {
    for (uint16_t i = 0; i < units; ++i) {
        pc98::Regs r;
        pc98::clearRegs(r);
        r.h.ah = pc98::CRT_START_DISPLAY;
        pc98::interrupt(pc98::INT_CRT_KEYBOARD, r);
    }
}
}  // namespace

// Cells past the end of the plane are left alone: a run of cells stops
// there rather than going on into the attribute plane or beyond the VRAM.
void paintAttributes(uint16_t column, uint16_t row, uint16_t attribute, uint16_t count) {
    uint16_t seg = vramSegment();
    uint32_t off = cellOffset(column, row);
    for (uint16_t i = 0; i < count && off < TEXT_PLANE_BYTES; ++i, off += 2)
        pc98::pokeWord(seg, uint16_t(off + pc98::TEXT_ATTRIBUTE_PLANE), uint16_t(attribute & 0xFF));
}

void drawFrameCells(uint16_t column, uint16_t row, uint16_t attribute, uint16_t count,
                    uint16_t lineChar) {
    uint16_t seg = vramSegment();
    uint32_t off = cellOffset(column, row);
    for (uint16_t i = 0; i < count && off < TEXT_PLANE_BYTES; ++i, off += 2) {
        uint16_t code = pc98::peekWord(seg, uint16_t(off));
        if (code == 0x002B || code == 0x002D || code == 0x007C) pc98::pokeWord(seg, uint16_t(off), lineChar);
    }
    paintAttributes(column, row, attribute, count);
}

uint16_t cursorRow() { return pc98::peekByte(pc98::DOS_WORK_SEGMENT, pc98::DOS_CURSOR_ROW); }

void setCursor(uint16_t column, uint16_t row) {
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.cl = pc98::DOSX_CONSOLE;
    r.h.ah = pc98::CONSOLE_SET_CURSOR;
    r.h.dl = uint8_t(column);
    r.h.dh = uint8_t(row);
    pc98::interrupt(pc98::INT_DOS_EXTENSION, r);
}

uint16_t readKey() {
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = pc98::KEY_READ;
    pc98::interrupt(pc98::INT_CRT_KEYBOARD, r);
    uint16_t key = r.h.al;
    if (key == 0) key = uint16_t(r.h.ah | 0x80);
    if (key >= 'a' && key <= 'z') key = uint16_t(key - 0x20);
    return uint16_t(key & 0xFF);
}

uint16_t readConsoleChar() {
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = pc98::DOS_CHAR_INPUT_NO_ECHO;
    pc98::interrupt(pc98::INT_DOS, r);
    return r.h.al;
}

void clearCurrentLine() { errorWrite(BLANK_LINE); }

void writeTitleBanner() {
    writeHandle(HANDLE_STDERR, TITLE_BANNER, uint16_t(sizeof TITLE_BANNER - 1));
}

void playChime() {
    static const uint16_t steps[3] = {0x0AB7, 0x0809, 0x066D};
    beeperOn();
    for (int i = 0; i < 3; ++i) {
        setDivisor(steps[i]);
        waitUnits(10);
    }
    setDivisor(FINAL_DIVISOR);
    beeperOff();
}

void playAlert() {
    static const uint16_t steps[6] = {0x02E7, 0x01BD, 0x022D, 0x05CE, 0x037A, 0x045A};
    beeperOn();
    for (int i = 0; i < 6; ++i) {
        setDivisor(steps[i]);
        waitUnits(4);
    }
    beeperOff();
    setDivisor(FINAL_DIVISOR);
    beeperOff();
}
