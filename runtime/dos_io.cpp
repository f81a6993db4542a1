#include "runtime/dos_io.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "machine/pc98.h"

namespace {
enum { STDIN_BUFFER_BYTES = 128, FORMAT_BUFFER_BYTES = 512 };

char* stdinBuffer = 0;  // near memory: MS-DOS fills it
uint16_t stdinLength = 0;
uint16_t stdinNext = 0;
bool stdinEnded = false;

char formatBuffer[FORMAT_BUFFER_BYTES];

// A transfer of near bytes.
int32_t handleTransfer(uint8_t function, uint16_t handle, const void* p, uint16_t count) {
    pc98::FarPtr near = {pc98::dataSegment(), pc98::nearOffset(p, count)};
    return transferHandle(function, handle, near, count);
}

bool fillStdin() {
    if (stdinBuffer == 0) {
        stdinBuffer = static_cast<char*>(pc98::nearAlloc(STDIN_BUFFER_BYTES));
        if (stdinBuffer == 0) return false;
    }
    int32_t n = handleTransfer(pc98::DOS_READ_HANDLE, HANDLE_STDIN, stdinBuffer, STDIN_BUFFER_BYTES);
    if (n <= 0) return false;
    stdinLength = uint16_t(n);
    stdinNext = 0;
    return true;
}
}  // namespace

int32_t transferHandle(uint8_t function, uint16_t handle, pc98::FarPtr buffer, uint16_t count) {
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = function;
    r.x.bx = handle;
    r.x.cx = count;
    r.x.ds = buffer.seg;
    r.x.dx = buffer.off;
    pc98::interrupt(pc98::INT_DOS, r);
    return r.x.cflag ? -1 : int32_t(r.x.ax);
}

uint16_t writeHandle(uint16_t handle, const void* bytes, uint16_t count) {
    const char* p = static_cast<const char*>(bytes);
    uint16_t done = 0;
    while (done < count) {
        uint16_t chunk = uint16_t(count - done);
        if (chunk > pc98::NEAR_STAGE_BYTES) chunk = pc98::NEAR_STAGE_BYTES;
        int32_t n = handleTransfer(pc98::DOS_WRITE_HANDLE, handle, p + done, chunk);
        if (n < 0) break;
        done = uint16_t(done + n);
        if (n < chunk) break;
    }
    return done;
}

void errorWrite(const char* text) { writeHandle(HANDLE_STDERR, text, uint16_t(strlen(text))); }

void outputWrite(const char* text) { writeHandle(HANDLE_STDOUT, text, uint16_t(strlen(text))); }

void errorPrintf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(formatBuffer, sizeof formatBuffer, format, ap);
    va_end(ap);
    if (n < 0) return;
    if (n >= FORMAT_BUFFER_BYTES) n = FORMAT_BUFFER_BYTES - 1;
    writeHandle(HANDLE_STDERR, formatBuffer, uint16_t(n));
}

uint16_t formatText(char* buffer, uint16_t size, const char* format, ...) {
    if (size == 0) return 0;  // no room even for the terminator
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buffer, size, format, ap);
    va_end(ap);
    if (n < 0) return 0;
    if (n >= size) n = size - 1;
    return uint16_t(n);
}

int16_t inputGetc() {
    for (;;) {
        if (stdinEnded) return STREAM_EOF;
        if (stdinNext >= stdinLength && !fillStdin()) {
            stdinEnded = true;
            return STREAM_EOF;
        }
        uint8_t c = uint8_t(stdinBuffer[stdinNext++]);
        if (c == 0x1A) {  // Ctrl-Z ends a text-mode stream
            stdinEnded = true;
            return STREAM_EOF;
        }
        if (c == '\r') {
            // CR LF becomes LF; the LF may come with the next read.
            if (stdinNext >= stdinLength && !fillStdin()) return '\r';
            if (stdinBuffer[stdinNext] == '\n') continue;
        }
        return c;
    }
}

uint16_t inputGets(char* buffer, uint16_t size) {
    uint16_t n = 0;
    while (n + 1 < size) {
        int16_t c = inputGetc();
        if (c == STREAM_EOF) break;
        buffer[n++] = char(c);
        if (c == '\n') break;
    }
    if (size > 0) buffer[n] = 0;
    return n;
}

void exitProgram(uint8_t code) {
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = pc98::DOS_EXIT;
    r.h.al = code;
    for (;;) pc98::interrupt(pc98::INT_DOS, r);  // MS-DOS does not come back
}

void resetStandardStreams() {
    stdinBuffer = 0;
    stdinLength = 0;
    stdinNext = 0;
    stdinEnded = false;
}
