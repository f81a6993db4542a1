// Far transfer buffers from MS-DOS memory: a block that holds a run of
// paragraphs starting on a 64 KiB boundary, so that a buffer offset never
// wraps inside a 64 KiB transfer.
#pragma once
#include <stdint.h>

#include "machine/pc98.h"

// Asks INT 21h AH=48h for requestParagraphs, takes the first 64 KiB boundary
// above the block's start, shrinks the block (AH=4Ah) to end keepParagraphs
// after that boundary and zeroes those paragraphs.  The boundary, with the
// block's segment in block for the release; a null pointer (block 0) when
// MS-DOS has not the memory.  requestParagraphs must exceed keepParagraphs
// by 1000h, the most a boundary can lie above a block's start.
pc98::FarPtr allocateAlignedBuffer(uint16_t requestParagraphs, uint16_t keepParagraphs,
                                   uint16_t& block);

// INT 21h AH=49h for a block of allocateAlignedBuffer; 0 is none.
void releaseDosBlock(uint16_t block);
