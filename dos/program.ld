/* The MS-DOS executables: an MZ header, the code in its own segment, then
   the data segment, which the header's SS names.  Offsets in both segments
   start at 0.  The boot-code area and settings block lead the data, so in
   the file they lie right after the code, inside the windows SONAE searches
   and before any other bytes of the data.

   Data segment, 64 KiB: initialised data, uninitialised data, the near
   heap up to STACK_BYTES below the top, the stack.  No relocations: the
   start-up code takes DS from SS. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

HEADER_BYTES = 48;

STACK_BYTES = 0x1800;
__stack_top = 0xFFF0;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                               /* "MZ" */
    SHORT(__file_bytes % 512)                   /* bytes in the last page */
    SHORT((__file_bytes + 511) / 512)           /* pages */
    SHORT(0)                                    /* relocations */
    SHORT(HEADER_BYTES / 16)                    /* header paragraphs */
    SHORT(__extra_paragraphs)                   /* minimum memory past the image */
    SHORT(__extra_paragraphs)                   /* maximum: the same, the rest stays free */
    SHORT(__code_paragraphs)                    /* SS: the data segment */
    SHORT(__stack_top)                          /* SP */
    SHORT(0)                                    /* checksum */
    SHORT(_start)                               /* IP */
    SHORT(0)                                    /* CS: the code segment */
    SHORT(0x1C)                                 /* relocation table: empty */
    SHORT(0)                                    /* overlay */
    /* Where the settings block and the boot-code area lie in the file, so
       that the host reads them without a search; 0 in a program without
       them (the link defines PROGRAM_CARRIES_BOOT_AREA for KUKAKU).
       bootarea/exe_layout.h names these places. */
    BYTE(0x4B) BYTE(0x4B) BYTE(0x50) BYTE(0x54) /* "KKPT" */
    SHORT(DEFINED(PROGRAM_CARRIES_BOOT_AREA) ? HEADER_BYTES + SIZEOF(.text) + displayStyleRecord : 0)
    SHORT(DEFINED(PROGRAM_CARRIES_BOOT_AREA) ? HEADER_BYTES + SIZEOF(.text) + firstStartMarker : 0)
    SHORT(DEFINED(PROGRAM_CARRIES_BOOT_AREA) ? HEADER_BYTES + SIZEOF(.text) + bootCodeArea : 0)
    . = HEADER_BYTES;
  }

  .text 0 : AT(HEADER_BYTES)
  {
    *(.startup)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_paragraphs = SIZEOF(.text) / 16;

  .data 0 : AT(HEADER_BYTES + SIZEOF(.text))
  {
    *(.data.displayStyleRecord)
    *(.data.firstStartMarker)
    *(.data.bootCodeArea)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(16);
  }
  __file_bytes = HEADER_BYTES + SIZEOF(.text) + SIZEOF(.data);

  .bss (NOLOAD) : ALIGN(2)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(2);
    __bss_end = .;
  }
  __heap_start = __bss_end;
  __heap_end = __stack_top + 16 - STACK_BYTES;
  __extra_paragraphs = 0x1000 - SIZEOF(.data) / 16;

  /* Nothing runs before the program entry: no static constructors. */
  .init_array (NOLOAD) : { *(.init_array*) *(.ctors*) }

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}

ASSERT(__file_bytes <= 65535, "the executable is longer than 65535 bytes")
ASSERT(__heap_end >= __heap_start + 0x800, "the data segment leaves less than 2 KiB of near heap")
ASSERT(SIZEOF(.init_array) == 0, "a static constructor would never run: make the object constant data")
ASSERT(SIZEOF(.text) < 0x10000, "the code does not fit one segment")
