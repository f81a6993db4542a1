#include "memory.h"

#include <cstring>

namespace machine {

namespace {
// The bytes from addr up to the 1 MiB boundary, at most n: the first piece
// of a copy that wraps.
size_t pieceBytes(uint32_t addr, size_t n) {
    size_t room = MEMORY_BYTES - addr;
    return n < room ? n : room;
}
}  // namespace

// The program's near buffers lie in this memory too, so the host side of a
// copy may overlap the bytes copied: moved, not copied.
void Memory::read(uint32_t addr, void* dst, size_t n) const {
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (addr &= MEMORY_BYTES - 1; n; addr = 0) {
        size_t piece = pieceBytes(addr, n);
        std::memmove(d, bytes_.data() + addr, piece);
        d += piece;
        n -= piece;
    }
}

void Memory::write(uint32_t addr, const void* src, size_t n) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    for (addr &= MEMORY_BYTES - 1; n; addr = 0) {
        size_t piece = pieceBytes(addr, n);
        std::memmove(bytes_.data() + addr, s, piece);
        s += piece;
        n -= piece;
    }
}

void Memory::fill(uint32_t addr, uint8_t v, size_t n) {
    for (addr &= MEMORY_BYTES - 1; n; addr = 0) {
        size_t piece = pieceBytes(addr, n);
        std::memset(bytes_.data() + addr, v, piece);
        n -= piece;
    }
}

void Memory::clear() { std::memset(bytes_.data(), 0, MEMORY_BYTES); }

void writePspStart(Memory& memory, uint16_t pspSegment, const std::string& tail) {
    uint32_t psp = linear(pspSegment, 0);
    memory.setByte(psp + pc98::PSP_TERMINATE, 0xCD);  // INT 20h
    memory.setByte(psp + pc98::PSP_TERMINATE + 1, 0x20);
    std::string t = tail.substr(0, pc98::PSP_TAIL_MAX);
    memory.setByte(psp + pc98::PSP_TAIL_LENGTH, uint8_t(t.size()));
    memory.write(psp + pc98::PSP_TAIL, t.data(), t.size());
    memory.setByte(psp + pc98::PSP_TAIL + uint32_t(t.size()), 0x0D);
}

}  // namespace machine
