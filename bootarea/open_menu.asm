; The fixed-disk boot menu of KUKAKU's own boot code.
;
; Assemble: nasm -f bin -o open_menu.bin open_menu.asm

cpu 8086
bits 16
org 0

MENU_CODE_BYTES equ 7168        ; what KUKAKU writes of the image
MENU_AREA_BYTES equ 7680        ; the whole boot-menu image

head:
        jmp near main           ; E9 D1 02: the menu's head
        times 83 - ($ - $$) db ' '
title:
        db "KUKAKU PC-98 fixed-disk boot menu, open boot code - version "
version:
        db "0.10"
        times 208 - ($ - $$) db 0
        times 724 - ($ - $$) db 0
main:
        retf

code_end:
        times MENU_CODE_BYTES - ($ - $$) db 0
        times MENU_AREA_BYTES - ($ - $$) db 0

%if version - head != 143
%error "the version text must stand at offset 143"
%endif
