// The machine's own CP932 tables held against glibc's iconv, which the
// terminal build called before: every byte and pair, every code point, and
// the string conversions the screen and the key scripts go through.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "machine/charset.h"

using namespace machine;

namespace {

// One iconv conversion descriptor, reset before each use.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != iconv_t(-1); }

    // Converts as much of in as fits in `room` bytes of output; consumed is
    // what it took of the input, and the result is false when iconv stopped
    // at input it could not convert (not for want of room).
    bool step(const std::string& in, size_t room, std::string& out, size_t& consumed) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        std::string buf(room, '\0');
        char* dst = &buf[0];
        size_t dstLeft = room;
        size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
        out.assign(buf.data(), room - dstLeft);
        consumed = in.size() - srcLeft;
        return r != size_t(-1) || errno == E2BIG;
    }

    // The conversion loop of the iconv-based converter: an unconvertible
    // byte is skipped (as '?' when converting to UTF-8), in UTF-8 input
    // together with the continuation bytes after it.
    bool convert(const std::string& in, std::string& out, bool toUtf8) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.clear();
        bool clean = true;
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buf[256];
        while (srcLeft > 0) {
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, size_t(dst - buf));
            if (r == size_t(-1) && errno != E2BIG) {
                clean = false;
                size_t skip = 1;
                if (!toUtf8)
                    while (skip < srcLeft && (uint8_t(src[skip]) & 0xC0) == 0x80) ++skip;
                src += skip;
                srcLeft -= skip;
                if (toUtf8) out += '?';
            }
        }
        return clean;
    }

private:
    iconv_t cd_;
};

std::string utf32(uint32_t cp) {
    return {char(cp), char(cp >> 8), char(cp >> 16), char(cp >> 24)};
}

std::string hex(const std::string& bytes) {
    std::string s;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        s += b;
    }
    return s;
}

// Gathers the first mismatches of a sweep, so that one fault does not
// print thousands of failures.
struct Mismatches {
    int count = 0;
    std::string first;
    void add(const std::string& what) {
        if (++count <= 20) first += what + "\n";
    }
};

}  // namespace

TEST(Cp932IconvTest, DecodesEveryByteAndEveryPairAsIconv) {
    Iconv glibc("UTF-32LE", "CP932");
    ASSERT_TRUE(glibc.ok());
    Mismatches bad;
    int pairs = 0;
    for (int first = 0; first < 256; ++first) {
        for (int second = -1; second < 256; ++second) {
            std::string in(1, char(first));
            if (second >= 0) in += char(second);
            // iconv's first character only: room for one code point.  It
            // may stop at the second with an error, having converted the first.
            std::string out;
            size_t consumed = 0;
            glibc.step(in, 4, out, consumed);
            bool ok = consumed > 0;
            uint32_t expected = ok && out.size() == 4 ? uint8_t(out[0]) | uint8_t(out[1]) << 8 |
                                                            uint8_t(out[2]) << 16 | uint32_t(uint8_t(out[3])) << 24
                                                      : 0;
            uint32_t cp = 0;
            size_t length = cp932Decode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), cp);
            if (length != (ok ? consumed : 0) || (ok && cp != expected))
                bad.add(hex(in) + ": iconv " + (ok ? std::to_string(consumed) + " U+" + hex(out) : "fails") +
                        ", ours " + std::to_string(length) + " " + std::to_string(cp));
            if (length == 2) ++pairs;
        }
    }
    EXPECT_EQ(bad.count, 0) << bad.first;
    EXPECT_EQ(pairs, 7724 + 1880);  // JIS, NEC and IBM pairs, the user-defined area
}

TEST(Cp932IconvTest, EncodesEveryCodePointAsIconv) {
    Iconv glibc("CP932", "UTF-32LE");
    ASSERT_TRUE(glibc.ok());
    Mismatches bad;
    for (uint32_t cp = 0; cp <= 0x110000; ++cp) {
        std::string out;
        size_t consumed = 0;
        bool ok = glibc.step(utf32(cp), 8, out, consumed) && consumed == 4;
        uint8_t bytes[2];
        int n = cp932Encode(cp, bytes);
        std::string ours = n < 0 ? "" : std::string(reinterpret_cast<char*>(bytes), size_t(n));
        if ((n >= 0) != ok || ours != out)
            bad.add("U+" + hex(utf32(cp)) + ": iconv " + (ok ? hex(out) : "fails") + ", ours " +
                    (n < 0 ? "fails" : hex(ours)));
    }
    uint8_t bytes[2];
    EXPECT_EQ(cp932Encode(0xFFFFFFFF, bytes), -1);
    EXPECT_EQ(bad.count, 0) << bad.first;
}

// The conversions the screen dumps, the terminal and the key scripts call
// give what the iconv loop gave, byte for byte.
TEST(Cp932IconvTest, StringConversionsMatchTheIconvLoop) {
    Iconv toUtf8("UTF-8", "CP932"), toSjis("CP932", "UTF-8");
    ASSERT_TRUE(toUtf8.ok() && toSjis.ok());
    Mismatches bad;
    std::string expected, ours;
    auto checkDecode = [&](const std::string& sjis) {
        toUtf8.convert(sjis, expected, true);
        if (sjisToUtf8(sjis) != expected) bad.add("decode " + hex(sjis));
    };
    auto checkEncode = [&](const std::string& utf8) {
        bool clean = toSjis.convert(utf8, expected, false);
        if (utf8ToSjis(utf8, ours) != clean || ours != expected)
            bad.add("encode " + hex(utf8) + ": iconv " + hex(expected) + ", ours " + hex(ours));
    };
    // Every pair after a character, and a lead byte at the end.
    for (int first = 0; first < 256; ++first)
        for (int second = 0; second < 256; ++second) checkDecode({'A', char(first), char(second), '\x81'});
    // Every code point in UTF-8 between two characters.
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string s = "a";
        appendUtf8(s, cp);
        checkEncode(s + "\xE3\x81\x82");
    }
    // Broken UTF-8: overlong forms, surrogates, beyond U+10FFFF, cut short,
    // stray continuation bytes.
    for (const char* s : {"\xC0\x80", "\xC1\xBF" "A", "\xE0\x80\xAF", "\xED\xA0\x80", "\xED\xBF\xBF" "A",
                          "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80",
                          "\xFE\xFF", "\x80\xBF" "A", "\xC2", "\xE3\x81", "\xE3\x81" "A", "\xF0\x9F\x98",
                          "\xE3\x81\x82\x80\x80" "B", "\xF0\x9F\x98\x80\x80" "B", "\xF3\xA0\x81\x81\x80" "C"})
        checkEncode(s);
    // Every two-byte cell of text VRAM outside the one-column rows.
    for (uint16_t jis = 0x2121; jis <= 0x7E7E; ++jis) {
        if ((jis & 0xFF) < 0x21 || (jis & 0xFF) > 0x7E || isOneColumnJis(jis)) continue;
        uint16_t sj = jisToSjis(jis);
        bool clean = toUtf8.convert({char(sj >> 8), char(sj)}, expected, true);
        if (!clean || expected.empty()) expected = "\xE3\x83\xBB";
        if (cellToUtf8(jisToCell(jis)).utf8 != expected) bad.add("cell " + hex({char(jis >> 8), char(jis)}));
    }
    EXPECT_EQ(bad.count, 0) << bad.first;
}

// Codes the tables must hold without iconv to ask: NEC row 13 with its
// duplicates of row 2, the wave dash as a full-width tilde, the one-way
// mappings.
TEST(Cp932IconvTest, KnownCodes) {
    struct Case {
        const char* sjis;
        uint32_t decoded;  // 0: not decoded
        uint32_t encoded;  // the code point that encodes to sjis, 0: none
    } cases[] = {
        {"\x87\x40", 0x2460, 0x2460},  // circled digit one
        {"\x87\x90", 0x2252, 0},       // row 13's approximately-equal; encoded as 81E0h
        {"\x81\xE0", 0x2252, 0x2252},
        {"\x81\x60", 0xFF5E, 0x301C},  // full-width tilde; the wave dash encodes to it too
        {"\xED\x40", 0x7E8A, 0},       // NEC's selection of IBM's kanji; encoded as FA5Ch
        {"\xFA\x5C", 0x7E8A, 0x7E8A},
        {"\xF0\x40", 0xE000, 0xE000},  // user-defined area
        {"\xF9\xFC", 0xE757, 0xE757},
        {"\x5C", 0x5C, 0xA5},          // the yen sign encodes as the backslash's byte
        {"\x85\x40", 0, 0},            // NEC's one-column rows are no CP932
        {"\x80", 0, 0},
        {"\xA0", 0, 0},
        {"\xFD", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.sjis));
        std::string sjis = c.sjis;
        uint32_t cp = 0;
        size_t length = cp932Decode(reinterpret_cast<const uint8_t*>(sjis.data()), sjis.size(), cp);
        EXPECT_EQ(length, c.decoded ? sjis.size() : 0);
        if (c.decoded) {
            EXPECT_EQ(cp, c.decoded);
        }
        if (c.encoded) {
            uint8_t bytes[2];
            int n = cp932Encode(c.encoded, bytes);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size_t(n < 0 ? 0 : n)), sjis);
        }
    }
}
