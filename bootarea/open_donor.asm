; OPENBOOT.BIN, the donor file that carries the open boot code to SONAE:
; a 16-byte head naming the file, then the IPL (open_ipl.bin, 256 bytes)
; and the boot menu (open_menu.bin, 7680 bytes) as they were assembled.
; SONAE takes the IPL at its head and the menu at its head behind the IPL
; (sonae/open_donor_format.h gives the same layout to the programs).
;
; Assemble: nasm -f bin -i BOOTCODE_DIR/ -o OPENBOOT.BIN open_donor.asm

        db      "KUKAKU OPENBOOT", 0x1A

ipl:    incbin  "open_ipl.bin"
%if $ - ipl != 256
%error "open_ipl.bin is not 256 bytes"
%endif

menu:   incbin  "open_menu.bin"
%if $ - menu != 7680
%error "open_menu.bin is not 7680 bytes"
%endif
