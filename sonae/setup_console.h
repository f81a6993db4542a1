// SONAE's console: MS-DOS string output for its messages, the PC-98
// extension's character output for the questions, and one key without echo.
#pragma once
#include <stdint.h>

// Takes the near buffer printText copies its texts into, once at start.
// False when there is no near memory for it.
bool startSetupConsole();
// A NUL-terminated text through INT 21h AH=09h: copied into a near buffer
// where a '$' takes the place of the NUL;
// a '$' of the text itself goes out by INT 21h AH=02h.
void printText(const char* text);
// A NUL-terminated text one character per INT DCh CL=10h AH=00h call.
void printConsole(const char* text);
// Empties the keyboard buffer and waits for one key (INT 21h AX=0C07h);
// its character, not echoed.
uint8_t readKeyNoEcho();

enum : uint8_t { KEY_ENTER = 0x0D, KEY_LINE_FEED = 0x0A };
