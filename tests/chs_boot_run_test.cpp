// A classic PC/AT boot program of the tests' own, which loads the active
// partition through its entry's CHS fields, booted in QEMU on a disk whose
// partition the real program created.
#include <gtest/gtest.h>

#include <fstream>

#include "disk_images.h"
#include "host_tools.h"
#include "key_paths.h"
#include "kukaku/layout/byte_order.h"
#include "qemu_boot.h"
#include "run_kukaku.h"

namespace {
using Bytes = std::vector<uint8_t>;
using key_path::ALLOCATE;
using key_path::atBars;
using key_path::TOGGLE_ACTIVE;

// Prints the NUL-terminated text at DS:BX on COM1 and halts.
const char* const SERIAL_PRINT = R"(
print:  mov al, [bx]
        inc bx
        test al, al
        jz halt
        mov dx, 0x3F8
        out dx, al
        jmp print
halt:   hlt
        jmp halt
)";

// It moves itself away, takes the first entry marked 80h and loads that
// partition's first sector through the entry's own CHS fields (INT 13h
// AH=02h), checks 55 AA and jumps to it with DS:SI at the entry and DL the
// boot drive.  It never looks at the entry's sector number.
const char* const CLASSIC_MBR = R"(bits 16
org 0x0600
        cli
        xor ax, ax
        mov ss, ax
        mov sp, 0x7C00
        mov ds, ax
        mov es, ax
        sti
        cld
        mov si, 0x7C00
        mov di, 0x0600
        mov cx, 256
        rep movsw
        jmp 0:relocated
relocated:
        mov [drive], dl
        mov si, 0x0600 + 0x1BE
        mov cx, 4
find:   cmp byte [si], 0x80
        je found
        add si, 16
        loop find
        mov bx, no_active
        jmp print
found:  mov word [0x7DFE], 0
        mov dl, [drive]
        mov dh, [si + 1]
        mov cx, [si + 2]
        mov bx, 0x7C00
        mov ax, 0x0201
        push si
        int 0x13
        pop si
        mov bx, read_error
        jc print
        mov bx, no_mark
        cmp word [0x7DFE], 0xAA55
        jne print
        mov dl, [drive]
        jmp 0:0x7C00
drive:      db 0
no_active:  db "CLASSIC: no active partition", 13, 10, 0
read_error: db "CLASSIC: read error", 13, 10, 0
no_mark:    db "CLASSIC: no boot sector", 13, 10, 0
)";

// The partition's first sector: it says on COM1 whether it got DL = 80h
// and DS:SI at the active entry of the partition that starts at START.
const char* const HANDOVER_CHECK = R"(bits 16
org 0x7C00
        mov bx, not_ok
        cmp dl, 0x80
        jne print
        cmp byte [si], 0x80
        jne print
        cmp word [si + 8], START
        jne print
        mov bx, ok
        jmp print
ok:     db "HANDOVER: OK", 13, 10, 0
not_ok: db "HANDOVER: BAD", 13, 10, 0
)";

Bytes assembleText(const Scratch& s, const std::string& name, const std::string& source) {
    std::string path = s.file(name);
    std::ofstream(path) << source;
    return assemble(s, path);
}

void putFileBytes(const std::string& path, uint64_t offset, const Bytes& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(f.good()) << path;
}
}  // namespace

// A partition KUKAKU creates at sector 2048 (cylinder 2) has a real start
// address, so a boot program that reads by CHS finds its first sector.
TEST(ChsBootRun, ClassicBootProgramLoadsACreatedPartitionThroughItsChsStart) {
    ASSERT_NO_FATAL_FAILURE(requireTool("nasm"));
    ASSERT_NO_FATAL_FAILURE(requireTool("qemu-system-i386"));
    ASSERT_NO_FATAL_FAILURE(requireTool("timeout"));
    Scratch s;
    std::string image = s.file("pcat.img");
    // 64 cylinders of 16 heads and 63 sectors, for KUKAKU and the BIOS.
    writeImage(image, machine::ImageFormat::Raw, chs(64, 16, 63, 512), mbrEmpty());
    // "領域確保" in the first free block, 20 MiB; then the active switch.
    KukakuRun run = runKukaku({"--disk", "80=" + image, "--geometry", "80=64/16/63/512"},
                              ALLOCATE + "\"20\" ENTER y " + atBars(TOGGLE_ACTIVE) + "ENTER ESC");
    EXPECT_EQ(run.status, 0) << run.screenText();
    Bytes mbr = readFileRange(image, 0, 512);
    const uint8_t* e = &mbr[0x1BE];
    ASSERT_EQ(e[0], 0x80) << run.screenText();
    ASSERT_EQ(load32(e + 8), 2048u);
    // 2048 = cylinder 2, head 0, sector 33; the end (43007) is on cylinder 42.
    EXPECT_EQ(e[1], 0);
    EXPECT_EQ(load16(e + 2), 0x0221);
    EXPECT_EQ(e[4], 0x06);

    Bytes classic = assembleText(s, "classic.asm", std::string(CLASSIC_MBR) + SERIAL_PRINT);
    ASSERT_LE(classic.size(), 440u);
    Bytes check = assembleText(s, "check.asm", "START equ 2048\n" + std::string(HANDOVER_CHECK) + SERIAL_PRINT +
                                                   "times 510 - ($ - $$) db 0\ndw 0xAA55\n");
    ASSERT_NO_FATAL_FAILURE(putFileBytes(image, 0, classic));
    ASSERT_NO_FATAL_FAILURE(putFileBytes(image, 2048 * 512, check));
    std::string serial = bootInQemu(s, image, "HANDOVER: OK", "cyls=64,heads=16,secs=63");
    EXPECT_NE(serial.find("HANDOVER: OK"), std::string::npos) << serial;
}
