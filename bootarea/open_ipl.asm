; The PC-98 IPL of KUKAKU's open boot code: sector 0 of a PC-98 fixed disk.
;
; The BIOS loads the disk's first sector (or its first 1024 bytes) to
; 1FC0h:0000 or 1FE0h:0000 and enters it at offset 0.  The IPL relies only
; on its own 256 bytes, on the segment it runs in being CS, and on the boot
; drive's DA/UA in 0000:0584 (AL at entry is not reliable).
;
; It asks the disk BIOS for the sector size (sense, AH=84h), reads the boot
; menu that KUKAKU writes from byte 1024 of 256- and 512-byte disks and
; from sector 2 of longer ones (7168 bytes, rounded up to whole sectors) to
; 2200h:0000 by CHS, tries the read three times with a recalibrate between
; the tries, checks the menu's head (E9 D1 02 20) and enters it at
; 2200h:0000 with DX = the IPL's own segment and the BIOS's stack as it
; found it, so that the menu can hand back with a far return.
;
; On a failure it writes one line to the first row of the text screen, waits
; for a key and hands back to the BIOS with a far return.
;
; 8086 code throughout.
;
; Assemble: nasm -f bin -o open_ipl.bin open_ipl.asm

cpu 8086
bits 16
org 0

BOOT_DAUA       equ 0x0584          ; 0000:0584, the boot drive's DA/UA
MENU_SEGMENT    equ 0x2200
MENU_BYTES      equ 7168
MENU_SECTOR     equ 2               ; on disks with sectors of 512 bytes or more
MENU_SECTOR_SMALL equ 4             ; on 256-byte sectors
READ_TRIES      equ 3
TEXT_VRAM       equ 0xA000
WHITE           equ 0xE1

start:
        jmp     short entry
        nop
        nop
        db      "IPL1"
        db      0, 0, 0, 0

entry:
        cld
        xor     ax, ax
        mov     ds, ax
        mov     al, [BOOT_DAUA]
        mov     ah, 0x84                ; sense: BX = sector size
        int     0x1B
        jc      read_failed
        ; The menu's first sector, and its 7168 bytes in whole sectors.
        mov     dl, MENU_SECTOR
        cmp     bx, 256
        jne     .long_sectors
        mov     dl, MENU_SECTOR_SMALL
.long_sectors:
        mov     cx, bx
        dec     cx
        add     cx, MENU_BYTES
        neg     bx
        and     bx, cx
        mov     si, READ_TRIES
.read:
        mov     ax, MENU_SEGMENT
        mov     es, ax
        xor     bp, bp
        xor     cx, cx                  ; cylinder 0, head 0, sector DL
        xor     dh, dh
        mov     al, [BOOT_DAUA]
        mov     ah, 0x06
        push    bx
        push    dx
        int     0x1B
        pop     dx
        pop     bx
        jnc     .loaded
        dec     si
        jz      read_failed
        push    ax
        mov     al, [BOOT_DAUA]
        mov     ah, 0x07                ; recalibrate
        int     0x1B
        pop     ax
        jmp     short .read

.loaded:
        cmp     word [es:0], 0xD1E9
        jne     no_menu
        cmp     word [es:2], 0x2002
        jne     no_menu
        mov     dx, cs
        push    es
        xor     ax, ax
        push    ax
        retf                            ; the menu, at 2200h:0000

no_menu:
        mov     si, no_menu_text
        jmp     short show
read_failed:
        ; The BIOS status in hex in the line's last digits.
        mov     si, read_error_text
        mov     bx, status_digits
        mov     cx, 0x0204
        mov     al, ah
.digit:
        rol     al, cl
        push    ax
        and     al, 0x0F
        add     al, '0'
        cmp     al, '9'
        jbe     .decimal
        add     al, 'A' - '9' - 1
.decimal:
        mov     [cs:bx], al
        inc     bx
        pop     ax
        dec     ch
        jnz     .digit

show:
        mov     ax, TEXT_VRAM
        mov     es, ax
        xor     di, di
        mov     ah, 0
.char:
        mov     al, [cs:si]
        inc     si
        test    al, al
        jz      .shown
        mov     byte [es:di + 0x2000], WHITE
        stosw
        jmp     short .char
.shown:
        mov     ah, 0x0C                ; text display on
        int     0x18
        mov     ah, 0x00                ; wait for a key
        int     0x18
        retf                            ; back to the BIOS

read_error_text:
        db      "Boot menu read error "
status_digits:
        db      "00h, press a key", 0
no_menu_text:
        db      "No boot menu, press a key", 0

        times 254 - ($ - $$) db 0
        db      0x55, 0xAA
