#include "charset.h"

#include "cp932_table.h"

#include <algorithm>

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

// Decodes CP932 bytes to UTF-8, an undecodable byte as '?'; returns false
// when there was one.
bool decodeSjis(const std::string& sjis, std::string& utf8) {
    utf8.clear();
    bool clean = true;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(sjis.data());
    for (size_t i = 0; i < sjis.size();) {
        uint32_t cp = 0;
        size_t length = cp932Decode(s + i, sjis.size() - i, cp);
        if (length == 0) {
            clean = false;
            utf8 += '?';
            ++i;
        } else {
            appendUtf8(utf8, cp);
            i += length;
        }
    }
    return clean;
}

// The code point of the well-formed UTF-8 sequence of `length` bytes at s[i].
uint32_t utf8CodePoint(const std::string& s, size_t i, size_t length) {
    static const uint8_t LEAD_BITS[] = {0, 0, 0x1F, 0x0F, 0x07};
    uint32_t cp = uint8_t(s[i]) & LEAD_BITS[length];
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
    return cp;
}

// NEC's one-column characters, JIS rows 9 to 11 (Shift-JIS 8540h-869Eh).
// Row 9 repeats the Roman set of JIS X 0201 and row 10 begins with its
// katakana; then come ヰ ヱ ヮ ヵ ヶ and the kana with sound marks, and row 11
// holds a space, quotation marks, frame pieces and brackets.  Each shows in
// one terminal column: where Unicode has no one-column form (the small and
// the voiced kana, the brackets) the nearest one-column character stands
// in, for a voiced kana its plain kana, so that headings keep their width.
uint32_t oneColumnCodePoint(uint16_t jis) {
    uint8_t row = uint8_t(jis >> 8), col = uint8_t(jis);
    if (col < 0x21 || col > 0x7E) return 0;
    switch (row) {
    case 0x29:
        if (col == 0x5C) return 0x00A5;  // yen sign
        if (col == 0x7E) return 0x203E;  // overline
        return col;
    case 0x2A: {
        if (col <= 0x5F) return 0xFF61 + (col - 0x21);
        static const uint16_t SMALL_AND_OLD[] = {0xFF72, 0xFF74, 0xFF9C, 0xFF76, 0xFF79};
        if (col <= 0x64) return SMALL_AND_OLD[col - 0x60];  // ヰ ヱ ヮ ヵ ヶ
        if (col == 0x65) return 0xFF73;                     // ヴ
        if (col <= 0x74) return 0xFF76 + (col - 0x66);      // ガ to ド
        return 0xFF8A + (col - 0x75) / 2;                   // バ パ to ボ ポ
    }
    case 0x2B: {
        if (col >= 0x24 && col <= 0x6F) return 0x2500 + (col - 0x24);  // frame pieces
        static const uint16_t MARKS[] = {
            0x0020, 0x201D, 0x201E,                          // 21h-23h
            0x2019, 0x00A8, 0x2018, 0x201C,                  // 70h-73h
            '[', ']', '<', '>', 0x00AB, 0x00BB, 0xFF62, 0xFF63, '[', ']',  // 74h-7Dh
            0x2012,                                          // 7Eh
        };
        return MARKS[col <= 0x23 ? col - 0x21 : col - 0x70 + 3];
    }
    default:
        return 0;
    }
}

CellText oneColumnText(uint16_t jis) {
    uint32_t cp = oneColumnCodePoint(jis);
    if (cp == 0) return {DOT, 1};
    std::string s;
    appendUtf8(s, cp);
    return {s, 1};
}

}  // namespace

size_t utf8SequenceAt(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    }
    if (length == 0 || i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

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
    if (!decodeSjis(in, out) || out.empty()) return {"\u30FB", 2};
    return {out, 2};
}

size_t cp932Decode(const uint8_t* s, size_t n, uint32_t& codePoint) {
    if (n == 0) return 0;
    uint8_t row = CP932_LEAD_ROW[s[0]];
    if (row == CP932_NO_ROW) {
        if (CP932_SINGLE[s[0]] == CP932_NONE) return 0;
        codePoint = CP932_SINGLE[s[0]];
        return 1;
    }
    if (n < 2 || s[1] < 0x40 || s[1] > 0xFC || s[1] == 0x7F) return 0;
    int trail = s[1] - 0x40 - (s[1] > 0x7F ? 1 : 0);
    if (row == CP932_USER_ROW) {
        codePoint = CP932_USER_FIRST + uint32_t(s[0] - CP932_USER_FIRST_LEAD) * CP932_TRAILS + trail;
        return 2;
    }
    if (CP932_ROWS[row][trail] == 0) return 0;
    codePoint = CP932_ROWS[row][trail];
    return 2;
}

int cp932Encode(uint32_t codePoint, uint8_t out[2]) {
    if (codePoint >= 0xE0000 && codePoint <= 0xE007F) return 0;  // tag characters
    if (codePoint >= CP932_USER_FIRST && codePoint <= CP932_USER_LAST) {
        uint32_t k = codePoint - CP932_USER_FIRST;
        uint32_t trail = 0x40 + k % CP932_TRAILS;
        out[0] = uint8_t(CP932_USER_FIRST_LEAD + k / CP932_TRAILS);
        out[1] = uint8_t(trail >= 0x7F ? trail + 1 : trail);
        return 2;
    }
    if (codePoint > 0xFFFF) return -1;
    const Cp932Encoding* end = CP932_ENCODINGS + CP932_ENCODING_COUNT;
    const Cp932Encoding* e = std::lower_bound(
        CP932_ENCODINGS, end, codePoint,
        [](const Cp932Encoding& a, uint32_t cp) { return a.unicode < cp; });
    if (e == end || e->unicode != codePoint) return -1;
    if (e->code <= 0xFF) {
        out[0] = uint8_t(e->code);
        return 1;
    }
    out[0] = uint8_t(e->code >> 8);
    out[1] = uint8_t(e->code);
    return 2;
}

bool utf8ToSjis(const std::string& utf8, std::string& sjis) {
    sjis.clear();
    bool clean = true;
    for (size_t i = 0; i < utf8.size();) {
        uint8_t c = uint8_t(utf8[i]);
        size_t length = c < 0x80 ? 1 : utf8SequenceAt(utf8, i);
        uint8_t bytes[2];
        int n = length == 0 ? -1 : cp932Encode(c < 0x80 ? c : utf8CodePoint(utf8, i, length), bytes);
        if (n >= 0) {
            sjis.append(reinterpret_cast<const char*>(bytes), size_t(n));
            i += length;
            continue;
        }
        // Drop the character, or the one byte of a broken sequence: the
        // continuation bytes after it are each dropped in turn.
        clean = false;
        ++i;
    }
    return clean;
}

std::string sjisToUtf8(const std::string& sjis) {
    std::string out;
    decodeSjis(sjis, out);
    return out;
}

}  // namespace machine
