/*
 * Builds donor files in memory by laying small recognisable parts over a patterned filler, so that
 * a search has to find them by their heads and offsets. The IPL and menu builders feed the three
 * whole-file builders, which place them with put(), where a later part overwrites an earlier one.
 * The last functions read real built files instead.
 */
#include "donor_files.h"

#include <cstring>

#include "bootarea/boot_code_area.h"
#include "disk_images.h"
#include "exe_search.h"

namespace donor_files {

const Bytes IPL_NOP = {0xEB, 0x0A, 0x90, 0x90, 0x49, 0x50, 0x4C, 0x31};
const Bytes IPL_ZERO = {0xEB, 0x09, 0x00, 0x00, 0x49, 0x50, 0x4C, 0x31};
const Bytes MENU_HEAD = {0xE9, 0xD1, 0x02, 0x20, 0x20, 0x20, 0x20, 0x20};

Bytes donorFiller(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 7 + 3) % 251);
    const char mark[] = "KUKAKU TEST DONOR";
    for (size_t at = 0; at + sizeof mark < n; at += 4096) std::memcpy(&b[at], mark, sizeof mark - 1);
    return b;
}

// Neither this nor slice() checks bounds: the range must already lie inside b, which does not
// grow.
void put(Bytes& b, size_t at, const Bytes& what) { std::copy(what.begin(), what.end(), b.begin() + long(at)); }

Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + long(at), b.begin() + long(at + n)); }

Bytes donorIpl(const Bytes& head, uint8_t fill) {
    Bytes ipl(IPL_IMAGE_BYTES, fill);
    put(ipl, 0, head);
    ipl[254] = 0x55;
    ipl[255] = 0xAA;
    return ipl;
}

Bytes donorMenu(const MenuShape& shape) {
    Bytes menu(BOOT_MENU_AREA_BYTES, shape.fill);
    put(menu, 0, MENU_HEAD);
    put(menu, BOOT_MENU_VERSION_OFFSET, Bytes(shape.version.begin(), shape.version.end()));
    for (size_t p : shape.pairs) put(menu, p, {0x03, 0x30});
    return menu;
}

Bytes diskinit(const MenuShape& shape, uint8_t iplFill, size_t iplAt, size_t size) {
    Bytes b = donorFiller(size);
    put(b, iplAt, donorIpl(IPL_NOP, iplFill));
    put(b, iplAt + 2048, donorMenu(shape));
    return b;
}

Bytes hdformat(const MenuShape& shape, uint8_t iplFill, size_t iplAt) {
    Bytes b = donorFiller(32768);
    // A decoy with a valid head but fill EEh, so a search that starts too early is noticed. The
    // real IPL lands at 32768 + iplAt, by default 33268, and its menu at 35316.
    put(b, 100, donorIpl(IPL_NOP, 0xEE));
    Bytes body = diskinit(shape, iplFill, iplAt, 12000);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes freebsd(const MenuShape& shape, bool withIpl, uint8_t iplFill) {
    Bytes b = donorFiller(8192);
    // Without the IPL, sector 0 keeps the filler and the menu stays at 512.
    if (withIpl) put(b, 0, donorIpl(IPL_ZERO, iplFill));
    put(b, 512, donorMenu(shape));
    return b;
}

Bytes builtOpenDonor() { return readFileBytes(exe_search::dosProgram("OPENBOOT.BIN")); }
Bytes openIpl() { return readFileBytes(OPEN_IPL_BIN); }
Bytes openMenu() { return readFileBytes(OPEN_MENU_BIN); }

}  // namespace donor_files
