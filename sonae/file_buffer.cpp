#include "sonae/file_buffer.h"

#include <string.h>

#include "runtime/dos_memory.h"

namespace {
enum : uint16_t {
    REQUEST_PARAGRAPHS = 12289,  // 192 KiB and one paragraph: room for a boundary
    REACH_PARAGRAPHS = 0x2000,
};
enum { SCAN_BYTES = 4096, MAX_PATTERN = 8 };

uint16_t blockSegment = 0;   // the MS-DOS block, 0 when none
uint16_t bufferSegment = 0;  // its first 64 KiB boundary

// One piece of the buffer at a time, for the searches.
uint8_t scanWindow[SCAN_BYTES + MAX_PATTERN];
}  // namespace

bool allocateFileBuffer() {
    pc98::FarPtr start = allocateAlignedBuffer(REQUEST_PARAGRAPHS, REACH_PARAGRAPHS, blockSegment);
    bufferSegment = start.seg;
    return !pc98::isNull(start);
}

void releaseFileBuffer() {
    releaseDosBlock(blockSegment);
    blockSegment = bufferSegment = 0;
}

pc98::FarPtr fileBufferAt(uint32_t offset) {
    pc98::FarPtr p;
    p.seg = uint16_t(bufferSegment + (offset >> 4));
    p.off = uint16_t(offset & 0x0F);
    return p;
}

uint8_t fileBufferByte(uint32_t offset) {
    pc98::FarPtr p = fileBufferAt(offset);
    return pc98::peekByte(p.seg, p.off);
}

void copyFromFileBuffer(void* dst, uint32_t offset, uint16_t count) {
    pc98::farRead(dst, fileBufferAt(offset), count);
}

void copyToFileBuffer(uint32_t offset, const void* src, uint16_t count) {
    pc98::farWrite(fileBufferAt(offset), src, count);
}

int32_t findInFileBuffer(const uint8_t* pattern, uint16_t count, uint32_t window, uint32_t limit) {
    if (count == 0 || count > MAX_PATTERN || limit < count) return -1;
    uint32_t starts = limit - count + 1;  // start offsets whose match ends by the limit
    if (starts > window) starts = window;
    for (uint32_t base = 0; base < starts; base += SCAN_BYTES) {
        uint32_t n = starts - base;
        if (n > SCAN_BYTES) n = SCAN_BYTES;
        copyFromFileBuffer(scanWindow, base, uint16_t(n + count - 1));
        for (uint32_t i = 0; i < n; ++i)
            if (scanWindow[i] == pattern[0] && memcmp(scanWindow + i, pattern, count) == 0)
                return int32_t(base + i);
    }
    return -1;
}
