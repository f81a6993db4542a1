// kukaku/ui/: the text screen, keys, beeper, framed lists, bars, messages and
// line input.
//
// Lines, one-line messages, the yes/no question and line input.
#pragma once
#include <stdint.h>

enum { PARTITION_NAME_BYTES = 16, PARTITION_NAME_BUFFER_BYTES = 20, NUMBER_INPUT_BYTES = 9 };

void printLine(const char* text);
void showMessage(const char* text);

void reportPartitionLimit();
void reportUnrecognisedLayout();
void reportUnformatted();
void reportGptDisk();
void reportNoDrives();

// Waits for Y or N (ESC and space are taken for N) and echoes the answer;
// true for yes.
bool askYesNo();
uint32_t inputHex(const char* prompt);
int32_t inputDecimal(const char* prompt);
// The shared name buffer: 16 bytes of name, blank-padded.
char* inputPartitionName();
// The 16 bytes an empty answer there gives: "MS-DOS x.y" of the MS-DOS
// running, blank-padded.
void defaultPartitionName(char* name);
