// The formatted output of the MS-DOS build's small C runtime: an
// integer-only vsnprintf for the conversions the programs print
// (d i u x X s c %, flags '-' '0' ' ' '+', width, precision, 'l' and 'h').
#pragma once
#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int vsnprintf(char* buffer, size_t size, const char* format, va_list ap);
int snprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif
