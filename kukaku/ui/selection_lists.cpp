#include "kukaku/ui/selection_lists.h"

#include <string.h>

#include "bootarea/settings_block.h"
#include "kukaku/base/result_codes.h"
#include "runtime/dos_io.h"
#include "kukaku/ui/messages.h"
#include "kukaku/ui/screen.h"

namespace {
const char PLAIN_FRAME_LINE[] =
    "+----------------------------------------------------------------------------+";
enum {
    FRAME_LAST_COLUMN = 77,
    FRAME_INNER_COLUMNS = 76,
    ROW_FIRST_COLUMN = 2,
    ROW_CELLS = 74,  // columns 2-75
    ROW_RIGHT_EDGE = 76,
    BAR_FIRST_COLUMN = 1,
    BAR_GAP = 3,
};

uint16_t style(DisplayStyleField field) { return displayStyleWord(field); }

// Longer lists get warmer frame colours.
uint16_t frameAttributeFor(uint16_t count) {
    if (count >= 20) return ATTR_RED;
    if (count >= 18) return ATTR_MAGENTA;
    if (count >= 16) return ATTR_GREEN;
    return style(STYLE_FRAME_ATTRIBUTE);
}

void drawHorizontalFrame(uint16_t row, uint16_t attribute, DisplayStyleField left,
                         DisplayStyleField right) {
    drawFrameCells(0, row, attribute, 1, style(left));
    drawFrameCells(1, row, attribute, FRAME_INNER_COLUMNS, style(STYLE_LINE_HORIZONTAL));
    drawFrameCells(FRAME_LAST_COLUMN, row, attribute, 1, style(right));
}

// A frame line written over the plain one, so that its words keep their
// places on the line; drawn on the row it ends on.
void writeOverPlainLine(const char* text) {
    errorWrite(PLAIN_FRAME_LINE);
    errorWrite("\r");
    printLine(text);
}

void drawBottomFrame(uint16_t attribute) {
    drawHorizontalFrame(uint16_t(cursorRow() - 1), attribute, STYLE_CORNER_BOTTOM_LEFT,
                        STYLE_CORNER_BOTTOM_RIGHT);
}

void paintRow(uint16_t firstRow, uint16_t index, uint16_t attribute) {
    paintAttributes(ROW_FIRST_COLUMN, uint16_t(firstRow + index), attribute, ROW_CELLS);
}

// The next choosable row after (step +1) or before (step -1) from, wrapping.
uint16_t nextChoosable(uint16_t count, const uint16_t* disabled, uint16_t from, int step) {
    uint16_t i = from;
    for (uint16_t tries = 0; tries < count; ++tries) {
        i = uint16_t(step > 0 ? (i + 1 == count ? 0 : i + 1) : (i == 0 ? count - 1 : i - 1));
        if (disabled[i] == 0) return i;
    }
    return from;
}
}  // namespace

Choice showFramedList(uint16_t count, const char* const* rowTexts, const uint16_t* disabledFlags,
                      uint16_t mode, const ListDescriptor* descriptor) {
    if (count == 0) {
        if (descriptor->emptyMessage) {
            printLine(descriptor->emptyMessage);
            paintAttributes(ROW_FIRST_COLUMN, uint16_t(cursorRow() - 1), ATTR_YELLOW,
                            uint16_t(strlen(descriptor->emptyMessage)));
        }
        return RESULT_NOTHING_TO_DO;
    }
    uint16_t frame = frameAttributeFor(count);
    uint16_t choosable = 0;
    for (uint16_t i = 0; i < count; ++i)
        if (disabledFlags[i] == 0) ++choosable;

    writeOverPlainLine(descriptor->headerLine);
    drawHorizontalFrame(uint16_t(cursorRow() - 1), frame, STYLE_CORNER_TOP_LEFT,
                        STYLE_CORNER_TOP_RIGHT);

    for (uint16_t i = 0; i < count; ++i) {
        errorPrintf("| %s  |\r\n", rowTexts[i]);
        uint16_t row = uint16_t(cursorRow() - 1);
        drawFrameCells(0, row, frame, 2, style(STYLE_LINE_VERTICAL));
        drawFrameCells(ROW_RIGHT_EDGE, row, frame, 2, style(STYLE_LINE_VERTICAL));
        if (disabledFlags[i]) paintAttributes(ROW_FIRST_COLUMN, row, style(STYLE_DISABLED_ATTRIBUTE), ROW_CELLS);
    }

    bool promptUsed = choosable > 0 && descriptor->promptLine != 0;
    if (!promptUsed || (mode & LIST_DISPLAY_ONLY)) {
        printLine(PLAIN_FRAME_LINE);
        drawBottomFrame(frame);
        if (choosable == 0) {
            if (descriptor->emptyMessage) printLine(descriptor->emptyMessage);
            return RESULT_NOTHING_TO_DO;
        }
        if (mode & LIST_DISPLAY_ONLY) return RESULT_CANCELLED;
    } else {
        writeOverPlainLine(descriptor->promptLine);
        drawBottomFrame(frame);
    }

    Choice chosen = selectListRow(count, disabledFlags);
    setCursor(0, uint16_t(cursorRow() - 1));
    printLine(PLAIN_FRAME_LINE);
    drawBottomFrame(frame);
    return chosen;
}

Choice selectListRow(uint16_t count, const uint16_t* disabledFlags) {
    if (count == 0) return RESULT_CANCELLED;  // no row to look at
    uint16_t firstRow = uint16_t(cursorRow() - count - 1);
    uint16_t item = style(STYLE_ITEM_ATTRIBUTE);
    int16_t lowest = -1;
    for (int16_t i = int16_t(count - 1); i >= 0; --i) {
        paintRow(firstRow, uint16_t(i), disabledFlags[i] ? style(STYLE_DISABLED_ATTRIBUTE) : item);
        if (disabledFlags[i] == 0) lowest = i;
    }
    if (lowest < 0) return RESULT_CANCELLED;

    uint16_t cursor = uint16_t(lowest);
    for (;;) {
        paintRow(firstRow, cursor, style(STYLE_CURSOR_ATTRIBUTE));
        uint16_t key = readKey();
        uint16_t was = cursor;
        if (key == KEY_ENTER) {
            paintRow(firstRow, cursor, style(STYLE_CHOSEN_ATTRIBUTE));
            return int16_t(cursor);
        }
        if (key == KEY_ESC) {
            paintRow(firstRow, cursor, item);
            return RESULT_CANCELLED;
        }
        if (key == KEY_DOWN) cursor = nextChoosable(count, disabledFlags, cursor, +1);
        if (key == KEY_UP) cursor = nextChoosable(count, disabledFlags, cursor, -1);
        paintRow(firstRow, was, item);
    }
}

Choice selectFromBar(uint16_t count, const char* const* itemTexts) {
    if (count > MAX_BAR_ITEMS) count = MAX_BAR_ITEMS;
    uint16_t start[MAX_BAR_ITEMS];
    uint16_t width[MAX_BAR_ITEMS];
    clearCurrentLine();
    uint16_t row = cursorRow();
    uint16_t column = BAR_FIRST_COLUMN;
    for (uint16_t i = 0; i < count; ++i) {
        start[i] = column;
        width[i] = uint16_t(strlen(itemTexts[i]));
        errorPrintf(" %s  ", itemTexts[i]);
        column = uint16_t(column + width[i] + BAR_GAP);
    }
    uint16_t current = count > 1 ? 1 : 0;
    paintAttributes(start[current], row, ATTR_WHITE_REVERSE, width[current]);
    bool escaped = false;
    for (uint16_t key = 0; key != KEY_ENTER;) {
        key = readKey();
        paintAttributes(start[current], row, ATTR_WHITE, width[current]);
        if (key == KEY_ESC) {
            escaped = true;
            break;
        }
        if (key == KEY_LEFT && current > 0) --current;
        if (key == KEY_RIGHT && current + 1 < count) ++current;
        paintAttributes(start[current], row, ATTR_WHITE_REVERSE, width[current]);
    }
    errorWrite("\r");
    if (escaped) return RESULT_CANCELLED;
    paintAttributes(start[current], row, ATTR_CYAN_REVERSE, width[current]);
    return int16_t(current);
}
