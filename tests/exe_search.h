// KUKAKU.EXE as SONAE searches it: the signatures as the file format gives
// them (typed apart from the program's tables, so that a wrong table
// shows), the first-occurrence search, the part table of the MZ header,
// and small byte helpers.
#pragma once
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace exe_search {
using Bytes = std::vector<uint8_t>;

const Bytes IPL_NOP = {0xEB, 0x0A, 0x90, 0x90, 0x49, 0x50, 0x4C, 0x31};
const Bytes IPL_ZERO = {0xEB, 0x09, 0x00, 0x00, 0x49, 0x50, 0x4C, 0x31};
const Bytes MENU_HEAD = {0xE9, 0xD1, 0x02, 0x20, 0x20, 0x20, 0x20, 0x20};
const Bytes STYLE_TAG = {0x54, 0x58, 0x54, 0x43};
const Bytes FIRST_START = {0x8F, 0x89, 0x89, 0xF1, 0x8B, 0x4E, 0x93, 0xAE};

// SONAE's search: start offsets 0, 1, 2, ... below the window, the first
// whose bytes equal the pattern; -1 for none.
inline long findFirst(const Bytes& file, const Bytes& pattern, long window) {
    for (long i = 0; i < window && size_t(i) + pattern.size() <= file.size(); ++i)
        if (std::memcmp(file.data() + i, pattern.data(), pattern.size()) == 0) return i;
    return -1;
}

// n bytes from at; empty when they are not all there.
inline Bytes slice(const Bytes& b, size_t at, size_t n) {
    return at + n <= b.size() ? Bytes(b.begin() + long(at), b.begin() + long(at + n)) : Bytes();
}

inline void writeBytes(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

inline unsigned le16(const Bytes& b, size_t at) { return unsigned(b.at(at) | (b.at(at + 1) << 8)); }

// The part table at offset 28 of the MZ header ("KKPT" and three words):
// the file offsets of the DisplayStyle record, the first-start marker and
// the boot-code area; all zero when the file has no table.
struct Parts {
    size_t style = 0, marker = 0, code = 0;
};
inline Parts partTable(const Bytes& exe) {
    const size_t t = 28;
    Parts p;
    if (slice(exe, t, 4) != Bytes{'K', 'K', 'P', 'T'} || exe.size() < t + 10) return p;
    p.style = le16(exe, t + 4);
    p.marker = le16(exe, t + 6);
    p.code = le16(exe, t + 8);
    return p;
}

// The file with its part table naming the DisplayStyle record at `at`, the
// record copied there as far as the file holds it, so that only the place
// is wrong.
inline Bytes withStyleRecordAt(const Bytes& exe, size_t at) {
    Bytes b = exe;
    const size_t word = 28 + 4, record = partTable(exe).style;
    b.at(word) = uint8_t(at);
    b.at(word + 1) = uint8_t(at >> 8);
    for (size_t i = 0; i < 26 && at + i < b.size(); ++i) b[at + i] = exe.at(record + i);
    return b;
}

// The MS-DOS build's program of that name, in build/dos.
inline std::string dosProgram(const std::string& name) {
    std::string beside = KUKAKU_EXE_IMAGE;
    return beside.substr(0, beside.rfind('/')) + "/dos/" + name;
}
}  // namespace exe_search
