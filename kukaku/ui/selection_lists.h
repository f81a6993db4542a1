// Framed vertical lists chosen with the up and down keys, and one-line
// command bars chosen with the left and right keys.  Text goes through the
// console; colours and frame lines are painted over it, from the display
// style words of the settings block.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"

// The three texts of a framed list; the prompt and the empty message may
// be absent (null).  Header and prompt are 78-column frame lines.
struct ListDescriptor {
    const char* headerLine;
    const char* promptLine;
    const char* emptyMessage;
};

enum { LIST_DISPLAY_ONLY = 0x10 };
enum { LIST_ROW_COLUMNS = 73, MAX_BAR_ITEMS = 8 };

// Index of the chosen row; -1 on ESC or for a display-only list; -6 when
// there is no row or no row that can be chosen.  Rows are 73 columns wide;
// a non-zero disabled flag makes a row unchoosable.
Choice showFramedList(uint16_t count, const char* const* rowTexts, const uint16_t* disabledFlags,
                      uint16_t mode, const ListDescriptor* descriptor);
// Chooses among the count rows printed just above the frame's bottom line,
// which is the row above the cursor; -1 on ESC or when none can be chosen.
Choice selectListRow(uint16_t count, const uint16_t* disabledFlags);
// Chooses one of 2 to 8 items on the current row; -1 on ESC.
Choice selectFromBar(uint16_t count, const char* const* itemTexts);
