#include "dos/format.h"

namespace {

// The output so far: bytes past the buffer are counted, not stored.
struct Sink {
    char* buffer;
    size_t size;
    size_t length;
};

void put(Sink& s, char c) {
    if (s.length + 1 < s.size) s.buffer[s.length] = c;
    ++s.length;
}

void putRepeated(Sink& s, char c, int count) {
    for (; count > 0; --count) put(s, c);
}

enum {
    FLAG_LEFT = 1,
    FLAG_ZERO = 2,
    FLAG_SPACE = 4,
    FLAG_PLUS = 8,
};

struct Conversion {
    unsigned flags;
    int width;
    int precision;  // -1: none given
};

// Digits, padding and sign of one integer conversion.
void putNumber(Sink& s, const Conversion& conv, unsigned long value, bool negative, unsigned base,
               bool upper) {
    char digits[24];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    while (value != 0) {
        digits[n++] = set[value % base];
        value /= base;
    }
    int precision = conv.precision < 0 ? 1 : conv.precision;
    int zeros = precision > n ? precision - n : 0;
    char sign = negative ? '-' : (conv.flags & FLAG_PLUS) ? '+' : (conv.flags & FLAG_SPACE) ? ' ' : 0;
    int body = n + zeros + (sign ? 1 : 0);
    int pad = conv.width > body ? conv.width - body : 0;
    // '0' pads with zeros after the sign, unless '-' or a precision is given.
    if ((conv.flags & FLAG_ZERO) && !(conv.flags & FLAG_LEFT) && conv.precision < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!(conv.flags & FLAG_LEFT)) putRepeated(s, ' ', pad);
    if (sign) put(s, sign);
    putRepeated(s, '0', zeros);
    while (n > 0) put(s, digits[--n]);
    if (conv.flags & FLAG_LEFT) putRepeated(s, ' ', pad);
}

void putText(Sink& s, const Conversion& conv, const char* text) {
    if (text == 0) text = "(null)";
    int n = 0;
    while (text[n] != 0 && (conv.precision < 0 || n < conv.precision)) ++n;
    int pad = conv.width > n ? conv.width - n : 0;
    if (!(conv.flags & FLAG_LEFT)) putRepeated(s, ' ', pad);
    for (int i = 0; i < n; ++i) put(s, text[i]);
    if (conv.flags & FLAG_LEFT) putRepeated(s, ' ', pad);
}

int readCount(const char*& p, va_list& ap) {
    if (*p == '*') {
        ++p;
        return va_arg(ap, int);
    }
    int v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    return v;
}

}  // namespace

int formatToBuffer(char* buffer, size_t size, const char* format, va_list ap) {
    Sink s = {buffer, size, 0};
    va_list args;
    va_copy(args, ap);
    for (const char* p = format; *p != 0;) {
        if (*p != '%') {
            put(s, *p++);
            continue;
        }
        const char* start = p++;
        Conversion conv = {0, 0, -1};
        for (;; ++p) {
            if (*p == '-') conv.flags |= FLAG_LEFT;
            else if (*p == '0') conv.flags |= FLAG_ZERO;
            else if (*p == ' ') conv.flags |= FLAG_SPACE;
            else if (*p == '+') conv.flags |= FLAG_PLUS;
            else break;
        }
        conv.width = readCount(p, args);
        if (conv.width < 0) {  // a negative '*' width means '-'
            conv.flags |= FLAG_LEFT;
            conv.width = -conv.width;
        }
        if (*p == '.') {
            ++p;
            conv.precision = readCount(p, args);
            if (conv.precision < 0) conv.precision = -1;
        }
        bool wide = false;
        while (*p == 'l' || *p == 'h' || *p == 'z') wide = wide || *p++ != 'h';
        char conversion = *p;
        if (conversion != 0) ++p;
        switch (conversion) {
        case 'd':
        case 'i': {
            long v = wide ? va_arg(args, long) : va_arg(args, int);
            unsigned long magnitude = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
            putNumber(s, conv, magnitude, v < 0, 10, false);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long v = wide ? va_arg(args, unsigned long) : va_arg(args, unsigned);
            conv.flags &= ~unsigned(FLAG_PLUS | FLAG_SPACE);
            putNumber(s, conv, v, false, conversion == 'u' ? 10 : 16, conversion == 'X');
            break;
        }
        case 'c': {
            char c = char(va_arg(args, int));
            int pad = conv.width > 1 ? conv.width - 1 : 0;
            if (!(conv.flags & FLAG_LEFT)) putRepeated(s, ' ', pad);
            put(s, c);
            if (conv.flags & FLAG_LEFT) putRepeated(s, ' ', pad);
            break;
        }
        case 's':
            putText(s, conv, va_arg(args, const char*));
            break;
        case '%':
            put(s, '%');
            break;
        default:  // not ours: the text as it stands
            while (start < p) put(s, *start++);
            break;
        }
    }
    va_end(args);
    if (size != 0) buffer[s.length < size ? s.length : size - 1] = 0;
    return int(s.length);
}
