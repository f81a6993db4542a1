// Synthetic SONAE donors: our own little files with only the properties
// the setup relies on: the IPL head where a donor has its IPL, the boot
// menu 2048 bytes after it (or at its own head in FREEBSD.MBR), the version
// text at offset 143 of the menu and the 03h 30h numbering pair.  And the
// open boot code as the build made it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace donor_files {
using Bytes = std::vector<uint8_t>;

extern const Bytes IPL_NOP, IPL_ZERO, MENU_HEAD;

// Filler that says whose file it is.
Bytes donorFiller(size_t n);
void put(Bytes& b, size_t at, const Bytes& what);
Bytes slice(const Bytes& b, size_t at, size_t n);

// A 256-byte IPL with the given head, its body all `fill`.
Bytes donorIpl(const Bytes& head, uint8_t fill);

struct MenuShape {
    std::string version = "2.70";
    std::vector<size_t> pairs = {600};  // where 03h 30h pairs begin
    uint8_t fill = 0x44;
};
Bytes donorMenu(const MenuShape& shape);

// DISKINIT.EXE: the IPL at iplAt, the menu 2048 bytes after it.
Bytes diskinit(const MenuShape& shape, uint8_t iplFill = 0x11, size_t iplAt = 1000, size_t size = 20000);
// HDFORMAT.EXE: the same past its first 32768 bytes, which hold an IPL head
// of their own that must not be taken.
Bytes hdformat(const MenuShape& shape, uint8_t iplFill = 0x22, size_t iplAt = 500);
// FREEBSD.MBR: the IPL (zero head) in sector 0 when asked, the menu from 512.
Bytes freebsd(const MenuShape& shape, bool withIpl = true, uint8_t iplFill = 0x33);

// build/dos/OPENBOOT.BIN, and the IPL and boot menu it is made of.
Bytes builtOpenDonor();
Bytes openIpl();
Bytes openMenu();
}  // namespace donor_files
