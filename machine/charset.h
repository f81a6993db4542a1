// machine/: the emulated PC-98 with MS-DOS that the programs run on; it
// includes nothing outside itself.
//
// PC-98 character codes: Shift-JIS bytes, JIS codes and text VRAM cell
// words, and their Unicode forms for the host's terminal and dumps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace machine {

bool isSjisLead(uint8_t b);

// The length of the well-formed UTF-8 sequence at s[i], 0 when there is
// none: a lead byte C2-F4, continuation bytes in the ranges its lead
// allows, so that no sequence is overlong, a surrogate or beyond U+10FFFF.
size_t utf8SequenceAt(const std::string& s, size_t i);

// Appends the UTF-8 form of a Unicode code point.
void appendUtf8(std::string& out, uint32_t codePoint);

// JIS code (row byte << 8 | column byte, 2121h-7E7Eh) of a Shift-JIS pair,
// or 0 when the pair is not valid.
uint16_t sjisToJis(uint8_t lead, uint8_t trail);
// Shift-JIS pair (lead << 8 | trail) of a JIS code.
uint16_t jisToSjis(uint16_t jis);

// VRAM code word of the left cell of a double-byte character; the right
// cell holds the same word with bit 7 set.
inline uint16_t jisToCell(uint16_t jis) {
    return uint16_t(((jis & 0xFF) << 8) | (((jis >> 8) - 0x20) & 0x7F));
}
inline uint16_t cellToJis(uint16_t cell) {
    return uint16_t((((cell & 0x7F) + 0x20) << 8) | (cell >> 8));
}
inline bool isRightHalfCell(uint16_t cell) { return (cell >> 8) != 0 && (cell & 0x80) != 0; }
// JIS rows 9-11 (Shift-JIS lead bytes 85h and 86h) are NEC's one-column
// characters: they take a single cell.
inline bool isOneColumnJis(uint16_t jis) { return (jis >> 8) >= 0x29 && (jis >> 8) <= 0x2B; }

// Unicode text of one VRAM cell as UTF-8 and its width in terminal columns
// (0 for the right half of a double-byte character).  Codes without a
// Unicode form show as a middle dot.
struct CellText {
    std::string utf8;
    int width;
};
CellText cellToUtf8(uint16_t code);

// One CP932 character, converted as glibc's iconv converts it (the terminal
// build once called it): the length (1 or 2) of the character at s[0..n)
// with its code point, or 0 when none starts there (an undefined byte or
// pair, or a lead byte at the end).
size_t cp932Decode(const uint8_t* s, size_t n, uint32_t& codePoint);
// The CP932 bytes of a code point in out[0..result), or -1 when it has
// none.  The tag characters U+E0000-U+E007F convert to no bytes at all.
int cp932Encode(uint32_t codePoint, uint8_t out[2]);

// Converts UTF-8 text to Shift-JIS bytes; characters without a Shift-JIS
// form are dropped.  Returns false when anything was dropped.
bool utf8ToSjis(const std::string& utf8, std::string& sjis);
// Converts Shift-JIS bytes to UTF-8 (undecodable bytes become '?').
std::string sjisToUtf8(const std::string& sjis);

}  // namespace machine
