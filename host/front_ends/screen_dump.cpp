/*
 * Turns a console into text, its rows as UTF-8 and then, after a "--" line, their attributes in
 * hex, and writes that to a file.
 */
#include "host/front_ends/screen_dump.h"

#include <cstdio>

#include "machine/charset.h"

namespace machine {

std::string rowText(const Console& console, int row) {
    std::string s;
    for (int c = 0; c < SCREEN_COLUMNS; ++c) s += cellToUtf8(console.code(c, row)).utf8;
    // A row of nothing but spaces becomes empty, yet keeps its line in the dump.
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string screenDump(const Console& console) {
    std::string out;
    for (int r = 0; r < SCREEN_ROWS; ++r) out += rowText(console, r) + "\n";
    out += "--\n";
    char hex[3];
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            std::snprintf(hex, sizeof hex, "%02X", console.attributeAt(c, r));
            out += hex;
        }
        out += "\n";
    }
    return out;
}

bool writeScreenDump(const Console& console, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string d = screenDump(console);
    bool ok = std::fwrite(d.data(), 1, d.size(), f) == d.size();
    // The file is closed even after a short write; buffered bytes may fail only here, so both
    // results count.
    return std::fclose(f) == 0 && ok;
}

}  // namespace machine
