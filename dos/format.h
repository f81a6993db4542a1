// The integer-only formatter behind the MS-DOS build's vsnprintf.  It
// knows the conversions d i u x X c s and %%, the flags '-' '0' ' ' '+',
// a width and a precision (digits or '*'), and the length modifiers 'h',
// 'l' (and 'z').  Like vsnprintf it returns the length of the whole text,
// stores at most size - 1 bytes and always ends them with a NUL when size
// is not 0.  An unknown conversion is copied as it stands.
#pragma once
#include <stdarg.h>
#include <stddef.h>

int formatToBuffer(char* buffer, size_t size, const char* format, va_list ap);
