// The 1 MiB real-mode address space of the emulated PC-98, with the fixed
// places of the BIOS and MS-DOS work areas and of the text VRAM.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc98.h"

namespace machine {

constexpr uint32_t MEMORY_BYTES = 0x100000;

// The BIOS and MS-DOS work areas, as the programs see them.
using pc98::BIOS_BOOT_DEVICE;
using pc98::BIOS_DISK_EQUIPMENT;
using pc98::BIOS_SCSI_EQUIPMENT;
using pc98::DOS_CURSOR_ROW;
using pc98::DOS_VRAM_SEGMENT;
using pc98::DOS_WORK_SEGMENT;
constexpr uint16_t DOS_CURSOR_COLUMN = 0x011C;  // byte: console cursor column

// Text VRAM: code plane at A000:0000, attribute plane 2000h above it.
constexpr uint16_t TEXT_VRAM_SEGMENT = pc98::TEXT_VRAM_NORMAL;
constexpr uint16_t ATTRIBUTE_PLANE_OFFSET = pc98::TEXT_ATTRIBUTE_PLANE;
constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;

// Where the program lives: MCB, PSP, then its 64 KiB data segment; the free
// DOS arena follows up to the top of conventional memory.
constexpr uint16_t PROGRAM_MCB_SEGMENT = 0x0FFF;
constexpr uint16_t PSP_SEGMENT = 0x1000;
constexpr uint16_t DATA_SEGMENT = 0x1010;
constexpr uint16_t PROGRAM_END_SEGMENT = 0x2010;  // first paragraph after the data segment

inline uint32_t linear(uint16_t seg, uint16_t off) {
    return ((uint32_t(seg) << 4) + off) & (MEMORY_BYTES - 1);
}

class Memory {
public:
    Memory() : bytes_(MEMORY_BYTES, 0) {}
    uint8_t byte(uint32_t addr) const { return bytes_[addr & (MEMORY_BYTES - 1)]; }
    void setByte(uint32_t addr, uint8_t v) { bytes_[addr & (MEMORY_BYTES - 1)] = v; }
    uint16_t word(uint32_t addr) const { return uint16_t(byte(addr) | (byte(addr + 1) << 8)); }
    void setWord(uint32_t addr, uint16_t v) {
        setByte(addr, uint8_t(v));
        setByte(addr + 1, uint8_t(v >> 8));
    }
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    // Copies that wrap at the 1 MiB boundary as the address lines would.
    void read(uint32_t addr, void* dst, size_t n) const;
    void write(uint32_t addr, const void* src, size_t n);
    void fill(uint32_t addr, uint8_t v, size_t n);
    // Every byte zero, as at power-on.
    void clear();

private:
    std::vector<uint8_t> bytes_;
};

// What every program segment prefix begins with: INT 20h at its start, and
// the command tail (at most PSP_TAIL_MAX bytes of it, its length before it
// and 0Dh after it).
void writePspStart(Memory& memory, uint16_t pspSegment, const std::string& tail);

}  // namespace machine
