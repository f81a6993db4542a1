// runtime/: the C runtime pieces over MS-DOS that KUKAKU and SONAE share.
//
// Little-endian loads and stores for on-disk and in-memory fields: every
// multi-byte value in a sector image or a byte table is read and written
// through these, never by casting a record over the buffer.
#pragma once
#include <stdint.h>

inline uint16_t load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

inline uint32_t load32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void store16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
