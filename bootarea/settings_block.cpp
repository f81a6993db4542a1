#include "bootarea/settings_block.h"

#include "runtime/byte_order.h"

const uint8_t DISPLAY_STYLE_TAG[DISPLAY_STYLE_TAG_BYTES] = {0x54, 0x58, 0x54, 0x43};
const uint8_t FIRST_START_TAG[FIRST_START_TAG_BYTES] = {0x8F, 0x89, 0x89, 0xF1,
                                                        0x8B, 0x4E, 0x93, 0xAE};

// As shipped: white rows and frame, yellow-reverse cursor, white-reverse
// choice, blue disabled rows, square corners.
uint8_t displayStyleRecord[DISPLAY_STYLE_BYTES] = {
    0x54, 0x58, 0x54, 0x43,  // "TXTC"
    0xE1, 0x00,              // itemAttribute
    0xE1, 0x00,              // frameAttribute
    0xC5, 0x00,              // cursorAttribute
    0xE5, 0x00,              // chosenAttribute
    0x21, 0x00,              // disabledAttribute
    0x98, 0x00,              // cornerTopLeft
    0x99, 0x00,              // cornerTopRight
    0x9A, 0x00,              // cornerBottomLeft
    0x9B, 0x00,              // cornerBottomRight
    0x95, 0x00,              // lineHorizontal
    0x96, 0x00,              // lineVertical
};

uint8_t firstStartMarker[FIRST_START_BYTES] = {
    0x8F, 0x89, 0x89, 0xF1, 0x8B, 0x4E, 0x93, 0xAE,  // "初回起動"
    0x00,                                            // setupCount
};

uint16_t displayStyleWord(DisplayStyleField field) {
    const uint8_t* p = displayStyleRecord + DISPLAY_STYLE_TAG_BYTES + 2 * int(field);
    return load16(p);
}

uint8_t setupCount() { return firstStartMarker[FIRST_START_TAG_BYTES]; }
