#include "charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace machine {

namespace {

const char* const DOT = "\xC2\xB7";  // U+00B7, for codes without a Unicode form

// One-byte PC-98 codes 80h-9Fh: block elements and frame lines.
const char* const ANK_80[32] = {
    "\u2581", "\u2582", "\u2583", "\u2584", "\u2585", "\u2586", "\u2587", "\u2588",
    "\u258F", "\u258E", "\u258D", "\u258C", "\u258B", "\u258A", "\u2589", "\u253C",
    "\u2534", "\u252C", "\u2524", "\u251C", "\u2594", "\u2500", "\u2502", "\u2595",
    "\u250C", "\u2510", "\u2514", "\u2518", "\u256D", "\u256E", "\u2570", "\u256F",
};
// One-byte PC-98 codes E0h-F0h: frame crossings, triangles and card suits.
const char* const ANK_E0[17] = {
    "\u2550", "\u255E", "\u256A", "\u2561", "\u25E2", "\u25E3", "\u25E5", "\u25E4",
    "\u2660", "\u2665", "\u2666", "\u2663", "\u25CF", "\u25CB", "\u2571", "\u2572",
    "\u2573",
};

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Runs one iconv conversion; returns false when some input was not
// convertible (that input is skipped).
bool convert(const char* to, const char* from, const std::string& in, std::string& out,
             size_t unit) {
    iconv_t cd = iconv_open(to, from);
    out.clear();
    if (cd == iconv_t(-1)) return false;
    bool clean = true;
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[256];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, size_t(dst - buf));
        if (r == size_t(-1) && errno != E2BIG) {
            clean = false;
            size_t skip = srcLeft < unit ? srcLeft : unit;
            // Skip one whole UTF-8 sequence, or one byte of other input.
            if (unit == 0) {
                skip = 1;
                while (skip < srcLeft && (uint8_t(src[skip]) & 0xC0) == 0x80) ++skip;
            }
            src += skip;
            srcLeft -= skip;
            if (std::strcmp(to, "UTF-8") == 0) out += '?';
        }
    }
    iconv_close(cd);
    return clean;
}

// NEC's one-column characters, JIS rows 9 to 11.  Row 9 repeats the ASCII
// set and row 10 the half-width katakana in one-cell form; the rest of
// those rows (kana with sound marks, frame pieces) has no one-column
// Unicode form and shows as a dot.
CellText oneColumnText(uint16_t jis) {
    uint8_t row = uint8_t(jis >> 8), col = uint8_t(jis);
    std::string s;
    if (row == 0x29 && col >= 0x21 && col <= 0x7E) {
        s += char(col);
    } else if (row == 0x2A && col >= 0x21 && col <= 0x5F) {
        appendUtf8(s, 0xFF61 + (col - 0x21));
    } else {
        s = DOT;
    }
    return {s, 1};
}

}  // namespace

bool isSjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

uint16_t sjisToJis(uint8_t lead, uint8_t trail) {
    if (!isSjisLead(lead) || trail < 0x40 || trail > 0xFC || trail == 0x7F) return 0;
    int adj = lead <= 0x9F ? lead - 0x81 : lead - 0xC1;  // E0h continues after 9Fh
    int row = adj * 2 + 0x21;
    int col;
    if (trail >= 0x9F) {
        ++row;
        col = trail - 0x9F + 0x21;
    } else {
        col = trail - 0x40 + 0x21;
        if (trail > 0x7F) --col;
    }
    if (row > 0x7E) return 0;
    return uint16_t((row << 8) | col);
}

uint16_t jisToSjis(uint16_t jis) {
    int row = jis >> 8, col = jis & 0xFF;
    int lead = ((row - 0x21) >> 1) + 0x81;
    if (lead > 0x9F) lead += 0x40;
    int trail;
    if (row & 1) {  // odd rows take the lower half of the trail range
        trail = col - 0x21 + 0x40;
        if (trail >= 0x7F) ++trail;
    } else {
        trail = col - 0x21 + 0x9F;
    }
    return uint16_t((lead << 8) | trail);
}

CellText cellToUtf8(uint16_t code) {
    uint8_t hi = uint8_t(code >> 8), lo = uint8_t(code);
    if (hi == 0) {
        if (lo >= 0x20 && lo <= 0x7E) return {std::string(1, char(lo)), 1};
        std::string s;
        if (lo >= 0xA1 && lo <= 0xDF) {
            appendUtf8(s, 0xFF61 + (lo - 0xA1));
            return {s, 1};
        }
        if (lo >= 0x80 && lo <= 0x9F) return {ANK_80[lo - 0x80], 1};
        if (lo >= 0xE0 && lo <= 0xF0) return {ANK_E0[lo - 0xE0], 1};
        if (lo < 0x20 || lo == 0xA0 || lo == 0x7F) return {" ", 1};
        return {DOT, 1};
    }
    if (isRightHalfCell(code)) return {"", 0};
    uint16_t jis = cellToJis(code);
    if (isOneColumnJis(jis)) return oneColumnText(jis);
    uint16_t sj = jisToSjis(jis);
    std::string in;
    in += char(sj >> 8);
    in += char(sj & 0xFF);
    std::string out;
    if (!convert("UTF-8", "CP932", in, out, 2) || out.empty()) return {"\u30FB", 2};
    return {out, 2};
}

bool utf8ToSjis(const std::string& utf8, std::string& sjis) {
    return convert("CP932", "UTF-8", utf8, sjis, 0);
}

std::string sjisToUtf8(const std::string& sjis) {
    std::string out;
    convert("UTF-8", "CP932", sjis, out, 1);
    return out;
}

}  // namespace machine
