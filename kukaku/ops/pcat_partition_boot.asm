; The boot program of a FAT16 partition KUKAKU formats on a PC/AT disk: the
; bytes from offset 71 of its boot sector, where the jump at offset 0 lands.
;
; A boot program in the disk's first sector (ours, or any other) loads the
; sector to linear address 7C00h and jumps to its start, with CS:IP either
; 0000:7C00 or 07C0:0000.  The first instruction sets CS to 0 so that the
; rest runs at the addresses it was assembled for.  The partition holds no
; system yet: the program says so on the screen and on COM1, waits for a
; key and hands back to the BIOS with INT 18h (boot the next device), then
; INT 19h (boot again) should that return.  It waits with interrupts on, so
; that Ctrl-Alt-Del still restarts the machine.  MS-DOS's SYS replaces it
; when a system is installed.
;
; 8086 code throughout; it fits the 185 bytes from offset 71 of a 256-byte
; sector, so every sector size carries the same program.
;
; Assemble: nasm -f bin -o pcat_partition_boot.bin pcat_partition_boot.asm
; The bytes are kept in pcat_partition_boot.cpp (tools/partition-boot-bytes
; prints that array from the assembled file).

cpu 8086
bits 16
org 0x7C00 + 71

STACK_TOP       equ 0x7C00
COM1_DATA       equ 0x3F8
COM1_STATUS     equ 0x3FD

start:
        jmp     0x0000:normalized

normalized:
        cli
        xor     ax, ax
        mov     ss, ax
        mov     sp, STACK_TOP
        mov     ds, ax
        sti
        cld
        xor     bp, bp                  ; 1 once COM1 has been given up
        mov     si, message
print:
        lodsb
        test    al, al
        jz      flush_keys
        push    ax
        mov     ah, 0x0E
        mov     bx, 0x0007
        int     0x10
        pop     ax
        test    bp, bp
        jnz     print
        mov     dx, COM1_STATUS
        mov     cx, 0xFFFF              ; a port that never gets ready is given up
wait_com1:
        xchg    ax, bx
        in      al, dx
        xchg    ax, bx
        test    bl, 0x20                ; transmitter empty (FFh: no port)
        loopz   wait_com1
        jz      give_up_com1
        mov     dl, COM1_DATA & 0xFF
        out     dx, al
        jmp     print
give_up_com1:
        inc     bp
        jmp     print

; Keys pressed before the message was shown do not count.
flush_keys:
        mov     ah, 0x01
        int     0x16
        jz      wait_key
        xor     ah, ah
        int     0x16
        jmp     flush_keys
wait_key:
        xor     ah, ah
        int     0x16
        int     0x18
        int     0x19
halt:
        sti
        hlt
        jmp     halt

message:
        db      "This partition holds no operating system.", 13, 10
        db      "Press a key to continue.", 13, 10, 0

%if ($ - $$) > 256 - 71
%error "the partition boot program exceeds 185 bytes"
%endif
