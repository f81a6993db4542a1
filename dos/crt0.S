// Start-up of the MS-DOS programs and the one way they call an interrupt.
//
// MS-DOS loads the program with CS at the code and SS:SP at the top of the
// data segment (the linker script writes both into the MZ header); DS and
// ES hold the program segment prefix.  Everything up to the processor
// check runs on an 8086: a machine without a 386 gets a message and exit
// code 64 before any 32-bit instruction.

        .code16
        .section .startup, "ax"
        .globl  _start
_start:
        // FLAGS bits 12-15 always read 1 on an 8086 or V30 and always 0
        // in real mode on a 286; a 386 can change them.
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      no386
        mov     %cx, %ax
        or      $0x7000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        push    %cx
        popf
        test    $0x7000, %ax
        jz      no386

        // A 386 or later: DS and ES at the data segment, the stack's upper
        // half clear, uninitialised data zero, then the PSP kept (it lives
        // in that data) and the memory block cut to the program.
        cld
        mov     %ds, %dx                // PSP
        mov     %ss, %ax
        mov     %ax, %ds
        mov     %ax, %es
        movl    $__stack_top, %esp
        xor     %ebp, %ebp
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        mov     %dx, dosPspSegment
        mov     %dx, %es
        mov     %ss, %bx
        sub     %dx, %bx
        add     $0x1000, %bx            // PSP up to the end of the data segment
        mov     $0x4A, %ah
        int     $0x21
        mov     %ds, %ax
        mov     %ax, %es

        calll   dosProgramMain
        mov     $0x4C, %ah
        int     $0x21

no386:
        push    %cs
        pop     %ds
        mov     $no386Message, %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C40, %ax            // exit code 64, as for a refused environment
        int     $0x21

no386Message:
        .ascii  "\r\nThis program needs an 80386 or later.\r\n$"

// void realModeInterrupt(uint8_t n, pc98::Regs* regs), regparm(3): n in AL,
// regs in DX.  Loads AX-DI, BP, DS and ES from the record, issues INT n and
// stores them back with the carry flag.  Served: 18h 1Ah 1Bh 21h 2Fh DCh;
// any other number sets the carry and changes nothing else.
        .section .text.realModeInterrupt, "ax"
        .globl  realModeInterrupt
realModeInterrupt:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        push    %ds
        push    %es
        mov     %dx, %si
        push    %si                     // the record, for afterwards
        mov     $int18, %bx
        cmp     $0x18, %al
        je      1f
        mov     $int1A, %bx
        cmp     $0x1A, %al
        je      1f
        mov     $int1B, %bx
        cmp     $0x1B, %al
        je      1f
        mov     $int21, %bx
        cmp     $0x21, %al
        je      1f
        mov     $int2F, %bx
        cmp     $0x2F, %al
        je      1f
        mov     $intDC, %bx
        cmp     $0xDC, %al
        je      1f
        movw    $1, 18(%si)
        pop     %si
        jmp     done
1:      push    %bx                     // where the return below goes
        push    8(%si)                  // SI
        push    14(%si)                 // DS
        mov     0(%si), %ax
        mov     2(%si), %bx
        mov     4(%si), %cx
        mov     6(%si), %dx
        mov     10(%si), %di
        mov     12(%si), %bp
        mov     16(%si), %es
        pop     %ds
        pop     %si
        ret                             // to the INT for n
int18:  int     $0x18
        jmp     called
int1A:  int     $0x1A
        jmp     called
int1B:  int     $0x1B
        jmp     called
int21:  int     $0x21
        jmp     called
int2F:  int     $0x2F
        jmp     called
intDC:  int     $0xDC
called:
        pushf
        push    %si
        push    %ds
        push    %bp
        mov     %sp, %bp
        // 0(%bp) BP, 2 DS, 4 SI, 6 FLAGS, 8 the record, 10 our ES, 12 our DS
        mov     12(%bp), %ds
        mov     8(%bp), %si
        mov     %ax, 0(%si)
        mov     %bx, 2(%si)
        mov     %cx, 4(%si)
        mov     %dx, 6(%si)
        mov     %di, 10(%si)
        mov     %es, 16(%si)
        mov     0(%bp), %ax
        mov     %ax, 12(%si)
        mov     2(%bp), %ax
        mov     %ax, 14(%si)
        mov     4(%bp), %ax
        mov     %ax, 8(%si)
        mov     6(%bp), %ax
        and     $1, %ax
        mov     %ax, 18(%si)
        add     $10, %sp
done:
        pop     %es
        pop     %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .section .note.GNU-stack, "", @progbits
