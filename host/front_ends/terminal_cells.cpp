/*
 * Lays a row of text VRAM out as pieces whose widths add up to the screen's columns. layoutRow
 * measures each visible character with displayWidth and swaps in a substitute when the width does
 * not fit its cells, and shownRowText joins those pieces into text. styleForAttribute separately
 * decodes an attribute byte.
 */
#include "host/front_ends/terminal_cells.h"

#include <cwchar>

#include "machine/charset.h"

namespace machine {

namespace {

// Terminal columns of a UTF-8 text, or -1 when some of it is not printable.
int displayWidth(const std::string& utf8) {
    std::mbstate_t state{};
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    int width = 0;
    while (p < end) {
        wchar_t wc;
        size_t n = std::mbrtowc(&wc, p, size_t(end - p), &state);
        // A bad or cut-off sequence comes back as size_t(-1) or size_t(-2), both more than the
        // bytes left; 0 means a NUL.
        if (n == 0 || n > size_t(end - p)) return -1;
        int w = ::wcwidth(wc);
        if (w < 0) return -1;
        width += w;
        p += n;
    }
    return width;
}

}  // namespace

CellStyle styleForAttribute(uint8_t a) {
    // ANSI weighs red 1, green 2 and blue 4, so 0xC0 (green and red) gives 3, yellow.
    bool green = a & 0x80, red = a & 0x40, blue = a & 0x20;
    return {(a & 0x01) != 0, (a & 0x02) != 0, (a & 0x04) != 0, (a & 0x08) != 0,
            (red ? ANSI_RED : 0) | (green ? ANSI_GREEN : 0) | (blue ? ANSI_BLUE : 0)};
}

std::vector<TerminalCell> layoutRow(const Console& console, int row) {
    std::vector<TerminalCell> cells;
    auto blank = [&](int c, uint8_t a) { cells.push_back({c, 1, " ", a}); };
    for (int c = 0; c < SCREEN_COLUMNS;) {
        uint16_t code = console.code(c, row);
        uint8_t attr = console.attributeAt(c, row);
        CellText text = cellToUtf8(code);
        if (!(attr & 0x01) || text.width == 0) {  // hidden, or a right half on its own
            blank(c++, attr);
            continue;
        }
        if (text.width == 1) {
            if (displayWidth(text.utf8) != 1) text.utf8 = "\u00B7";
            cells.push_back({c++, 1, text.utf8, attr});
            continue;
        }
        // The column test comes first, so the last column does not look past the row's end.
        if (c + 1 == SCREEN_COLUMNS || console.code(c + 1, row) != (code | 0x80)) {
            blank(c++, attr);  // a left half without its right half
            continue;
        }
        int w = displayWidth(text.utf8);
        if (w == 1) {
            cells.push_back({c, 1, text.utf8, attr});
            blank(c + 1, console.attributeAt(c + 1, row));
        } else {
            // Widths other than 1 and 2, including -1 for unprintable, get the substitute.
            cells.push_back({c, 2, w == 2 ? text.utf8 : "\u30FB", attr});
        }
        c += 2;
    }
    return cells;
}

std::string shownRowText(const Console& console, int row) {
    std::string s;
    for (const TerminalCell& cell : layoutRow(console, row)) s += cell.utf8;
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

}  // namespace machine
