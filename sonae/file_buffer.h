// The file buffer: 64 KiB of far memory starting on a 64 KiB boundary,
// zero at start, into which the donor and later KUKAKU.EXE are read from
// their first byte.  The block behind it reaches 128 KiB past the boundary,
// so a copy that starts inside the buffer and runs past its end still lies
// in memory of our own.
#pragma once
#include <stdint.h>

#include "machine/pc98.h"

enum : uint32_t {
    FILE_BUFFER_BYTES = 0x10000,
    FILE_BUFFER_REACH = 0x20000,  // bytes of the block from the boundary on
};

// 12289 paragraphs from MS-DOS, the boundary above their start, the block
// shrunk to 128 KiB after the boundary, all of that zeroed.  False when MS-DOS
// cannot give the memory.
bool allocateFileBuffer();
// INT 21h AH=49h, when a block was obtained.
void releaseFileBuffer();

// The buffer's byte at offset (below FILE_BUFFER_REACH), as a far pointer.
pc98::FarPtr fileBufferAt(uint32_t offset);
uint8_t fileBufferByte(uint32_t offset);
void copyFromFileBuffer(void* dst, uint32_t offset, uint16_t count);
void copyToFileBuffer(uint32_t offset, const void* src, uint16_t count);

// The first start offset below window whose count bytes (at most 8) equal
// the pattern, only counting matches that end at or before limit; -1 for
// none.
int32_t findInFileBuffer(const uint8_t* pattern, uint16_t count, uint32_t window, uint32_t limit);
