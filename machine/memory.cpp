#include "memory.h"

namespace machine {

void Memory::read(uint32_t addr, void* dst, size_t n) const {
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < n; ++i) d[i] = byte(uint32_t(addr + i));
}

void Memory::write(uint32_t addr, const void* src, size_t n) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    for (size_t i = 0; i < n; ++i) setByte(uint32_t(addr + i), s[i]);
}

void Memory::fill(uint32_t addr, uint8_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) setByte(uint32_t(addr + i), v);
}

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
