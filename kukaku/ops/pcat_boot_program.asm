; The PC/AT boot program KUKAKU puts into bytes 0 to 439 of a PC/AT sector 0.
;
; The BIOS loads it to 0000:7C00 with DL = the boot drive.  It moves itself
; to 0000:0600, takes the first of the four table entries marked active
; (80h), loads that partition's first sector to 0000:7C00, checks its 55 AA
; and jumps to it with DL = the boot drive and DS:SI = the entry.  A failure
; is shown on the screen and on COM1, and the machine then waits with
; interrupts on, so that Ctrl-Alt-Del (the BIOS keyboard handler) restarts it.
;
; The sector is read with the extended read when the BIOS offers it.  Else
; the program works out the cylinder, head and sector of the entry's start
; sector number from the drive geometry that INT 13h AH=08h reports and
; reads by CHS.  The entry's own CHS fields are not used: they are in the
; geometry of whatever wrote the table (KUKAKU writes them in the PC-98
; BIOS's, which a PC/AT BIOS need not share), and FE/FFFF where the start
; lies past cylinder 1022.  A start beyond cylinder 1023 of the
; BIOS geometry cannot be reached by a CHS read and is a read error.  Both
; reads are tried a few times with a disk reset between them.  Every try
; starts afresh: a failed extended read leaves the count of sectors it read
; (0) in the disk address packet, so the packet is built again from its
; pattern, and the 55 AA at 0000:7DFE is cleared, since the BIOS loaded
; this program's own sector there and a read that brought nothing would
; otherwise find that mark.
;
; 8086 code throughout: no 32-bit registers, short conditional jumps.
;
; Assemble: nasm -f bin -o pcat_boot_program.bin pcat_boot_program.asm
; The 440 bytes are kept masked in pcat_boot_program.cpp (tools/pcat-boot-bytes
; prints that array from the assembled file).  With -DNO_EXTENSIONS_TEST
; the program treats every BIOS as one without the extended read; the
; tests use that build to boot through the CHS read.

cpu 8086
bits 16
org 0x0600

LOAD_ADDRESS    equ 0x7C00
BOOT_MARK       equ LOAD_ADDRESS + 510
TABLE           equ 0x0600 + 0x1BE
PACKET_COPY     equ 0x0800          ; the packet each read is given, past our copy
PACKET_BYTES    equ 16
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
%ifdef NO_EXTENSIONS_TEST
        stc
%endif
        jc      no_extensions
        cmp     bx, 0xAA55
        jne     no_extensions
        test    cl, 1                   ; packet access supported
        jz      no_extensions
        mov     byte [extended], 1
        jmp     read_start

no_extensions:
        ; The CHS address of the start sector in the BIOS geometry.
        mov     ah, 0x08
        mov     dl, [boot_drive]
        int     0x13                    ; (ES is set again before each read)
        jc      read_failed
        and     cl, 0x3F                ; sectors per track
        jz      read_failed
        xor     ch, ch
        mov     bx, cx
        mov     al, dh
        xor     ah, ah
        inc     ax                      ; heads, 1 to 256
        mul     cx
        mov     cx, ax                  ; sectors per cylinder, at most 16128
        mov     si, [entry]
        xor     dx, dx
        mov     ax, [si + 10]
        div     cx
        test    ax, ax                  ; cylinder 65536 or more
        jnz     read_failed
        mov     ax, [si + 8]
        div     cx                      ; AX = cylinder, DX = sector in it
        cmp     ax, 1023
        ja      read_failed
        xchg    ax, dx
        div     bl                      ; AL = head, AH = sector - 1
        mov     ch, dl                  ; cylinder bits 0-7
        ror     dh, 1                   ; cylinder bits 8-9 to bits 6-7
        ror     dh, 1
        inc     ah
        or      ah, dh
        mov     cl, ah
        mov     [chs_cylinder_sector], cx
        mov     [chs_head], al

read_start:
        mov     byte [tries_left], READ_TRIES
read_sector:
        ; All that a read depends on is set again, whatever the BIOS did to
        ; it on the try before: the direction flag, ES, the mark, the packet.
        cld
        xor     ax, ax
        mov     es, ax
        mov     [BOOT_MARK], ax         ; only the sector read may bring one
        mov     si, packet_pattern
        mov     di, PACKET_COPY
        mov     cx, PACKET_BYTES / 2
        rep movsw
        mov     dl, [boot_drive]
        cmp     byte [extended], 0
        je      chs_read
        mov     si, PACKET_COPY
        mov     ah, 0x42
        jmp     do_read
chs_read:
        mov     dh, [chs_head]
        mov     cx, [chs_cylinder_sector]
        mov     bx, LOAD_ADDRESS
        mov     ax, 0x0201
do_read:
        int     0x13
        jnc     read_done
        xor     ah, ah                  ; reset the disk, then again
        mov     dl, [boot_drive]
        int     0x13
        dec     byte [tries_left]
        jnz     read_sector
read_failed:
        mov     si, read_error_text
        jmp     fail

read_done:
        mov     si, no_boot_sector_text
        cmp     word [BOOT_MARK], 0xAA55
        jne     fail
        mov     si, [entry]
        mov     dl, [boot_drive]
        jmp     0x0000:LOAD_ADDRESS

; Shows the text at SI on the screen and on COM1, then waits for good.
fail:
        cld                             ; (after INT 10h as well)
        lodsb
        test    al, al
        jz      halt
        push    ax
        mov     ah, 0x0E
        mov     bx, 0x0007
        int     0x10
        mov     dx, COM1_STATUS
        mov     cx, 0xFFFF              ; a port that never gets ready is given up
wait_com1:
        in      al, dx
        test    al, 0x20                ; transmitter empty (FFh: no port)
        loopz   wait_com1
        pop     ax
        mov     dl, COM1_DATA & 0xFF
        out     dx, al
        jmp     fail
halt:
        sti                             ; the keyboard handler must run for
        hlt                             ; Ctrl-Alt-Del to restart the machine
        jmp     halt

no_active_text:         db "No active partition", 13, 10, 0
read_error_text:        db "Read error", 13, 10, 0
no_boot_sector_text:    db "No boot sector", 13, 10, 0

; The pattern of the disk address packet of the extended read: one sector
; to 0000:7C00.
packet_pattern:
        db      16, 0
        dw      1
        dw      LOAD_ADDRESS, 0
packet_lba:
        dd      0, 0

boot_drive:     db 0
tries_left:     db 0
extended:       db 0
entry:          dw 0
chs_cylinder_sector:    dw 0            ; CX of the CHS read
chs_head:               db 0            ; DH of the CHS read

%if ($ - $$) > 440
%error "the boot program exceeds 440 bytes"
%endif
        times 440 - ($ - $$) db 0
