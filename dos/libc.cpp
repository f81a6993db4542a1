// The small C runtime of the MS-DOS build: the memory and string functions,
// the formatter's vsnprintf, and the 64-bit division helpers the compiler
// calls.  Only what the programs link against is here.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "dos/divide64.h"
#include "dos/format.h"

extern "C" {

// ES equals DS throughout the program (the start-up code sets them so), and
// the direction flag is clear.
void* memcpy(void* dst, const void* src, size_t n) {
    void* d = dst;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    if (dst <= src || static_cast<const char*>(src) + n <= dst) return memcpy(dst, src, n);
    char* d = static_cast<char*>(dst) + n - 1;
    const char* s = static_cast<const char*>(src) + n - 1;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dst;
}

void* memset(void* dst, int value, size_t n) {
    void* d = dst;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    for (; n != 0; --n, ++p, ++q)
        if (*p != *q) return *p < *q ? -1 : 1;
    return 0;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

int strncmp(const char* a, const char* b, size_t n) {
    for (; n != 0; --n, ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) break;
    }
    return 0;
}

int strcmp(const char* a, const char* b) { return strncmp(a, b, SIZE_MAX); }

char* strcpy(char* dst, const char* src) {
    char* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

char* strchr(const char* s, int c) {
    for (;; ++s) {
        if (*s == char(c)) return const_cast<char*>(s);
        if (*s == 0) return 0;
    }
}

char* strtok(char* s, const char* separators) {
    static char* next = 0;
    if (s == 0) s = next;
    if (s == 0) return 0;
    while (*s != 0 && strchr(separators, *s) != 0) ++s;
    if (*s == 0) {
        next = 0;
        return 0;
    }
    char* token = s;
    while (*s != 0 && strchr(separators, *s) == 0) ++s;
    if (*s != 0) *s++ = 0;
    next = s;
    return token;
}

int vsnprintf(char* buffer, size_t size, const char* format, va_list ap) {
    return formatToBuffer(buffer, size, format, ap);
}

int snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = formatToBuffer(buffer, size, format, ap);
    va_end(ap);
    return n;
}

// The compiler's 64-bit division helpers.
uint64_t __udivdi3(uint64_t n, uint64_t d) { return divideUnsigned64(n, d, 0); }

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r;
    divideUnsigned64(n, d, &r);
    return r;
}

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* remainder) {
    return divideUnsigned64(n, d, remainder);
}

int64_t __divdi3(int64_t n, int64_t d) {
    uint64_t q = divideUnsigned64(n < 0 ? 0 - uint64_t(n) : uint64_t(n),
                                  d < 0 ? 0 - uint64_t(d) : uint64_t(d), 0);
    return (n < 0) != (d < 0) ? int64_t(0 - q) : int64_t(q);
}

int64_t __moddi3(int64_t n, int64_t d) {
    uint64_t r;
    divideUnsigned64(n < 0 ? 0 - uint64_t(n) : uint64_t(n), d < 0 ? 0 - uint64_t(d) : uint64_t(d),
                     &r);
    return n < 0 ? int64_t(0 - r) : int64_t(r);
}

}  // extern "C"
