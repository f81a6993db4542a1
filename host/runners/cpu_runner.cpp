#include "host/runners/cpu_runner.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace machine {

namespace {
// The emulation runs in slices of this length; a run of slices without any
// interrupt or port access is taken for a program that is stuck.  A wait
// for a key is an interrupt in progress, so it never counts.
constexpr uint64_t SLICE_MICROSECONDS = 1000000;
constexpr int STUCK_SLICES = 60;
// Past every address the processor can reach in real mode: never "until".
constexpr uint64_t NO_END = 0x1FFFFF;
constexpr uint32_t WRAP_BYTES = 0x10000;

constexpr uint32_t FLAG_CARRY = 0x0001;
constexpr uint32_t FLAG_INTERRUPT = 0x0200;
constexpr uint32_t FLAG_RESERVED = 0x0002;

constexpr uint8_t OPCODE_INT = 0xCD;
constexpr uint8_t OPCODE_INT3 = 0xCC;
constexpr uint8_t INT_TERMINATE = 0x20;
constexpr uint8_t DOS_OLD_TERMINATE = 0x00;  // INT 21h AH=00h

// A key sense with no key that comes this many times in a row is a program
// waiting for a key: it waits as a read would.
constexpr int SENSE_POLLS_BEFORE_WAIT = 256;
// Where the code outside conventional memory starts: the text VRAM, then
// the BIOS ROM.
constexpr uint32_t CONVENTIONAL_END = 0xA0000;
constexpr uint32_t FLAG_ZERO = 0x0040;

struct Cpu {
    Machine* m = nullptr;
    uc_engine* uc = nullptr;
    uint32_t imageStart = 0, imageEnd = 0;  // the load module, linear
    uint32_t psp = 0;                       // linear
    const BootEntry* boot = nullptr;        // a boot program instead of an executable
    bool returned = false;                  // the boot program went back to the BIOS
    int emptySenses = 0;                    // key senses in a row that found no key
    std::string stop;                       // why a hook stopped the run
    uint64_t services = 0;                  // interrupts and port accesses so far
};

uint16_t reg(uc_engine* uc, int id) {
    uint16_t v = 0;
    uc_reg_read(uc, id, &v);
    return v;
}
void setReg(uc_engine* uc, int id, uint16_t v) { uc_reg_write(uc, id, &v); }
uint32_t flags(uc_engine* uc) {
    uint32_t v = 0;
    uc_reg_read(uc, UC_X86_REG_EFLAGS, &v);
    return v;
}
void setFlags(uc_engine* uc, uint32_t v) { uc_reg_write(uc, UC_X86_REG_EFLAGS, &v); }

std::string hexWord(uint16_t v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", v);
    return s;
}
std::string hexByte(uint8_t v) {
    char s[4];
    std::snprintf(s, sizeof s, "%02X", v);
    return s;
}
std::string at(uint16_t cs, uint16_t ip) { return " at CS:IP " + hexWord(cs) + ":" + hexWord(ip); }

// The bytes an instruction at CS:IP starts with, for the message.
std::string bytesAt(const Memory& memory, uint16_t cs, uint16_t ip) {
    std::string s;
    for (uint16_t i = 0; i < 4; ++i) s += (i ? " " : "") + hexByte(memory.byte(linear(cs, uint16_t(ip + i))));
    return s;
}

void stopWith(Cpu& c, const std::string& why) {
    if (c.stop.empty()) c.stop = why;
    uc_emu_stop(c.uc);
}

// What answers an interrupt: the machine's BIOS, and MS-DOS unless a boot
// program runs.
bool served(const Cpu& c, uint32_t n) {
    if (c.boot) return n == pc98::INT_CRT_KEYBOARD || n == pc98::INT_PRINTER || n == pc98::INT_DISK;
    switch (n) {
    case pc98::INT_CRT_KEYBOARD:
    case pc98::INT_PRINTER:
    case pc98::INT_DISK:
    case pc98::INT_DOS:
    case pc98::INT_MULTIPLEX:
    case pc98::INT_DOS_EXTENSION:
    case INT_TERMINATE:
        return true;
    default:
        return false;
    }
}

const char* exceptionName(uint32_t n) {
    switch (n) {
    case 0: return "divide error";
    case 1: return "debug trap";
    case 3: return "breakpoint";
    case 4: return "overflow trap";
    case 5: return "bound range exceeded";
    case 6: return "illegal instruction";
    case 7: return "no coprocessor";
    case 12: return "stack fault";
    case 13: return "general protection fault";
    default: return "processor exception";
    }
}

// The memory a disk read or a file read just filled, as [first, end) in
// linear addresses; empty for every other call.  Registers as the caller
// after the call: a file read's count in AX.
struct LinearRange {
    uint32_t first = 0, end = 0;
};

LinearRange readTarget(uint8_t vector, uint8_t function, const pc98::Regs& r) {
    LinearRange range;
    if (vector == pc98::INT_DISK && (function & 0x0F) == pc98::DISK_READ && !r.x.cflag) {
        range.first = (uint32_t(r.x.es) << 4) + r.x.bp;
        range.end = range.first + r.x.bx;
    } else if (vector == pc98::INT_DOS && function == pc98::DOS_READ_HANDLE && !r.x.cflag) {
        range.first = (uint32_t(r.x.ds) << 4) + r.x.dx;
        range.end = range.first + r.x.ax;
    }
    return range;
}

// Code the CPU translated from memory that a read has since overwritten
// must be translated again: the memory is the machine's, mapped by
// pointer, so the CPU does not see the machine's writes itself.  A boot
// menu that reads one partition's boot sector over another's, or a
// program that loads an overlay, runs the new bytes.
void forgetCodeIn(uc_engine* uc, LinearRange range) {
    if (range.end <= range.first) return;
    uc_ctl_remove_cache(uc, range.first, range.end);
    // The same bytes seen through the wrap above one mebibyte.
    if (range.first < WRAP_BYTES)
        uc_ctl_remove_cache(uc, MEMORY_BYTES + range.first, MEMORY_BYTES + std::min(range.end, WRAP_BYTES));
}

// A software interrupt arrives with IP past the INT instruction; a
// processor exception with IP on the instruction that raised it.  The
// machine's answer goes back into the registers and the carry flag: the
// INT is skipped rather than taken through the vector table.
void onInterrupt(uc_engine* uc, uint32_t n, void* data) {
    Cpu& c = *static_cast<Cpu*>(data);
    if (!c.stop.empty()) return;
    ++c.services;
    Memory& memory = c.m->memory();
    uint16_t cs = reg(uc, UC_X86_REG_CS), ip = reg(uc, UC_X86_REG_IP);
    bool isInt = memory.byte(linear(cs, uint16_t(ip - 2))) == OPCODE_INT &&
                 memory.byte(linear(cs, uint16_t(ip - 1))) == n;
    if (!isInt) {
        if (n == 3 && memory.byte(linear(cs, uint16_t(ip - 1))) == OPCODE_INT3)
            return stopWith(c, "pc98: the program hit a breakpoint (INT 3)" + at(cs, uint16_t(ip - 1)));
        return stopWith(c, std::string("pc98: ") + exceptionName(n) + " (exception " +
                               hexByte(uint8_t(n)) + "h)" + at(cs, ip) + ", bytes " +
                               bytesAt(memory, cs, ip));
    }
    if (!served(c, n))
        return stopWith(c, "pc98: the machine has nothing behind INT " + hexByte(uint8_t(n)) + "h" +
                               at(cs, uint16_t(ip - 2)));

    pc98::Regs r;
    pc98::clearRegs(r);
    r.x.ax = reg(uc, UC_X86_REG_AX);
    r.x.bx = reg(uc, UC_X86_REG_BX);
    r.x.cx = reg(uc, UC_X86_REG_CX);
    r.x.dx = reg(uc, UC_X86_REG_DX);
    r.x.si = reg(uc, UC_X86_REG_SI);
    r.x.di = reg(uc, UC_X86_REG_DI);
    r.x.bp = reg(uc, UC_X86_REG_BP);
    r.x.ds = reg(uc, UC_X86_REG_DS);
    r.x.es = reg(uc, UC_X86_REG_ES);
    uint32_t f = flags(uc);
    r.x.cflag = (f & FLAG_CARRY) ? 1 : 0;
    uint8_t vector = uint8_t(n);
    bool sense = n == pc98::INT_CRT_KEYBOARD && r.h.ah == pc98::KEY_SENSE;
    if (sense && c.boot && c.m->keyboard().empty() && ++c.emptySenses >= SENSE_POLLS_BEFORE_WAIT) {
        c.emptySenses = 0;
        c.m->awaitKey();
    }
    if (n == pc98::INT_CRT_KEYBOARD && r.h.ah == pc98::KEY_READ) c.emptySenses = 0;
    if (n == INT_TERMINATE || (n == pc98::INT_DOS && r.h.ah == DOS_OLD_TERMINATE)) {
        // The old ways to end: MS-DOS's exit with code 0.
        vector = pc98::INT_DOS;
        r.h.ah = pc98::DOS_EXIT;
        r.h.al = 0;
    }
    uint8_t function = r.h.ah;
    c.m->interrupt(vector, r);
    forgetCodeIn(uc, readTarget(vector, function, r));
    setReg(uc, UC_X86_REG_AX, r.x.ax);
    setReg(uc, UC_X86_REG_BX, r.x.bx);
    setReg(uc, UC_X86_REG_CX, r.x.cx);
    setReg(uc, UC_X86_REG_DX, r.x.dx);
    setReg(uc, UC_X86_REG_SI, r.x.si);
    setReg(uc, UC_X86_REG_DI, r.x.di);
    setReg(uc, UC_X86_REG_BP, r.x.bp);
    setReg(uc, UC_X86_REG_DS, r.x.ds);
    setReg(uc, UC_X86_REG_ES, r.x.es);
    f = r.x.cflag ? (f | FLAG_CARRY) : (f & ~FLAG_CARRY);
    // The sense also says in ZF whether a key waits (set: none).
    if (sense) f = r.h.bh ? (f & ~FLAG_ZERO) : (f | FLAG_ZERO);
    setFlags(uc, f);
}

// Ports: the machine's are bytes; a word or double word is its bytes at
// the following ports, low byte first.
uint32_t onIn(uc_engine*, uint32_t port, int size, void* data) {
    Cpu& c = *static_cast<Cpu*>(data);
    ++c.services;
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v |= uint32_t(c.m->inByte(uint16_t(port + uint32_t(i)))) << (8 * i);
    return v;
}

void onOut(uc_engine*, uint32_t port, int size, uint32_t value, void* data) {
    Cpu& c = *static_cast<Cpu*>(data);
    ++c.services;
    for (int i = 0; i < size; ++i) c.m->outByte(uint16_t(port + uint32_t(i)), uint8_t(value >> (8 * i)));
}

// Called for each block of code that starts outside the load module: only
// the PSP's two ways back into MS-DOS (INT 20h at 0, INT 21h at 50h) are
// code there.
void onForeignCode(uc_engine* uc, uint64_t address, uint32_t, void* data) {
    Cpu& c = *static_cast<Cpu*>(data);
    if (address == c.psp || address == c.psp + pc98::PSP_DOS_CALL) return;
    uint16_t cs = reg(uc, UC_X86_REG_CS), ip = reg(uc, UC_X86_REG_IP);
    char range[64];
    std::snprintf(range, sizeof range, "%05X-%05X", unsigned(c.imageStart), unsigned(c.imageEnd - 1));
    stopWith(c, "pc98: the program jumped out of its load module (" + std::string(range) + ")" +
                    at(cs, ip));
}

// Called for each block of a boot program's code that starts outside the
// conventional memory: the BIOS's vector stubs run, its return point and
// the reset vector end the run, anything else there is no code.
void onBootForeignCode(uc_engine* uc, uint64_t address, uint32_t, void* data) {
    Cpu& c = *static_cast<Cpu*>(data);
    const BootEntry& b = *c.boot;
    if (address >= b.stubsStart && address < b.stubsEnd) return;
    uint16_t cs = reg(uc, UC_X86_REG_CS), ip = reg(uc, UC_X86_REG_IP);
    if (address == b.biosReturn || address == b.resetVector) {
        c.returned = true;
        return stopWith(c, address == b.biosReturn
                               ? "pc98: the boot code returned to the BIOS"
                               : "pc98: the boot code returned to the BIOS through the reset vector FFFF:0000");
    }
    stopWith(c, "pc98: the boot code jumped out of the conventional memory" + at(cs, ip));
}

std::string engineError(Cpu& c, uc_err e) {
    uint16_t cs = reg(c.uc, UC_X86_REG_CS), ip = reg(c.uc, UC_X86_REG_IP);
    switch (e) {
    case UC_ERR_INSN_INVALID:
        return "pc98: illegal instruction" + at(cs, ip) + ", bytes " + bytesAt(c.m->memory(), cs, ip);
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
        return "pc98: the program reached past the real-mode memory near" + at(cs, ip).substr(3);
    default:
        return std::string("pc98: the processor stopped: ") + uc_strerror(e) + at(cs, ip);
    }
}

// The processor over the machine's memory, with the hooks that serve the
// program and watch where its code runs.
bool setUp(Cpu& c) {
    uc_hook h;
    // The machine's memory, and its first 64 KiB again above 1 MiB: a
    // segment near FFFFh wraps round as the machine's own copies do.
    if (uc_mem_map_ptr(c.uc, 0, MEMORY_BYTES, UC_PROT_ALL, c.m->memory().data()) != UC_ERR_OK ||
        uc_mem_map_ptr(c.uc, MEMORY_BYTES, WRAP_BYTES, UC_PROT_ALL, c.m->memory().data()) != UC_ERR_OK ||
        uc_hook_add(c.uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), &c, 1, 0) != UC_ERR_OK ||
        uc_hook_add(c.uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(onIn), &c, 1, 0, UC_X86_INS_IN) !=
            UC_ERR_OK ||
        uc_hook_add(c.uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(onOut), &c, 1, 0, UC_X86_INS_OUT) !=
            UC_ERR_OK)
        return false;
    if (c.boot)
        return uc_hook_add(c.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(onBootForeignCode), &c,
                           CONVENTIONAL_END, MEMORY_BYTES - 1) == UC_ERR_OK;
    return uc_hook_add(c.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(onForeignCode), &c, 0,
                       c.imageStart - 1) == UC_ERR_OK &&
           uc_hook_add(c.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(onForeignCode), &c, c.imageEnd,
                       UINT64_MAX) == UC_ERR_OK;
}

// The registers at the start, as the loader or the BIOS leaves them.
struct StartRegisters {
    uint16_t cs, ip, ss, sp, ds, es, ax, bx, cx, dx, si, di, bp;
};

std::string run(Cpu& c, const StartRegisters& p) {
    if (!setUp(c)) return "pc98: the processor emulation cannot be set up";
    const std::pair<int, uint16_t> registers[] = {
        {UC_X86_REG_CS, p.cs}, {UC_X86_REG_SS, p.ss}, {UC_X86_REG_SP, p.sp}, {UC_X86_REG_DS, p.ds},
        {UC_X86_REG_ES, p.es}, {UC_X86_REG_FS, 0},    {UC_X86_REG_GS, 0},    {UC_X86_REG_AX, p.ax},
        {UC_X86_REG_BX, p.bx}, {UC_X86_REG_CX, p.cx}, {UC_X86_REG_DX, p.dx}, {UC_X86_REG_SI, p.si},
        {UC_X86_REG_DI, p.di}, {UC_X86_REG_BP, p.bp},
    };
    for (const auto& r : registers) setReg(c.uc, r.first, r.second);
    setFlags(c.uc, FLAG_RESERVED | FLAG_INTERRUPT);
    uint64_t begin = linear(p.cs, p.ip);

    int idle = 0;
    for (;;) {
        uint64_t before = c.services;
        auto start = std::chrono::steady_clock::now();
        uc_err e = uc_emu_start(c.uc, begin, NO_END, SLICE_MICROSECONDS, 0);
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        if (!c.stop.empty()) return c.stop;
        if (e != UC_ERR_OK) return engineError(c, e);
        uint16_t cs = reg(c.uc, UC_X86_REG_CS), ip = reg(c.uc, UC_X86_REG_IP);
        if (uint64_t(took.count()) < SLICE_MICROSECONDS * 9 / 10) {
            // Not the slice's end: the processor halted, and nothing will
            // ever wake it.
            return "pc98: the program halted the processor" + at(cs, uint16_t(ip - 1));
        }
        idle = c.services == before ? idle + 1 : 0;
        if (idle >= STUCK_SLICES)
            return "pc98: the program made no machine call for " + std::to_string(STUCK_SLICES) +
                   " s" + at(cs, ip);
        begin = linear(cs, ip);
    }
}

std::string emulate(Cpu& c, const StartRegisters& start) {
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &c.uc) != UC_ERR_OK)
        return "pc98: the processor emulation cannot be started";
    std::string why = run(c, start);
    uc_close(c.uc);
    return why;
}
}  // namespace

std::string runUnderEmulation(Machine& m, const LoadedProgram& p) {
    Cpu c;
    c.m = &m;
    c.imageStart = linear(p.loadSegment, 0);
    c.imageEnd = c.imageStart + p.moduleBytes;
    c.psp = linear(p.psp, 0);
    // MS-DOS's loader: DS and ES the PSP, the rest zero.
    return emulate(c, {p.cs, p.ip, p.ss, p.sp, p.psp, p.psp, 0, 0, 0, 0, 0, 0, 0});
}

std::string runBootCode(Machine& m, const BootEntry& b, bool& returned) {
    Cpu c;
    c.m = &m;
    c.boot = &b;
    std::string why = emulate(c, {b.cs, b.ip, b.ss, b.sp, b.ds, b.es, b.ax, b.bx, b.cx, b.dx, b.si, b.di, b.bp});
    returned = c.returned;
    return why;
}

}  // namespace machine
