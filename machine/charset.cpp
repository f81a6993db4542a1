#include "charset.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <cstdlib>
#else
#include <iconv.h>
#endif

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

#ifdef __EMSCRIPTEN__
// The web build: emscripten's iconv has no CP932, so the browser's (or
// node's) Shift_JIS decoder, which is CP932, converts; the other way goes
// through the table of every code it decodes (the first code of each
// character, NEC's selection of IBM extensions, EDxx-EExx, passed over for
// IBM's own, as Windows encodes).  Input that does not convert is skipped as
// iconv's path does: a '?' for it towards UTF-8.
// clang-format off
EM_JS(char*, webConvert, (int toUtf8, const char* source, int inBytes, int unit, int* outBytes, int* clean), {
    var decoder = Module.kukakuSjisDecoder || (Module.kukakuSjisDecoder = new TextDecoder("shift_jis"));
    var bytes = HEAPU8.slice(source, source + inBytes), out = [], ok = 1;
    if (toUtf8) {
        var text = "";
        for (var i = 0; i < bytes.length;) {
            var b = bytes[i], n = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
            var ch = i + n <= bytes.length ? decoder.decode(bytes.subarray(i, i + n)) : "\uFFFD";
            if (ch.length === 0 || ch.indexOf("\uFFFD") >= 0) {
                ok = 0;
                text += "?";
                i += Math.min(unit, bytes.length - i);
            } else {
                text += ch;
                i += n;
            }
        }
        out = new TextEncoder().encode(text);
    } else {
        var table = Module.kukakuSjisTable;
        if (!table) {
            table = Module.kukakuSjisTable = new Map();
            for (var c = 0; c < 0x80; c++) table.set(String.fromCharCode(c), [c]);
            for (c = 0xA1; c <= 0xDF; c++) table.set(decoder.decode(new Uint8Array([c])), [c]);
            for (var lead = 0x81; lead <= 0xFC; lead++) {
                if ((lead > 0x9F && lead < 0xE0) || lead === 0xED || lead === 0xEE) continue;
                for (var trail = 0x40; trail <= 0xFC; trail++) {
                    var s = decoder.decode(new Uint8Array([lead, trail]));
                    if (trail !== 0x7F && s.length === 1 && s !== "\uFFFD" && !table.has(s)) table.set(s, [lead, trail]);
                }
            }
        }
        var decoded = new TextDecoder("utf-8").decode(bytes);
        for (var ch2 of decoded) {
            var code = table.get(ch2);
            if (code && ch2 !== "\uFFFD") out.push.apply(out, code); else ok = 0;
        }
        out = new Uint8Array(out);
    }
    var p = _malloc(out.length + 1);
    HEAPU8.set(out, p);
    HEAP32[outBytes >> 2] = out.length;
    HEAP32[clean >> 2] = ok;
    return p;
});
// clang-format on

bool convert(const char* to, const char*, const std::string& in, std::string& out, size_t unit) {
    int bytes = 0, clean = 0;
    char* p = webConvert(std::strcmp(to, "UTF-8") == 0, in.data(), int(in.size()), int(unit ? unit : 1), &bytes, &clean);
    out.assign(p, size_t(bytes));
    std::free(p);
    return clean != 0;
}
#else
// The converter between Shift-JIS (CP932) and UTF-8 in the direction asked
// for, opened once: opening one costs more than any text the machine
// converts.  Each use starts from its initial state.
iconv_t converter(const char* to, const char* from) {
    static const iconv_t toUtf8 = iconv_open("UTF-8", "CP932");
    static const iconv_t toSjis = iconv_open("CP932", "UTF-8");
    iconv_t cd = std::strcmp(to, "UTF-8") == 0 && std::strcmp(from, "CP932") == 0 ? toUtf8
                 : std::strcmp(to, "CP932") == 0 && std::strcmp(from, "UTF-8") == 0 ? toSjis
                                                                                    : iconv_t(-1);
    if (cd != iconv_t(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
}

// Runs one iconv conversion; returns false when some input was not
// convertible (that input is skipped).
bool convert(const char* to, const char* from, const std::string& in, std::string& out,
             size_t unit) {
    iconv_t cd = converter(to, from);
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
    return clean;
}
#endif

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
