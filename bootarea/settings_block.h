// The settings block carried inside KUKAKU.EXE: the display style record
// ("TXTC" and eleven words) and the first-start marker with the count of
// setup runs.  SONAE finds both by their tags and patches them in place;
// KUKAKU reads them as its own data.
#pragma once
#include <stdint.h>

enum {
    DISPLAY_STYLE_TAG_BYTES = 4,
    DISPLAY_STYLE_WORDS = 11,
    DISPLAY_STYLE_BYTES = DISPLAY_STYLE_TAG_BYTES + 2 * DISPLAY_STYLE_WORDS,  // 26
    FIRST_START_TAG_BYTES = 8,
    FIRST_START_BYTES = FIRST_START_TAG_BYTES + 1,  // tag and setupCount
};

// Word indices of the display style record.
enum DisplayStyleField {
    STYLE_ITEM_ATTRIBUTE = 0,
    STYLE_FRAME_ATTRIBUTE,
    STYLE_CURSOR_ATTRIBUTE,
    STYLE_CHOSEN_ATTRIBUTE,
    STYLE_DISABLED_ATTRIBUTE,
    STYLE_CORNER_TOP_LEFT,
    STYLE_CORNER_TOP_RIGHT,
    STYLE_CORNER_BOTTOM_LEFT,
    STYLE_CORNER_BOTTOM_RIGHT,
    STYLE_LINE_HORIZONTAL,
    STYLE_LINE_VERTICAL,
};

extern const uint8_t DISPLAY_STYLE_TAG[DISPLAY_STYLE_TAG_BYTES];  // "TXTC"
extern const uint8_t FIRST_START_TAG[FIRST_START_TAG_BYTES];      // "初回起動" in Shift-JIS

// The record and the marker as the program carries them.
extern uint8_t displayStyleRecord[DISPLAY_STYLE_BYTES];
extern uint8_t firstStartMarker[FIRST_START_BYTES];

// A display style word (little-endian, value in the low byte).
uint16_t displayStyleWord(DisplayStyleField field);
// How often SONAE has been applied to this copy; 0 = never.
uint8_t setupCount();
