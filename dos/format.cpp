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

struct Spec {
    unsigned flags;
    int width;
    int precision;  // -1: none given
};

// Digits, padding and sign of one integer conversion.
void putNumber(Sink& s, const Spec& spec, unsigned long value, bool negative, unsigned base,
               bool upper) {
    char digits[24];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    while (value != 0) {
        digits[n++] = set[value % base];
        value /= base;
    }
    int precision = spec.precision < 0 ? 1 : spec.precision;
    int zeros = precision > n ? precision - n : 0;
    char sign = negative ? '-' : (spec.flags & FLAG_PLUS) ? '+' : (spec.flags & FLAG_SPACE) ? ' ' : 0;
    int body = n + zeros + (sign ? 1 : 0);
    int pad = spec.width > body ? spec.width - body : 0;
    // '0' pads with zeros after the sign, unless '-' or a precision is given.
    if ((spec.flags & FLAG_ZERO) && !(spec.flags & FLAG_LEFT) && spec.precision < 0) {
        zeros += pad;
        pad = 0;
    }
    if (!(spec.flags & FLAG_LEFT)) putRepeated(s, ' ', pad);
    if (sign) put(s, sign);
    putRepeated(s, '0', zeros);
    while (n > 0) put(s, digits[--n]);
    if (spec.flags & FLAG_LEFT) putRepeated(s, ' ', pad);
}

void putText(Sink& s, const Spec& spec, const char* text) {
    if (text == 0) text = "(null)";
    int n = 0;
    while (text[n] != 0 && (spec.precision < 0 || n < spec.precision)) ++n;
    int pad = spec.width > n ? spec.width - n : 0;
    if (!(spec.flags & FLAG_LEFT)) putRepeated(s, ' ', pad);
    for (int i = 0; i < n; ++i) put(s, text[i]);
    if (spec.flags & FLAG_LEFT) putRepeated(s, ' ', pad);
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
        Spec spec = {0, 0, -1};
        for (;; ++p) {
            if (*p == '-') spec.flags |= FLAG_LEFT;
            else if (*p == '0') spec.flags |= FLAG_ZERO;
            else if (*p == ' ') spec.flags |= FLAG_SPACE;
            else if (*p == '+') spec.flags |= FLAG_PLUS;
            else break;
        }
        spec.width = readCount(p, args);
        if (spec.width < 0) {  // a negative '*' width means '-'
            spec.flags |= FLAG_LEFT;
            spec.width = -spec.width;
        }
        if (*p == '.') {
            ++p;
            spec.precision = readCount(p, args);
            if (spec.precision < 0) spec.precision = -1;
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
            putNumber(s, spec, magnitude, v < 0, 10, false);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long v = wide ? va_arg(args, unsigned long) : va_arg(args, unsigned);
            spec.flags &= ~unsigned(FLAG_PLUS | FLAG_SPACE);
            putNumber(s, spec, v, false, conversion == 'u' ? 10 : 16, conversion == 'X');
            break;
        }
        case 'c': {
            char c = char(va_arg(args, int));
            int pad = spec.width > 1 ? spec.width - 1 : 0;
            if (!(spec.flags & FLAG_LEFT)) putRepeated(s, ' ', pad);
            put(s, c);
            if (spec.flags & FLAG_LEFT) putRepeated(s, ' ', pad);
            break;
        }
        case 's':
            putText(s, spec, va_arg(args, const char*));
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
