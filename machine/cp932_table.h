// The CP932 tables behind machine/charset.cpp, written by tools/cp932-table
// from glibc's iconv so that both builds convert as iconv does on the host.
#pragma once
#include <cstdint>

namespace machine {

// Each lead byte's trail bytes, 40h-7Eh then 80h-FCh.
constexpr int CP932_TRAILS = 188;
constexpr int CP932_ROW_COUNT = 45;
constexpr int CP932_ENCODING_COUNT = 7526;

// Code point of each single byte; CP932_NONE where the byte is no
// character by itself (undefined, or a lead byte).
constexpr uint16_t CP932_NONE = 0xFFFF;
extern const uint16_t CP932_SINGLE[256];

// Row of CP932_ROWS for each lead byte; CP932_NO_ROW for a byte that leads
// no pair, CP932_USER_ROW for the user-defined area F040h-F9FCh, which runs
// in order from U+E000.
constexpr uint8_t CP932_NO_ROW = 0xFF;
constexpr uint8_t CP932_USER_ROW = 0xFE;
constexpr uint8_t CP932_USER_FIRST_LEAD = 0xF0;
constexpr uint32_t CP932_USER_FIRST = 0xE000;
constexpr uint32_t CP932_USER_LAST = CP932_USER_FIRST + 10 * CP932_TRAILS - 1;
extern const uint8_t CP932_LEAD_ROW[256];
// Code point of each pair, 0 where iconv decodes none.
extern const uint16_t CP932_ROWS[CP932_ROW_COUNT][CP932_TRAILS];

// The CP932 code iconv gives each BMP code point outside the user-defined
// area (a single byte as 00xxh), in order of code point.  Where several
// codes decode to one code point this is the one iconv encodes it as, and
// a few code points only encode (U+00A5 as 5Ch, U+301C as 8160h).
struct Cp932Encoding {
    uint16_t unicode;
    uint16_t code;
};
extern const Cp932Encoding CP932_ENCODINGS[CP932_ENCODING_COUNT];

}  // namespace machine
