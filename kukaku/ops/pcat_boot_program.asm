; The PC/AT boot program KUKAKU puts into bytes 0 to 439 of a PC/AT sector 0.
;
; The BIOS loads it to 0000:7C00 with DL = the boot drive.  It moves itself
; to 0000:0600, takes the first of the four table entries marked active
; (80h), loads that partition's first sector to 0000:7C00 (extended read
; when the BIOS offers it, else a CHS read from the entry's start address,
; with a few retries and a disk reset between them), checks its 55 AA and
; jumps to it with DL = the boot drive and DS:SI = the entry.  A failure is
; shown on the screen and on COM1, and the machine halts.
;
; Assemble: nasm -f bin -o pcat_boot_program.bin pcat_boot_program.asm
; The 440 bytes are kept masked in pcat_boot_program.cpp (tools/pcat-boot-bytes
; prints that array from the assembled file).

bits 16
org 0x0600

LOAD_ADDRESS    equ 0x7C00
TABLE           equ 0x0600 + 0x1BE
ENTRY_BYTES     equ 16
READ_TRIES      equ 4
COM1_DATA       equ 0x3F8
COM1_STATUS     equ 0x3FD

start:
        cli
        xor     ax, ax
        mov     ss, ax
        mov     sp, LOAD_ADDRESS
        mov     ds, ax
        mov     es, ax
        sti
        cld
        mov     si, LOAD_ADDRESS
        mov     di, 0x0600
        mov     cx, 256
        rep movsw
        jmp     0x0000:relocated

relocated:
        mov     [boot_drive], dl
        mov     si, TABLE
        mov     cx, 4
find_active:
        cmp     byte [si], 0x80
        je      found
        add     si, ENTRY_BYTES
        loop    find_active
        mov     si, no_active_text
        jmp     fail

found:
        mov     [entry], si
        ; The sector number for an extended read.
        mov     ax, [si + 8]
        mov     [packet_lba], ax
        mov     ax, [si + 10]
        mov     [packet_lba + 2], ax
        mov     ah, 0x41
        mov     bx, 0x55AA
        mov     dl, [boot_drive]
        int     0x13
        jc      no_extensions
        cmp     bx, 0xAA55
        jne     no_extensions
        test    cl, 1                   ; packet access supported
        jz      no_extensions
        mov     byte [extended], 1
no_extensions:

        mov     di, READ_TRIES
read_sector:
        mov     si, [entry]
        mov     dl, [boot_drive]
        cmp     byte [extended], 0
        je      chs_read
        mov     si, packet
        mov     ah, 0x42
        jmp     do_read
chs_read:
        mov     dh, [si + 1]
        mov     cx, [si + 2]
        mov     bx, LOAD_ADDRESS
        mov     ax, 0x0201
do_read:
        int     0x13
        jnc     read_done
        xor     ah, ah                  ; reset the disk, then again
        mov     dl, [boot_drive]
        int     0x13
        dec     di
        jnz     read_sector
        mov     si, read_error_text
        jmp     fail

read_done:
        mov     si, no_boot_sector_text
        cmp     word [LOAD_ADDRESS + 510], 0xAA55
        jne     fail
        mov     si, [entry]
        mov     dl, [boot_drive]
        jmp     0x0000:LOAD_ADDRESS

; Shows the text at SI on the screen and on COM1, then halts.
fail:
        lodsb
        test    al, al
        jz      halt
        push    ax
        mov     ah, 0x0E
        mov     bx, 0x0007
        int     0x10
        mov     dx, COM1_STATUS
wait_com1:
        in      al, dx
        test    al, 0x20                ; transmitter empty (FFh: no port)
        jz      wait_com1
        pop     ax
        mov     dl, COM1_DATA & 0xFF
        out     dx, al
        jmp     fail
halt:
        cli
        hlt
        jmp     halt

no_active_text:         db "No active partition", 13, 10, 0
read_error_text:        db "Read error", 13, 10, 0
no_boot_sector_text:    db "No boot sector", 13, 10, 0

; The disk address packet of the extended read: one sector to 0000:7C00.
packet:
        db      16, 0
        dw      1
        dw      LOAD_ADDRESS, 0
packet_lba:
        dd      0, 0

boot_drive:     db 0
extended:       db 0
entry:          dw 0

%if ($ - $$) > 440
%error "the boot program exceeds 440 bytes"
%endif
        times 440 - ($ - $$) db 0
