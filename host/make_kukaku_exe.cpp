// make-kukaku-exe OUTPUT: writes KUKAKU.EXE, the program image of the host
// build.  It is a small MS-DOS executable whose code only says what the file
// is, and it carries the boot-code area and the settings block exactly as
// the program ships them, at the offsets of bootarea/exe_layout.h, where
// SONAE finds them by their signatures and kukaku reads them back.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bootarea/exe_layout.h"

namespace {
// push cs / pop ds / mov dx,NOTE / mov ah,09h / int 21h / mov ax,4C00h / int 21h
constexpr uint8_t DOS_CODE[] = {
    0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21,
};
const uint16_t NOTE_OFFSET = sizeof DOS_CODE;  // in the load module, after the code
static_assert(DOS_CODE[3] == NOTE_OFFSET && DOS_CODE[4] == 0, "mov dx does not point at the note");
const char NOTE[] =
    "KUKAKU.EXE: the program image of the KUKAKU host build.\r\n"
    "It holds the boot code and the display settings that kukaku reads\r\n"
    "and SONAE sets up; run kukaku on the host to manage disks.\r\n$";
const uint16_t STACK_BYTES = 256;

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// The MZ header: no relocations, entry at the start of the load module,
// the stack in memory just past the image.
void writeHeader(std::vector<uint8_t>& b) {
    size_t size = b.size();
    uint16_t moduleParagraphs = uint16_t((size - EXE_HEADER_BYTES + 15) / 16);
    b[0] = 'M';
    b[1] = 'Z';
    put16(b, 2, uint16_t(size % 512));          // bytes in the last page
    put16(b, 4, uint16_t((size + 511) / 512));  // pages
    put16(b, 6, 0);                             // relocations
    put16(b, 8, EXE_HEADER_BYTES / 16);         // header paragraphs
    put16(b, 10, STACK_BYTES / 16);             // minimum extra paragraphs
    put16(b, 12, STACK_BYTES / 16);             // maximum extra paragraphs
    put16(b, 14, moduleParagraphs);             // SS
    put16(b, 16, STACK_BYTES);                  // SP
    put16(b, 18, 0);                            // checksum
    put16(b, 20, 0);                            // IP
    put16(b, 22, 0);                            // CS
    put16(b, 24, 0x1C);                         // relocation table
    put16(b, 26, 0);                            // overlay
}

// Offset of the first occurrence of the pattern, or -1.
long firstOccurrence(const std::vector<uint8_t>& b, const uint8_t* pattern, size_t n) {
    for (size_t i = 0; i + n <= b.size(); ++i)
        if (std::memcmp(b.data() + i, pattern, n) == 0) return long(i);
    return -1;
}

struct Placement {
    const char* name;
    const uint8_t* signature;
    size_t bytes;
    long offset;
    long window;
};

bool checkPlacement(const std::vector<uint8_t>& b) {
    const Placement parts[] = {
        {"IPL_HEAD_NOP", IPL_HEAD_NOP, SIGNATURE_BYTES, EXE_BOOT_CODE_OFFSET, SEARCH_WINDOW},
        {"BOOT_MENU_HEAD", BOOT_MENU_HEAD, SIGNATURE_BYTES, EXE_BOOT_CODE_OFFSET + IPL_IMAGE_BYTES,
         SEARCH_WINDOW},
        {"DISPLAY_STYLE_TAG", DISPLAY_STYLE_TAG, DISPLAY_STYLE_TAG_BYTES, EXE_DISPLAY_STYLE_OFFSET,
         TAG_SEARCH_WINDOW},
        {"FIRST_START_TAG", FIRST_START_TAG, FIRST_START_TAG_BYTES, EXE_FIRST_START_OFFSET,
         SEARCH_WINDOW},
    };
    bool ok = true;
    for (const Placement& p : parts) {
        long at = firstOccurrence(b, p.signature, p.bytes);
        if (at != p.offset || at >= p.window) {
            std::fprintf(stderr, "make-kukaku-exe: %s first found at %ld, placed at %ld\n", p.name,
                         at, p.offset);
            ok = false;
        }
    }
    // After an import from FREEBSD.MBR the template starts with the other
    // head; nothing before the template may look like it either.
    long zero = firstOccurrence(b, IPL_HEAD_ZERO, SIGNATURE_BYTES);
    if (zero >= 0 && zero < EXE_BOOT_CODE_OFFSET) {
        std::fprintf(stderr, "make-kukaku-exe: IPL_HEAD_ZERO found at %ld, before the IPL\n", zero);
        ok = false;
    }
    if (b.size() > EXE_MAX_BYTES) {
        std::fprintf(stderr, "make-kukaku-exe: %zu bytes, more than %d\n", b.size(), EXE_MAX_BYTES);
        ok = false;
    }
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-kukaku-exe OUTPUT\n");
        return 2;
    }
    static_assert(EXE_HEADER_BYTES + sizeof DOS_CODE + sizeof NOTE - 1 <= EXE_DISPLAY_STYLE_OFFSET,
                  "the DOS code and its note run into the settings block");

    std::vector<uint8_t> image(EXE_IMAGE_BYTES, 0);
    writeHeader(image);
    std::memcpy(&image[EXE_HEADER_BYTES], DOS_CODE, sizeof DOS_CODE);
    std::memcpy(&image[EXE_HEADER_BYTES + NOTE_OFFSET], NOTE, sizeof NOTE - 1);
    std::memcpy(&image[EXE_DISPLAY_STYLE_OFFSET], displayStyleRecord, DISPLAY_STYLE_BYTES);
    std::memcpy(&image[EXE_FIRST_START_OFFSET], firstStartMarker, FIRST_START_BYTES);
    std::memcpy(&image[EXE_BOOT_CODE_OFFSET], bootCodeArea, BOOT_CODE_AREA_BYTES);
    if (!checkPlacement(image)) return 1;

    std::string path = argv[1], temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    bool written = f && std::fwrite(image.data(), 1, image.size(), f) == image.size();
    if (f && std::fclose(f) != 0) written = false;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "make-kukaku-exe: cannot write '%s'\n", path.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
