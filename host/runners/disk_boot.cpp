/*
 * Starts a boot program from a fixed disk: picks the disk, lays out low memory as a PC-98 BIOS
 * would leave it, copies the disk's first bytes in and runs them under emulation. The clearing has
 * to come before the copy, which it would otherwise erase. The stub, return and reset addresses
 * filled in here are handed on in the BootEntry, so that the emulator can tell BIOS code from a
 * stray jump. Success and failure both end in Machine::terminate.
 */
#include "host/runners/disk_boot.h"

#include <vector>

#include "host/runners/cpu_runner.h"
#include "machine/exit_status.h"

namespace machine {

namespace {
constexpr uint32_t CONVENTIONAL_BYTES = 0xA0000;
constexpr uint32_t RESET_VECTOR = 0xFFFF0;  // FFFF:0000
constexpr int VECTORS = 256;
constexpr uint8_t OPCODE_INT = 0xCD, OPCODE_IRET = 0xCF, OPCODE_NOP = 0x90, OPCODE_HLT = 0xF4;

// The memory a boot program starts in: everything zero but the BIOS work
// area's bytes for the disks, a blank screen, the vectors and their stubs.
void setUpBiosMemory(Machine& m) {
    Memory& memory = m.memory();
    const uint16_t kept[] = {BIOS_BOOT_DEVICE, BIOS_DISK_EQUIPMENT, BIOS_SCSI_EQUIPMENT};
    uint8_t keptBytes[3];
    // Saved first, because the fill below covers these low addresses too.
    for (int i = 0; i < 3; ++i) keptBytes[i] = memory.byte(kept[i]);
    memory.fill(0, 0, CONVENTIONAL_BYTES);
    for (int i = 0; i < 3; ++i) memory.setByte(kept[i], keptBytes[i]);
    m.console().clearScreen();
    for (int n = 0; n < VECTORS; ++n) {
        // One number serves as the vector's address and as the stub's offset, since both take four
        // bytes. For INT 1Bh the vector at 0000:006C points to F000:006C, which holds CD 1B CF 90.
        uint16_t offset = uint16_t(4 * n);
        memory.setWord(offset, offset);
        memory.setWord(offset + 2u, BIOS_CODE_SEGMENT);
        uint32_t stub = linear(BIOS_CODE_SEGMENT, offset);
        memory.setByte(stub, OPCODE_INT);
        memory.setByte(stub + 1, uint8_t(n));
        memory.setByte(stub + 2, OPCODE_IRET);
        memory.setByte(stub + 3, OPCODE_NOP);
    }
    // Never run: the processor stops as it reaches them.
    memory.setByte(linear(BIOS_CODE_SEGMENT, BIOS_RETURN_OFFSET), OPCODE_HLT);
    memory.setByte(RESET_VECTOR, OPCODE_HLT);
    // The far return to the BIOS, on top of the boot program's stack.
    memory.setWord(linear(BOOT_STACK_SEGMENT, BOOT_STACK_POINTER), BIOS_RETURN_OFFSET);
    // A far return pops the offset first, then the segment: 0400h at 7BFCh, F000h at 7BFEh.
    memory.setWord(linear(BOOT_STACK_SEGMENT, uint16_t(BOOT_STACK_POINTER + 2)), BIOS_CODE_SEGMENT);
}
}  // namespace

void bootFromDisk(Machine& m, const HostOptions& o) {
    uint8_t daua = o.bootDaua >= 0 ? uint8_t(o.bootDaua) : o.disks.front().daua;
    AttachedDisk* d = m.disk(daua);
    if (!d) m.terminate(FRONT_END_FAILURE, "pc98: no fixed disk is attached as " + hexDigits(daua, 2));
    uint32_t bytes = o.bootLoadBytes ? o.bootLoadBytes : d->image->geometry().sectorSize;
    setUpBiosMemory(m);
    std::vector<uint8_t> start(bytes);
    if (!d->image->read(0, start.data(), bytes))
        m.terminate(FRONT_END_FAILURE, "pc98: the first " + std::to_string(bytes) + " bytes of the disk " +
                                           hexDigits(daua, 2) + " cannot be read");
    m.memory().write(linear(o.bootLoadSegment, 0), start.data(), bytes);
    m.trace("boot load daua=%02X bytes=%u at=%04X:0000", daua, unsigned(bytes), o.bootLoadSegment);

    BootEntry entry;
    entry.cs = o.bootLoadSegment;
    entry.ip = 0;
    entry.ss = BOOT_STACK_SEGMENT;
    entry.sp = BOOT_STACK_POINTER;
    entry.ax = BOOT_ENTRY_AX;
    entry.stubsStart = linear(BIOS_CODE_SEGMENT, 0);
    // The end is exclusive: F0000h + 400h is F0400h, the return point itself, which must not count
    // as a stub.
    entry.stubsEnd = entry.stubsStart + 4 * VECTORS;
    entry.biosReturn = linear(BIOS_CODE_SEGMENT, BIOS_RETURN_OFFSET);
    entry.resetVector = RESET_VECTOR;
    bool returned = false;
    std::string why = runBootCode(m, entry, returned);
    m.terminate(returned ? 0 : FRONT_END_FAILURE, why);
}

}  // namespace machine
