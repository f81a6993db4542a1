; The fixed-disk boot menu of KUKAKU's open boot code.
;
; KUKAKU writes the first 7168 bytes of this image to byte 1024 of a PC-98
; disk with 256- or 512-byte sectors and to sector 2 of one with longer
; sectors; the IPL (open_ipl.asm) reads it to 2200h:0000 and enters it at
; offset 0 with DX = the segment the BIOS loaded the IPL to and the BIOS's
; stack as the BIOS left it, its return address on top.
;
; The menu lists every partition marked bootable (mid bit 7) on every fixed
; disk the BIOS work area names (0000:055D bits 0-3: 80h-83h; 0000:0482:
; A0h-A7h) and boots the one the user picks:
;
; - the partition's boot sector, two sectors from the entry's IPL address
;   (bytes 4-7: sector, head, cylinder), is read by CHS to
;   (1D00h - sector size / 4 - 100h):0000;
; - sector 0 and the table sector of its disk, one after the other, are put
;   where the IPL was loaded (1FC0h or 1FE0h as the BIOS chose; the table
;   then lies at that segment's offset sector size);
; - 0000:0584 := its disk's DA/UA, and it is entered by a far call with
;   AH = 0, AL = DA/UA, BX = 2 * sector size, CX = cylinder, DH = head,
;   DL = sector of the address it was read from, ES = CS = the segment it
;   was read to, SI = sector size + 32 * entry index (its entry, from the
;   segment sector 0 lies in), DS = DI = BP = 0, SS:SP the menu's stack.
;
; A boot sector that far-returns, one that is all zero, or one that cannot
; be read brings the list back with a line that says why.  ESC hands back
; to the BIOS with a far return on the BIOS's stack.  The menu writes to no
; disk.
;
; 8086 code throughout; reads by CHS (AL = DA/UA with bit 7 set), each tried
; three times with a recalibrate between the tries.
;
; Assemble: nasm -f bin -o open_menu.bin open_menu.asm

cpu 8086
bits 16
org 0

MENU_CODE_BYTES equ 7168        ; what KUKAKU writes of the image
MENU_AREA_BYTES equ 7680        ; the whole boot-menu image

; The BIOS work area.
BOOT_DAUA       equ 0x0584
DISK_EQUIPMENT  equ 0x055D      ; bits 0-3: units 80h-83h
SCSI_EQUIPMENT  equ 0x0482      ; bits 0-7: units A0h-A7h

; The partition boot sector's load segment is BOOT_LOAD_BASE - sector size / 4.
BOOT_LOAD_BASE  equ 0x1D00 - 0x100

; Disk BIOS.
DISK_READ       equ 0x06
DISK_RECALIBRATE equ 0x07
DISK_SENSE      equ 0x84
READ_TRIES      equ 3

; Keys (INT 18h AH=00h: AH scan code, AL character).
KEY_ESC         equ 0x1B
KEY_RETURN      equ 0x0D
SCAN_UP         equ 0x3A
SCAN_DOWN       equ 0x3D

; The text screen.
TEXT_VRAM       equ 0xA000
ATTRIBUTE_PLANE equ 0x2000
COLUMNS         equ 80
ROWS            equ 25
WHITE           equ 0xE1
WHITE_REVERSE   equ 0xE5
CYAN            equ 0xA1
YELLOW          equ 0xC1
RED             equ 0x41

TITLE_ROW       equ 0
HEADER_ROW      equ 2
LIST_ROW        equ 3
LIST_ROWS       equ 18
MESSAGE_ROW     equ 22
HELP_ROW        equ 24

; Columns of a partition's line.
COLUMN_NUMBER   equ 1
COLUMN_DISK     equ 5
COLUMN_PART     equ 11
COLUMN_NAME     equ 17
COLUMN_SIZE     equ 35
COLUMN_SYSTEM   equ 48

; PC-98 table entries.
ENTRY_BYTES     equ 32
ENTRY_MID       equ 0
ENTRY_SID       equ 1
ENTRY_IPL_SECTOR equ 4
ENTRY_IPL_HEAD  equ 5
ENTRY_IPL_CYLINDER equ 6
ENTRY_START_CYLINDER equ 10
ENTRY_END_CYLINDER equ 14
ENTRY_NAME      equ 16
NAME_BYTES      equ 16
MID_BOOTABLE    equ 0x80
SID_ACTIVE      equ 0x80
TABLE_BYTES     equ 512         ; 16 entries; 8 on 256-byte sectors

MAX_DISKS       equ 12
MAX_LINES       equ 256
LINE_NOTE       equ 0xFF        ; a line's entry byte on a disk's note

; A disk record.
DISK_DAUA       equ 0
DISK_STATE      equ 1
DISK_STATUS     equ 2
DISK_NUMBER     equ 3
DISK_SECTOR_SIZE equ 4
DISK_HEADS      equ 6
DISK_SECTORS    equ 7
DISK_ENTRIES    equ 8
DISK_MB_SHIFT   equ 9
DISK_TABLE      equ 10
DISK_RECORD_BYTES equ 16

; Disk states.
STATE_LISTED    equ 0
STATE_NOT_READY equ 1
STATE_READ_ERROR equ 2
STATE_NO_TABLE  equ 3
STATE_NOTHING_BOOTABLE equ 4
STATE_SECTOR_SIZE equ 5

; The menu's data, past the image and the spill of its read.
absolute 0x2000
bios_sp:        resw 1
bios_ss:        resw 1
sector0_segment: resw 1
saved_sp:       resw 1
boot_target:    resw 2          ; offset, segment
message:        resw 1          ; the line under the list, 0 for none
message_status: resb 1
boot_daua:      resb 1
disk_count:     resw 1
line_count:     resw 1
cursor:         resw 1          ; a line index
top_line:       resw 1
current_disk:   resw 1          ; the disk record being scanned or booted
attribute:      resb 1
position:       resw 1          ; row in the high byte, column in the low
current_entry:  resw 1
                alignb 16
disks:          resb DISK_RECORD_BYTES * MAX_DISKS
lines:          resw MAX_LINES  ; disk index, entry index (or LINE_NOTE)
                alignb 16
tables:         resb TABLE_BYTES * MAX_DISKS
data_end:

; Sector 0 and the table sector of a disk, read at once; within one 64 KiB
; page of memory (22000h + 4000h .. + 6000h), as the disk's DMA needs.
SECTOR_BUFFER   equ 0x4000
SECTOR_BUFFER_BYTES equ 2 * 4096

section .text

head:
        jmp     near main       ; E9 D1 02: the menu's head
        times 83 - ($ - $$) db ' '
title:
        db      "KUKAKU PC-98 fixed-disk boot menu, open boot code - version "
version:
        db      "1.00", 0
        times 724 - ($ - $$) db 0

main:
        cli
        mov     [cs:bios_ss], ss
        mov     [cs:bios_sp], sp
        mov     ax, cs
        mov     ss, ax
        xor     sp, sp
        sti
        cld
        mov     ds, ax
        mov     es, ax
        mov     [sector0_segment], dx
        xor     ax, ax
        mov     es, ax
        mov     al, [es:BOOT_DAUA]
        mov     [boot_daua], al
        mov     bl, [es:DISK_EQUIPMENT]
        mov     bh, [es:SCSI_EQUIPMENT]
        push    ds
        pop     es
        call    scan_disks
        call    first_cursor
        mov     word [message], 0

menu_loop:
        call    draw_screen
        mov     ah, 0x00
        int     0x18
        mov     word [message], 0
        cmp     al, KEY_ESC
        je      leave_to_bios
        cmp     al, KEY_RETURN
        je      .boot
        cmp     ah, SCAN_UP
        je      .up
        cmp     ah, SCAN_DOWN
        je      .down
        cmp     al, '0'
        jb      menu_loop
        cmp     al, '9'
        ja      menu_loop
        sub     al, '0'
        jnz     .numbered
        mov     al, 10
.numbered:
        call    nth_entry
        jc      menu_loop
        mov     [cursor], cx
        jmp     menu_loop
.up:
        mov     cx, [cursor]
.up_next:
        jcxz    menu_loop
        dec     cx
        call    is_entry_line
        jc      .up_next
        mov     [cursor], cx
        jmp     menu_loop
.down:
        mov     cx, [cursor]
.down_next:
        inc     cx
        cmp     cx, [line_count]
        jae     menu_loop
        call    is_entry_line
        jc      .down_next
        mov     [cursor], cx
        jmp     menu_loop
.boot:
        mov     cx, [cursor]
        call    is_entry_line
        jc      .nothing
        call    boot_partition
        jmp     menu_loop
.nothing:
        mov     word [message], nothing_text
        jmp     menu_loop

leave_to_bios:
        call    clear_screen
        cli
        mov     ss, [bios_ss]
        mov     sp, [bios_sp]
        sti
        retf

; --- Disks and lines --------------------------------------------------------

; BL: the units 80h-83h, BH: the units A0h-A7h, one bit each.
scan_disks:
        xor     ax, ax
        mov     [disk_count], ax
        mov     [line_count], ax
        mov     al, 0x80
        mov     cx, 4
.fixed:
        shr     bl, 1
        jnc     .fixed_next
        call    add_disk
.fixed_next:
        inc     al
        loop    .fixed
        mov     al, 0xA0
        mov     cx, 8
.scsi:
        shr     bh, 1
        jnc     .scsi_next
        call    add_disk
.scsi_next:
        inc     al
        loop    .scsi
        ret

; AL: a DA/UA.  Adds its record and its lines; keeps AX, BX, CX.
add_disk:
        push    ax
        push    bx
        push    cx
        mov     dx, [disk_count]
        cmp     dx, MAX_DISKS
        jae     .done
        inc     word [disk_count]
        mov     di, dx
        mov     cl, 4
        shl     di, cl
        add     di, disks
        mov     [current_disk], di
        mov     [di + DISK_DAUA], al
        inc     dx
        mov     [di + DISK_NUMBER], dl
        dec     dx
        mov     cl, 9
        shl     dx, cl
        add     dx, tables
        mov     [di + DISK_TABLE], dx
        mov     byte [di + DISK_STATUS], 0
        mov     ah, DISK_SENSE
        int     0x1B
        mov     di, [current_disk]
        jnc     .sensed
        mov     [di + DISK_STATUS], ah
        mov     byte [di + DISK_STATE], STATE_NOT_READY
        jmp     .note
.sensed:
        mov     [di + DISK_SECTOR_SIZE], bx
        mov     [di + DISK_HEADS], dh
        mov     [di + DISK_SECTORS], dl
        ; Sizes are shown in MiB: sectors >> (20 - log2 of the size).
        mov     ax, 256
        mov     cl, 12
.size:
        cmp     ax, bx
        je      .size_known
        shl     ax, 1
        dec     cl
        cmp     cl, 8
        jae     .size
        mov     byte [di + DISK_STATE], STATE_SECTOR_SIZE
        jmp     .note
.size_known:
        mov     [di + DISK_MB_SHIFT], cl
        mov     byte [di + DISK_ENTRIES], 16
        cmp     bx, 256
        jne     .read
        mov     byte [di + DISK_ENTRIES], 8
.read:
        call    read_start_sectors
        mov     di, [current_disk]
        jnc     .read_done
        mov     [di + DISK_STATUS], ah
        mov     byte [di + DISK_STATE], STATE_READ_ERROR
        jmp     .note
.read_done:
        ; Every PC-98 IPL carries "IPL1" within its first 16 bytes.
        mov     si, SECTOR_BUFFER
        mov     cx, 13
.tag:
        cmp     word [si], 'IP'
        jne     .tag_next
        cmp     word [si + 2], 'L1'
        je      .tagged
.tag_next:
        inc     si
        loop    .tag
        mov     byte [di + DISK_STATE], STATE_NO_TABLE
        jmp     .note
.tagged:
        mov     si, SECTOR_BUFFER
        add     si, [di + DISK_SECTOR_SIZE]
        mov     bx, di
        mov     di, [bx + DISK_TABLE]
        mov     cx, TABLE_BYTES / 2
        rep movsw
        mov     di, bx
        mov     byte [di + DISK_STATE], STATE_NOTHING_BOOTABLE
        mov     si, [di + DISK_TABLE]
        xor     cx, cx
.entry:
        test    byte [si + ENTRY_MID], MID_BOOTABLE
        jz      .entry_next
        ; An entry that points at sector 0 would load this disk's IPL again.
        mov     ax, [si + ENTRY_IPL_SECTOR]
        or      ax, [si + ENTRY_IPL_CYLINDER]
        jz      .entry_next
        mov     byte [di + DISK_STATE], STATE_LISTED
        mov     ah, cl
        call    add_line
.entry_next:
        add     si, ENTRY_BYTES
        inc     cl
        cmp     cl, [di + DISK_ENTRIES]
        jb      .entry
        cmp     byte [di + DISK_STATE], STATE_LISTED
        je      .done
.note:
        mov     ah, LINE_NOTE
        call    add_line
.done:
        pop     cx
        pop     bx
        pop     ax
        ret

; AH: the entry index or LINE_NOTE, for the disk being scanned.
add_line:
        push    di
        push    ax
        mov     di, [line_count]
        cmp     di, MAX_LINES
        jae     .full
        inc     word [line_count]
        shl     di, 1
        add     di, lines
        mov     ax, [current_disk]
        sub     ax, disks
        push    cx
        mov     cl, 4
        shr     ax, cl
        pop     cx
        pop     dx
        mov     ah, dh
        mov     [di], ax
        pop     di
        ret
.full:
        pop     ax
        pop     di
        ret

; CX: a line index.  Carry clear when it is a partition's line; then SI is
; its table entry and DI its disk record.
is_entry_line:
        cmp     cx, [line_count]
        jae     .no
        mov     si, cx
        shl     si, 1
        mov     ax, [lines + si]
        cmp     ah, LINE_NOTE
        je      .no
        call    line_records
        clc
        ret
.no:
        stc
        ret

; AX: a line (disk index, entry index).  DI: its disk record, SI: its entry
; in the table copy.  Keeps CX.
line_records:
        push    cx
        mov     cl, 4
        xor     dx, dx
        mov     dl, al
        mov     di, dx
        shl     di, cl
        add     di, disks
        mov     dl, ah
        mov     si, dx
        mov     cl, 5
        shl     si, cl
        add     si, [di + DISK_TABLE]
        pop     cx
        ret

; AL: 1 to 10.  CX: the line of the AL-th partition; carry when there is
; none.
nth_entry:
        xor     cx, cx
        mov     bl, al
.line:
        push    bx
        call    is_entry_line
        pop     bx
        jc      .skip
        dec     bl
        jz      .found
.skip:
        inc     cx
        cmp     cx, [line_count]
        jb      .line
        stc
        ret
.found:
        clc
        ret

; The cursor on the boot drive's active partition, else the first one.
first_cursor:
        xor     cx, cx
        mov     word [top_line], 0
        mov     word [cursor], 0xFFFF
.line:
        cmp     cx, [line_count]
        jae     .none_active
        call    is_entry_line
        jc      .next
        cmp     word [cursor], 0xFFFF
        jne     .first_known
        mov     [cursor], cx
.first_known:
        mov     al, [di + DISK_DAUA]
        cmp     al, [boot_daua]
        jne     .next
        test    byte [si + ENTRY_SID], SID_ACTIVE
        jz      .next
        mov     [cursor], cx
        ret
.next:
        inc     cx
        jmp     .line
.none_active:
        cmp     word [cursor], 0xFFFF
        jne     .done
        mov     word [cursor], 0
.done:
        ret

; --- Disk reads -------------------------------------------------------------

; DI: a disk record.  Reads its sectors 0 and 1 to SECTOR_BUFFER.  Carry and
; AH = the BIOS status on failure.
read_start_sectors:
        mov     al, [di + DISK_DAUA]
        mov     bx, [di + DISK_SECTOR_SIZE]
        shl     bx, 1
        push    ds
        pop     es
        mov     bp, SECTOR_BUFFER
        xor     cx, cx
        xor     dx, dx

; AL: DA/UA, BX: bytes, CX: cylinder, DH: head, DL: sector, ES:BP: the
; buffer.  Carry and AH = the status when all tries failed.
read_chs:
        push    si
        mov     si, READ_TRIES
.try:
        push    ax
        push    bx
        push    cx
        push    dx
        push    bp
        push    es
        or      al, 0x80
        mov     ah, DISK_READ
        int     0x1B
        pop     es
        pop     bp
        pop     dx
        pop     cx
        pop     bx
        jnc     .read
        dec     si
        jz      .failed
        pop     ax
        push    ax
        mov     ah, DISK_RECALIBRATE
        int     0x1B
        pop     ax
        jmp     .try
.read:
        pop     ax
        pop     si
        clc
        ret
.failed:
        mov     [cs:read_status], ah
        pop     ax
        mov     ah, [cs:read_status]
        pop     si
        stc
        ret
read_status:
        db      0

; --- Booting ----------------------------------------------------------------

; CX: the cursor's line (a partition's).  Comes back when the boot sector
; could not be read, is empty or returns.
boot_partition:
        mov     ax, si
        sub     ax, [di + DISK_TABLE]
        mov     [entry_offset], ax
        mov     [current_disk], di
        call    read_start_sectors
        jc      .read_error
        mov     di, [current_disk]
        mov     si, SECTOR_BUFFER
        add     si, [di + DISK_SECTOR_SIZE]
        add     si, [entry_offset]
        ; Where it goes.
        mov     ax, [di + DISK_SECTOR_SIZE]
        mov     cl, 2
        shr     ax, cl
        neg     ax
        add     ax, BOOT_LOAD_BASE
        mov     [boot_target + 2], ax
        mov     word [boot_target], 0
        mov     es, ax
        xor     bp, bp
        mov     bx, [di + DISK_SECTOR_SIZE]
        shl     bx, 1
        mov     cx, [si + ENTRY_IPL_CYLINDER]
        mov     dh, [si + ENTRY_IPL_HEAD]
        mov     dl, [si + ENTRY_IPL_SECTOR]
        mov     al, [di + DISK_DAUA]
        mov     [boot_registers], ax
        mov     [boot_registers + 2], bx
        mov     [boot_registers + 4], cx
        mov     [boot_registers + 6], dx
        call    read_chs
        jc      .read_error
        ; A boot sector of zeros holds no program.
        push    ds
        mov     ds, [boot_target + 2]
        xor     si, si
        mov     cx, [cs:di + DISK_SECTOR_SIZE]
        shr     cx, 1
.zero:
        lodsw
        test    ax, ax
        jnz     .program
        loop    .zero
        pop     ds
        jmp     .no_system
.program:
        pop     ds
        ; Sector 0 and the table where the IPL was.
        mov     si, SECTOR_BUFFER
        mov     es, [sector0_segment]
        xor     di, di
        mov     bx, [current_disk]
        mov     cx, [bx + DISK_SECTOR_SIZE]
        rep movsw
        mov     si, [bx + DISK_SECTOR_SIZE]
        add     si, [entry_offset]
        xor     ax, ax
        mov     es, ax
        mov     al, [boot_registers]
        mov     [es:BOOT_DAUA], al
        mov     [saved_sp], sp
        mov     ax, [boot_target + 2]
        mov     es, ax
        mov     ax, [boot_registers]
        mov     ah, 0
        mov     bx, [boot_registers + 2]
        mov     cx, [boot_registers + 4]
        mov     dx, [boot_registers + 6]
        xor     di, di
        xor     bp, bp
        mov     ds, di
        call    far [cs:boot_target]
        ; It came back.
        cli
        mov     ax, cs
        mov     ss, ax
        mov     sp, [cs:saved_sp]
        sti
        cld
        mov     ds, ax
        mov     es, ax
        xor     ax, ax
        mov     es, ax
        mov     al, [boot_daua]
        mov     [es:BOOT_DAUA], al
        push    ds
        pop     es
.no_system:
        mov     word [message], no_system_text
        ret
.read_error:
        push    ds
        pop     es
        mov     [message_status], ah
        mov     word [message], read_error_text
        ret

entry_offset:
        dw      0
boot_registers:
        dw      0, 0, 0, 0      ; AX, BX, CX, DX

; --- The screen -------------------------------------------------------------
;
; Characters go to [position] (row in the high byte, column in the low) in
; [attribute]; ES is the text VRAM while the screen is drawn.

clear_screen:
        push    es
        mov     ax, TEXT_VRAM
        mov     es, ax
        xor     di, di
        mov     cx, COLUMNS * ROWS
        mov     ax, ' '
        rep stosw
        mov     di, ATTRIBUTE_PLANE
        mov     cx, COLUMNS * ROWS
        mov     ax, WHITE
        rep stosw
        pop     es
        ret

draw_screen:
        call    clear_screen
        mov     ah, 0x0C                ; text display on
        int     0x18
        mov     ah, 0x12                ; no cursor
        int     0x18
        mov     ax, TEXT_VRAM
        mov     es, ax
        mov     byte [attribute], CYAN
        mov     word [position], TITLE_ROW * 256 + 1
        mov     si, title
        call    put_text
        mov     byte [attribute], WHITE
        mov     word [position], HEADER_ROW * 256 + COLUMN_NUMBER
        mov     si, header_text
        call    put_text
        mov     word [position], HELP_ROW * 256 + 1
        mov     si, help_text
        call    put_text
        ; The list, scrolled so that the cursor is in it.
        mov     ax, [cursor]
        cmp     ax, [top_line]
        jae     .not_above
        mov     [top_line], ax
.not_above:
        sub     ax, LIST_ROWS - 1
        jb      .scrolled
        cmp     ax, [top_line]
        jbe     .scrolled
        mov     [top_line], ax
.scrolled:
        mov     cx, [top_line]
        mov     bl, LIST_ROW
.row:
        cmp     cx, [line_count]
        jae     .list_done
        push    cx
        push    bx
        mov     bh, bl
        mov     bl, 0
        mov     [position], bx
        call    draw_line
        pop     bx
        pop     cx
        inc     cx
        inc     bl
        cmp     bl, LIST_ROW + LIST_ROWS
        jb      .row
.list_done:
        mov     si, [message]
        test    si, si
        jz      .done
        mov     byte [attribute], RED
        mov     word [position], MESSAGE_ROW * 256 + 1
        call    put_text
        cmp     si, read_error_end
        jne     .done
        mov     al, [message_status]
        call    put_hex
.done:
        push    ds
        pop     es
        ret

; CX: a line, [position]: column 0 of its row.
draw_line:
        mov     si, cx
        shl     si, 1
        mov     ax, [lines + si]
        push    ax
        call    line_records
        pop     ax
        cmp     ah, LINE_NOTE
        je      draw_note
        mov     byte [attribute], WHITE
        cmp     cx, [cursor]
        jne     .number
        mov     byte [attribute], WHITE_REVERSE
        mov     al, ' '
        mov     bx, COLUMNS
.reverse:
        call    put_char
        dec     bx
        jnz     .reverse
.number:
        ; The number a digit key picks: the count of partitions up to here.
        push    si
        push    di
        mov     bx, cx
        xor     cx, cx
        xor     dx, dx
.count:
        push    bx
        push    dx
        call    is_entry_line
        pop     dx
        pop     bx
        jc      .count_next
        inc     dx
.count_next:
        inc     cx
        cmp     cx, bx
        jbe     .count
        pop     di
        pop     si
        mov     byte [position], COLUMN_NUMBER
        cmp     dx, 10
        ja      .disk
        jb      .digit
        xor     dx, dx
.digit:
        mov     al, dl
        add     al, '0'
        call    put_char
.disk:
        mov     byte [position], COLUMN_DISK
        mov     al, [di + DISK_NUMBER]
        mov     cx, 2
        call    put_byte_number
        mov     byte [position], COLUMN_PART
        mov     ax, si
        sub     ax, [di + DISK_TABLE]
        mov     cl, 5
        shr     ax, cl
        inc     ax
        mov     cx, 2
        call    put_byte_number
        mov     byte [position], COLUMN_NAME
        call    put_name
        ; The size: cylinders * heads * sectors, shifted to MiB.
        mov     ax, [si + ENTRY_END_CYLINDER]
        sub     ax, [si + ENTRY_START_CYLINDER]
        jb      .no_size
        inc     ax
        jmp     .cylinders
.no_size:
        xor     ax, ax
.cylinders:
        mov     bx, ax
        mov     al, [di + DISK_HEADS]
        mul     byte [di + DISK_SECTORS]
        mul     bx
        ; Below 10 MiB in KiB: sectors shifted by the MiB shift less 10
        ; (to the left for sectors of 2048 bytes and more).
        mov     si, megabytes_text
        push    ax
        push    dx
        mov     cl, [di + DISK_MB_SHIFT]
        call    shift_right
        test    dx, dx
        jnz     .megabytes
        cmp     ax, 10
        jae     .megabytes
        mov     si, kilobytes_text
        pop     dx
        pop     ax
        mov     cl, [di + DISK_MB_SHIFT]
        sub     cl, 10
        jae     .kilobytes
        neg     cl
        shl     ax, cl
        jmp     .size
.kilobytes:
        call    shift_right
        jmp     .size
.megabytes:
        add     sp, 4
.size:
        mov     byte [position], COLUMN_SIZE
        mov     cx, 7
        call    put_number
        call    put_text
        ; The file system's name.
        mov     byte [position], COLUMN_SYSTEM
        mov     si, [current_entry]
        mov     al, [si + ENTRY_SID]
        cmp     al, 0xC4
        je      .system
        and     al, 0x7F
.system:
        mov     si, system_names
.system_next:
        cmp     [si], al
        je      .system_found
        cmp     byte [si], 0
        je      .system_found
        add     si, 6
        jmp     .system_next
.system_found:
        inc     si
        mov     cx, 5
.system_char:
        lodsb
        call    put_char
        loop    .system_char
        ret

; A disk's note: "Disk N (DA/UA h): why".
draw_note:
        mov     byte [attribute], YELLOW
        mov     byte [position], COLUMN_DISK
        mov     si, disk_text
        call    put_text
        mov     al, [di + DISK_NUMBER]
        mov     cx, 1
        call    put_byte_number
        mov     si, disk_open_text
        call    put_text
        mov     al, [di + DISK_DAUA]
        call    put_hex
        mov     si, disk_close_text
        call    put_text
        mov     bl, [di + DISK_STATE]
        xor     bh, bh
        shl     bx, 1
        mov     si, [note_texts + bx]
        call    put_text
        cmp     byte [di + DISK_STATE], STATE_READ_ERROR
        ja      .done
        mov     al, [di + DISK_STATUS]
        call    put_hex
.done:
        ret

; DX:AX >> CL (CL may be 0).
shift_right:
        test    cl, cl
        jz      .done
.bit:
        shr     dx, 1
        rcr     ax, 1
        dec     cl
        jnz     .bit
.done:
        ret

; AL: a character (ANK code).
put_char:
        xor     ah, ah
; AX: a cell's code word.
put_cell:
        push    di
        push    ax
        mov     al, [position + 1]
        mov     ah, COLUMNS
        mul     ah
        add     al, [position]
        adc     ah, 0
        shl     ax, 1
        mov     di, ax
        pop     ax
        mov     [es:di], ax
        push    ax
        mov     al, [attribute]
        mov     [es:di + ATTRIBUTE_PLANE], al
        pop     ax
        inc     byte [position]
        pop     di
        ret

; SI: a text ending in NUL.  SI ends past the NUL.
put_text:
        lodsb
        test    al, al
        jz      .end
        call    put_char
        jmp     put_text
.end:
        ret

; AL: a byte as two hex digits and "h".
put_hex:
        push    cx
        push    ax
        mov     cl, 4
        shr     al, cl
        call    .digit
        pop     ax
        call    .digit
        mov     al, 'h'
        call    put_char
        pop     cx
        ret
.digit:
        and     al, 0x0F
        add     al, '0'
        cmp     al, '9'
        jbe     .decimal
        add     al, 'A' - '9' - 1
.decimal:
        jmp     put_char

; AL: a number, CX: the width it is aligned right in.
put_byte_number:
        xor     ah, ah
        xor     dx, dx
; DX:AX: a number, CX: the width it is aligned right in.
put_number:
        push    si
        push    bx
        mov     si, number_end
.divide:
        mov     bx, ax
        mov     ax, dx
        xor     dx, dx
        div     word [ten]
        xchg    ax, bx
        div     word [ten]
        add     dl, '0'
        dec     si
        mov     [si], dl
        mov     dx, bx
        mov     bx, ax
        or      bx, dx
        jnz     .divide
        mov     ax, number_end
        sub     ax, si
        sub     cx, ax
        jbe     .digits
.pad:
        mov     al, ' '
        call    put_char
        loop    .pad
.digits:
        lodsb
        call    put_char
        cmp     si, number_end
        jb      .digits
        pop     bx
        pop     si
        ret
ten:
        dw      10
number:
        times 10 db 0
number_end:

; SI: a table entry.  Its name in 16 cells: ASCII and half-width kana as
; they are, Shift-JIS kanji as double-width JIS characters, control codes as
; blanks.  Keeps SI in [current_entry].
put_name:
        mov     [current_entry], si
        add     si, ENTRY_NAME
        mov     cx, NAME_BYTES
        mov     bl, NAME_BYTES          ; cells left
.next:
        test    bl, bl
        jz      .done
        jcxz    .blank
        lodsb
        dec     cx
        cmp     al, 0x20
        jb      .blank
        cmp     al, 0x7F
        je      .blank
        cmp     al, 0x81
        jb      .single
        cmp     al, 0xA0
        jb      .lead
        cmp     al, 0xE0
        jb      .single
        cmp     al, 0xFD
        jb      .lead
.single:
        call    put_char
        dec     bl
        jmp     .next
.blank:
        mov     al, ' '
        jmp     .single
.lead:
        jcxz    .blank
        mov     ah, [si]
        cmp     ah, 0x40
        jb      .blank
        cmp     ah, 0x7F
        je      .blank
        cmp     ah, 0xFC
        ja      .blank
        inc     si
        dec     cx
        ; Shift-JIS to JIS: the row in AL, the column in AH.
        cmp     al, 0xE0
        jb      .low_lead
        sub     al, 0x40
.low_lead:
        sub     al, 0x81
        shl     al, 1
        add     al, 0x21
        cmp     ah, 0x9F
        jb      .odd_row
        inc     al
        sub     ah, 0x7E
        jmp     .jis
.odd_row:
        cmp     ah, 0x7F
        jb      .below_7f
        dec     ah
.below_7f:
        sub     ah, 0x1F
.jis:
        ; The cell word: the row less 20h in the low byte, the column in
        ; the high; the right half has bit 7 of the low byte set.  Rows
        ; 29h-2Bh are NEC's one-cell characters.
        mov     dl, al
        sub     al, 0x20
        cmp     dl, 0x29
        jb      .double
        cmp     dl, 0x2B
        ja      .double
        call    put_cell
        dec     bl
        jmp     .next
.double:
        cmp     bl, 2
        jb      .blank
        call    put_cell
        or      al, 0x80
        call    put_cell
        sub     bl, 2
        jmp     .next
.done:
        mov     si, [current_entry]
        ret

header_text:
        db      "No. Disk  Part  Name                    Size  System", 0
help_text:
        db      "Up/Down or 1-9, 0: choose   ENTER: boot   ESC: back to the BIOS", 0
nothing_text:
        db      "no bootable partition", 0
no_system_text:
        db      "no operating system on this partition", 0
read_error_text:
        db      "read error ", 0
read_error_end:
megabytes_text:
        db      " MB", 0
kilobytes_text:
        db      " KB", 0
disk_text:
        db      "Disk ", 0
disk_open_text:
        db      " (", 0
disk_close_text:
        db      "): ", 0
note_texts:
        dw      0, not_ready_text, disk_read_error_text, no_table_text, nothing_text, sector_size_text
not_ready_text:
        db      "skipped, not ready ", 0
disk_read_error_text:
        db      "skipped, read error ", 0
no_table_text:
        db      "skipped, no PC-98 partition table", 0
sector_size_text:
        db      "skipped, sector size not supported", 0
; sid (bit 7 clear, but for C4h), then five characters; "other" at the end.
system_names:
        db      0x01, "FAT12"
        db      0x04, "PC/UX"
        db      0x06, "BASIC"
        db      0x11, "fat16"
        db      0x21, "FAT16"
        db      0x31, "NTFS "
        db      0x44, "BSDsw"
        db      0x61, "FAT32"
        db      0xC4, "BSD98"
        db      0x00, "other"

code_end:
        times MENU_CODE_BYTES - ($ - $$) db 0
        times MENU_AREA_BYTES - ($ - $$) db 0

%if version - head != 143
%error "the version text must stand at offset 143"
%endif
%if main - head != 724
%error "the head's jump must reach the code at offset 724"
%endif
%if data_end > SECTOR_BUFFER
%error "the menu's data runs into its sector buffer"
%endif
