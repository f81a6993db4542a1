#include "sonae/setup_console.h"

#include "machine/pc98.h"

namespace {
enum { TEXT_BUFFER_BYTES = 256 };
enum : uint8_t {
    CONSOLE_PUT_CHAR = 0x00,
    DOS_PUT_CHAR = 0x02,
    DOS_PRINT_STRING = 0x09,
    DOS_FLUSH_AND_INPUT = 0x0C,
};

char* textBuffer = 0;  // near memory: MS-DOS reads the string from DS:DX

void printPiece(const char* text, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) textBuffer[i] = text[i];
    textBuffer[count] = '$';
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = DOS_PRINT_STRING;
    r.x.ds = pc98::dataSegment();
    r.x.dx = pc98::nearOffset(textBuffer, uint16_t(count + 1));
    pc98::interrupt(pc98::INT_DOS, r);
}

// A '$' of the text itself would end the string early: it goes out alone.
void printDollar() {
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = DOS_PUT_CHAR;
    r.h.dl = '$';
    pc98::interrupt(pc98::INT_DOS, r);
}
}  // namespace

bool startSetupConsole() {
    textBuffer = static_cast<char*>(pc98::nearAlloc(TEXT_BUFFER_BYTES));
    return textBuffer != 0;
}

void printText(const char* text) {
    if (textBuffer == 0) {
        printConsole(text);  // no near memory: the same text, by characters
        return;
    }
    // A long text goes out in pieces that each fit the buffer.
    while (*text != 0) {
        uint16_t n = 0;
        while (text[n] != 0 && text[n] != '$' && n < TEXT_BUFFER_BYTES - 1) ++n;
        if (n > 0) printPiece(text, n);
        text += n;
        if (*text == '$') {
            printDollar();
            ++text;
        }
    }
}

void printConsole(const char* text) {
    for (const char* p = text; *p != 0; ++p) {
        pc98::Regs r;
        pc98::clearRegs(r);
        r.h.cl = pc98::DOSX_CONSOLE;
        r.h.ah = CONSOLE_PUT_CHAR;
        r.h.dl = uint8_t(*p);
        pc98::interrupt(pc98::INT_DOS_EXTENSION, r);
    }
}

uint8_t readKeyNoEcho() {
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = DOS_FLUSH_AND_INPUT;
    r.h.al = 0x07;
    pc98::interrupt(pc98::INT_DOS, r);
    return r.h.al;
}
