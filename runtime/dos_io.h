// The program's standard streams over MS-DOS handles: standard error and
// standard output unbuffered (every write reaches the console at once),
// standard input buffered a line at a time as the C runtime does, with
// CR LF turned into LF.
#pragma once
#include <stdint.h>

#include "machine/pc98.h"

enum { HANDLE_STDIN = 0, HANDLE_STDOUT = 1, HANDLE_STDERR = 2 };

// One MS-DOS handle transfer (function DOS_READ_HANDLE or DOS_WRITE_HANDLE)
// of count bytes at buffer; the bytes moved, or -1 when MS-DOS refused.
int32_t transferHandle(uint8_t function, uint16_t handle, pc98::FarPtr buffer, uint16_t count);
enum { STREAM_EOF = -1 };

// INT 21h AH=40h; returns the bytes written.
uint16_t writeHandle(uint16_t handle, const void* bytes, uint16_t count);

// Standard error.
void errorWrite(const char* text);
void errorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Standard output.
void outputWrite(const char* text);

// Standard input: one byte, or STREAM_EOF.
int16_t inputGetc();
// Up to size - 1 bytes, stopping after a line feed; always NUL-terminated
// (fgets).  Returns the number of bytes stored.
uint16_t inputGets(char* buffer, uint16_t size);

// Formats into a caller's buffer (snprintf); returns the text's length.
uint16_t formatText(char* buffer, uint16_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Start-up state of the streams (the C runtime's initialisation).
void resetStandardStreams();

// MS-DOS exit with a code (INT 21h AH=4Ch); does not return.
void exitProgram(uint8_t code) __attribute__((noreturn));
