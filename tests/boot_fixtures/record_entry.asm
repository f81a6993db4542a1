; A boot program for the tests: it records the state it was entered with
; into a sector of its disk, then hands control back.  It serves both as a
; disk's first sector (entered by the BIOS) and as a partition's boot
; sector (entered by a boot menu).  8086 code, position-independent: it
; works at any CS:IP and needs only its own 256 bytes in memory; the bytes
; after them (one sector's worth) are its buffer, so a loader that brings
; two sectors or more, as a boot menu does, loses nothing of its own.
;
; Assemble: nasm -f bin -o record_entry.bin record_entry.asm (256 bytes).
;
; Settings, patched into the image before it goes onto the disk:
;   F8h  dword  the linear sector the record is written to
;   FCh  byte   0
;   FDh  byte   how it ends: 00h a far return to SS:SP as it was at entry
;               (every register and the flags as they came), 01h a jump to
;               the reset vector FFFF:0000
;   FEh  55h AAh
;
; The disk written is the one at 0000:0584.  The record, at the start of
; that sector (the rest of the sector zero):
;   00h  8 bytes  "ENTRYREC"
;   08h  words    ES DS BP DI SI DX CX BX AX FLAGS SP CS IP SS at entry
;                 (the order it pushes them in; IP: the offset of the
;                 program's first byte in CS)
;   24h  byte     0000:0584 (the boot DA/UA)
;   25h  byte     0000:055D (SASI/IDE units)
;   26h  byte     0000:0482 (SCSI units)
;   27h  byte     the status (AH) of the sense INT 1Bh AH=84h of the DA/UA
;   28h  word     the sector size the sense reported (256 when it failed:
;                 the record is then written as 256 bytes)
;   30h  32 bytes at DS:SI as entered
;   50h  32 bytes at ES:SI as entered
;   70h  16 bytes at SS:SP as entered (a far return address on top)
;
; The sector is written with INT 1Bh AH=05h, linear address (AL bit 7
; clear), from a buffer at CS:0100h, or at the next 64 KiB boundary when
; that buffer would cross one.  Nothing is shown on the screen.

        bits 16
        cpu 8086
        org 0

RECORD_SECTOR   equ 0F8h
RECORD_END      equ 0FDh

start:
        jmp short code
        nop
        nop
        db 'IPL1'

code:
        pushf
        push ax
        push bx
        push cx
        push dx
        push si
        push di
        push bp
        push ds
        push es
        mov bp, sp              ; ES DS BP DI SI DX CX BX AX FLAGS from [bp+0]
        call here
here:   pop bx
        sub bx, here            ; the offset of byte 0 in CS
        push bx                 ; [bp-2] base
        xor ax, ax
        mov es, ax
        mov al, [es:0584h]
        push ax                 ; [bp-4] DA/UA in AL
        mov ah, 84h
        int 1Bh
        push ax                 ; [bp-6] status in AH
        jnc sensed
        mov bx, 256
sensed: push bx                 ; [bp-8] sector size

        ; The buffer: CS:0100h unless it crosses 64 KiB.
        mov ax, cs
        add ax, 10h
        mov dx, ax
        and dx, 0FFFh
        mov cl, 4
        shl dx, cl
        neg dx                  ; room up to the boundary (0: all 64 KiB)
        jz fits
        cmp dx, bx
        jae fits
        add ax, 0FFFh
        and ax, 0F000h
fits:   mov es, ax
        cld
        xor di, di
        mov cx, bx
        xor al, al
        rep stosb

        xor di, di
        push cs
        pop ds
        mov si, [bp-2]
        add si, signature
        mov cl, 4
        rep movsw
        push ss                 ; the registers as pushed
        pop ds
        mov si, bp
        mov cl, 10
        rep movsw
        lea ax, [bp+20]         ; SP
        stosw
        mov ax, cs
        stosw
        mov ax, [bp-2]          ; IP
        stosw
        mov ax, ss
        stosw
        mov ds, cx
        mov al, [0584h]
        stosb
        mov al, [055Dh]
        stosb
        mov al, [0482h]
        stosb
        mov al, [bp-5]          ; the sense status
        stosb
        mov ax, [bp-8]
        stosw
        add di, 6
        mov ds, [bp+2]          ; DS:SI
        mov si, [bp+8]
        mov cl, 32
        rep movsb
        mov ds, [bp+0]          ; ES:SI
        mov si, [bp+8]
        mov cl, 32
        rep movsb
        push ss                 ; SS:SP
        pop ds
        lea si, [bp+20]
        mov cl, 16
        rep movsb

        push cs
        pop ds
        mov si, [bp-2]
        mov cx, [si + RECORD_SECTOR]
        mov dx, [si + RECORD_SECTOR + 2]
        mov bx, [bp-8]
        mov ax, [bp-4]
        and al, 7Fh
        mov ah, 05h
        push bp
        xor bp, bp
        int 1Bh
        pop bp
        mov si, [bp-2]
        cmp byte [si + RECORD_END], 1
        jne back
        jmp 0FFFFh:0000h
back:   mov sp, bp
        pop es
        pop ds
        pop bp
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        pop ax
        popf
        retf

signature:      db 'ENTRYREC'

        times RECORD_SECTOR - ($ - $$) db 0
        dd 0
        db 0
        db 0
        db 55h, 0AAh
