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

}  // namespace machine
