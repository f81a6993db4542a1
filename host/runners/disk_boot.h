// host/: the entry points on the host, above the machine and the programs.
//
// The start of the machine from a fixed disk, as the PC-98 BIOS does it:
// the disk's first sector loaded and entered, the boot program run under
// CPU emulation until it hands control back to the BIOS.
#pragma once
#include <cstdint>

#include "host/options/host_options.h"
#include "machine/machine.h"

namespace machine {

// What the boot program finds (memory as the BIOS leaves it):
//   its first bytes at SEG:0000 (1FE0h, or --boot-load's), one sector of
//   the disk unless --boot-load gives the count; entered at SEG:0000 with
//   AX = 4100h (AL is not the DA/UA), BX = CX = DX = SI = DI = BP = 0,
//   DS = ES = 0000h, SS:SP = 0000:7BFCh, IF set;
//   on its stack the far return to the BIOS (F000:0400);
//   0000:0584 the boot DA/UA, 0000:055D and 0000:0482 the units attached;
//   every interrupt vector pointing into the BIOS at F000:(4 x n), where
//   INT n and IRET serve a call made through the table;
//   the rest of the conventional memory zero, the text VRAM blank.
// The load is traced ("boot load ...").
constexpr uint16_t BOOT_LOAD_SEGMENT = 0x1FE0;
constexpr uint16_t BOOT_ENTRY_AX = 0x4100;
constexpr uint16_t BOOT_STACK_SEGMENT = 0x0000;
constexpr uint16_t BOOT_STACK_POINTER = 0x7BFC;
constexpr uint16_t BIOS_CODE_SEGMENT = 0xF000;
constexpr uint16_t BIOS_RETURN_OFFSET = 0x0400;

// Boots the machine from the disk options.bootDaua names (else the first
// --disk) and ends the run: with status 0 and the line "pc98: the boot code
// returned to the BIOS" when the boot program hands control back (a far
// return to the BIOS, or a jump to the reset vector FFFF:0000), with
// FRONT_END_FAILURE and what happened when the machine cannot serve it or
// the disk's start cannot be read, with 125 when a key script runs out.
[[noreturn]] void bootFromDisk(Machine& m, const HostOptions& options);

}  // namespace machine
