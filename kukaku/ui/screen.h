// The PC-98 text screen, keys and beeper: text goes through the console,
// colours and frame lines straight into the text VRAM over it.
#pragma once
#include <stdint.h>

// Key codes of readKey().
enum {
    KEY_ENTER = 0x0D,
    KEY_ESC = 0x1B,
    KEY_UP = 0xBA,
    KEY_LEFT = 0xBB,
    KEY_RIGHT = 0xBC,
    KEY_DOWN = 0xBD,
};

// Text attributes (low byte of the attribute word).
enum {
    ATTR_HIDDEN = 0x00,
    ATTR_BLUE = 0x21,
    ATTR_RED = 0x41,
    ATTR_RED_BLINK = 0x43,
    ATTR_MAGENTA = 0x61,
    ATTR_GREEN = 0x81,
    ATTR_CYAN = 0xA1,
    ATTR_CYAN_BLINK = 0xA3,
    ATTR_CYAN_REVERSE = 0xA5,
    ATTR_YELLOW = 0xC1,
    ATTR_YELLOW_REVERSE = 0xC5,
    ATTR_WHITE = 0xE1,
    ATTR_WHITE_REVERSE = 0xE5,
};

// Frame line characters of the PC-98 one-byte set.
enum {
    FRAME_HORIZONTAL = 0x95,
    FRAME_VERTICAL = 0x96,
    FRAME_TOP_LEFT = 0x98,
    FRAME_TOP_RIGHT = 0x99,
    FRAME_BOTTOM_LEFT = 0x9A,
    FRAME_BOTTOM_RIGHT = 0x9B,
    FRAME_ROUND_TOP_LEFT = 0x9C,
    FRAME_ROUND_TOP_RIGHT = 0x9D,
    FRAME_ROUND_BOTTOM_LEFT = 0x9E,
    FRAME_ROUND_BOTTOM_RIGHT = 0x9F,
};

enum { SCREEN_WIDTH = 80 };

void paintAttributes(uint16_t column, uint16_t row, uint16_t attribute, uint16_t count);
void drawFrameCells(uint16_t column, uint16_t row, uint16_t attribute, uint16_t count,
                    uint16_t lineChar);
uint16_t cursorRow();
void setCursor(uint16_t column, uint16_t row);
uint16_t readKey();
uint16_t readConsoleChar();
void clearCurrentLine();
void writeTitleBanner();
void playChime();
void playAlert();
