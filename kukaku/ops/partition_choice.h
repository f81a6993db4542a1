// What the partition commands share: the line for a drive without
// partitions, choosing one from the list, and the list drawn again in place
// after a change.
#pragma once
#include <stdint.h>

#include "kukaku/base/result_codes.h"

enum NoPartitionPaint { PAINT_NONE, PAINT_BEFORE_TEXT, PAINT_AFTER_TEXT };

// "選択中の ... には領域がありません. " with the drive's line, no line end;
// the row painted with the attribute before or after the text, or not at all.
void reportNoPartition(uint16_t drive, NoPartitionPaint paint, uint16_t attribute);

// The common start of a command on one partition: the drive's table must be
// usable (-6 when not), a drive without partitions gets the line above (-6),
// then the list: the chosen index, -1 on ESC, or the list's -6.
Choice choosePartition(uint16_t drive, NoPartitionPaint paint, uint16_t attribute);

// Moves the cursor to column 0 of the row `rowsBelow` rows plus the list's
// lines above it: with 2, where the list just shown had its header line.
void moveAboveList(uint16_t drive, uint16_t rowsBelow);
// The same move, then the list drawn there again without choosing.
void redrawPartitionList(uint16_t drive, uint16_t rowsBelow);
