// The help line over a command bar, and the two bars with which the
// operations ask for a volume form and a file-system type.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"

enum { FORMAT_PCAT = 0, FORMAT_PC98 = 1, FORMAT_UNUSED = 2 };
enum { FAT_CHOICE_FAT16 = 0, FAT_CHOICE_FAT32 = 1, FAT_CHOICE_NTFS = 2 };

// Clears the line, writes the help text on it and a line end, and paints
// the four columns of its "←→" from arrowsColumn.
void writeHelpLine(const char* help, uint16_t arrowsColumn, uint16_t arrowsAttribute);
// FORMAT_*, or -1 for "戻る" and ESC.
Choice chooseFormatType();
// FAT_CHOICE_*: 0 FAT16 or 12, 1 FAT32 (RAW), 2 NTFS (RAW); -1 on ESC.
Choice chooseFatType();
