// Every LayoutKind: what starts a disk.  Two family bits, KIND_PC98 (bit 15)
// and KIND_MBR (bit 0), decide what the program does with it, and the PC-98
// bit decides first (kukaku/layout/table_form.h); all other values only name
// the boot code or foreign label seen.
#pragma once

enum {
    KIND_UNFORMATTED = 0x0000,
    KIND_MBR = 0x0001,
    KIND_PC98 = 0x8000,
};

enum {
    KIND_GRUB = 0x0011,
    KIND_APPLE = 0x0018,
    KIND_LILO = 0x0021,
    KIND_SUN = 0x0028,
    KIND_MBM = 0x0031,
    KIND_BSD = 0x0038,
    KIND_RDSK = 0x0048,          // has no name: shown as 0048
    KIND_X68 = 0x0068,
    KIND_SUPERFLOPPY = 0x0080,
    KIND_SUPERFLOPPY_LIKE = 0x0081,
    KIND_SUPERFLOPPY_UNSURE = 0x0083,
    KIND_FLOPPY = 0x0084,
    KIND_OPTICAL = 0x0088,
    KIND_IBM = 0x0101,
    KIND_IBM2 = 0x0201,
    KIND_MS95 = 0x0301,
    KIND_IBM4 = 0x0401,
    KIND_IBM5 = 0x0501,
    KIND_IBM6 = 0x0601,
    KIND_WIN7 = 0x0701,
    KIND_UNKNOWN = 0x0800,
    KIND_GPT = 0x1000,
    KIND_GPT_PLUS = 0x1001,
    KIND_HYBRID_GPT = 0x1701,
    KIND_NEC_PLUS = 0x8001,
};
