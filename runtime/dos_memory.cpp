#include "runtime/dos_memory.h"

namespace {
enum : uint16_t { BOUNDARY_PARAGRAPHS = 0x1000, CLEAR_RUN = 0x8000 };
}  // namespace

pc98::FarPtr allocateAlignedBuffer(uint16_t requestParagraphs, uint16_t keepParagraphs,
                                   uint16_t& block) {
    pc98::FarPtr none = {0, 0};
    block = 0;
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = pc98::DOS_ALLOCATE;
    r.x.bx = requestParagraphs;
    pc98::interrupt(pc98::INT_DOS, r);
    if (r.x.cflag) return none;
    block = r.x.ax;
    uint16_t boundary = uint16_t((block & 0xF000) + BOUNDARY_PARAGRAPHS);

    // A refused shrink leaves the whole block ours, which holds the run too.
    pc98::clearRegs(r);
    r.h.ah = pc98::DOS_RESIZE;
    r.x.es = block;
    r.x.bx = uint16_t(boundary + keepParagraphs - block);
    pc98::interrupt(pc98::INT_DOS, r);

    // A 16-bit count holds 65535: the run is cleared 32 KiB at a time.
    for (uint32_t at = 0; at < uint32_t(keepParagraphs) * 16; at += CLEAR_RUN) {
        pc98::FarPtr p = {uint16_t(boundary + (at >> 4)), 0};
        pc98::farFill(p, 0, CLEAR_RUN);
    }
    pc98::FarPtr start = {boundary, 0};
    return start;
}

void releaseDosBlock(uint16_t block) {
    if (block == 0) return;
    pc98::Regs r;
    pc98::clearRegs(r);
    r.h.ah = pc98::DOS_FREE;
    r.x.es = block;
    pc98::interrupt(pc98::INT_DOS, r);
}
