// What the terminal shows for the text VRAM: the look of an attribute byte
// and the terminal cells that one screen row becomes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/console.h"

namespace machine {

// ANSI colour numbers, the order curses uses too.
enum AnsiColour {
    ANSI_BLACK, ANSI_RED, ANSI_GREEN, ANSI_YELLOW, ANSI_BLUE, ANSI_MAGENTA, ANSI_CYAN, ANSI_WHITE
};

struct CellStyle {
    bool shown;  // bit 0; a hidden cell shows as a blank
    bool blink, reverse, underline;
    int colour;  // AnsiColour, from bits 7-5 (green, red, blue)
};
CellStyle styleForAttribute(uint8_t attribute);

// One piece of a row on the terminal: text that takes width columns (1 or
// 2) from column on, with the attribute of the VRAM cell it comes from.
struct TerminalCell {
    int column;
    int width;
    std::string utf8;
    uint8_t attribute;
};

// The row as pieces covering its 80 columns.  A double-byte character is
// one piece of width 2, or of width 1 followed by a blank when the terminal
// gives its Unicode form a single column; hidden cells and halves of broken
// double-byte characters are blanks.  Widths come from the C library, so
// LC_CTYPE must be a UTF-8 locale.
std::vector<TerminalCell> layoutRow(const Console& console, int row);

// The row as the terminal shows it, as text; trailing blanks dropped.
std::string shownRowText(const Console& console, int row);

}  // namespace machine
