; The PC-98 IPL of KUKAKU's own boot code: sector 0 of a PC-98 fixed disk.
;
; Assemble: nasm -f bin -o open_ipl.bin open_ipl.asm

cpu 8086
bits 16
org 0

start:
        jmp short entry
        nop
        nop
        db "IPL1"
        db 0, 0, 0, 0
entry:
        retf

        times 254 - ($ - $$) db 0
        db 0x55, 0xAA
