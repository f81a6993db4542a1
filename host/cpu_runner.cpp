#include "host/cpu_runner.h"

#include <unicorn/unicorn.h>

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

struct Cpu {
    Machine* m = nullptr;
    uc_engine* uc = nullptr;
    uint32_t imageStart = 0, imageEnd = 0;  // the load module, linear
    uint32_t psp = 0;                       // linear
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

bool served(uint32_t n) {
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
    if (!served(n))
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
    if (n == INT_TERMINATE || (n == pc98::INT_DOS && r.h.ah == DOS_OLD_TERMINATE)) {
        // The old ways to end: MS-DOS's exit with code 0.
        vector = pc98::INT_DOS;
        r.h.ah = pc98::DOS_EXIT;
        r.h.al = 0;
    }
    c.m->interrupt(vector, r);
    setReg(uc, UC_X86_REG_AX, r.x.ax);
    setReg(uc, UC_X86_REG_BX, r.x.bx);
    setReg(uc, UC_X86_REG_CX, r.x.cx);
    setReg(uc, UC_X86_REG_DX, r.x.dx);
    setReg(uc, UC_X86_REG_SI, r.x.si);
    setReg(uc, UC_X86_REG_DI, r.x.di);
    setReg(uc, UC_X86_REG_BP, r.x.bp);
    setReg(uc, UC_X86_REG_DS, r.x.ds);
    setReg(uc, UC_X86_REG_ES, r.x.es);
    setFlags(uc, r.x.cflag ? (f | FLAG_CARRY) : (f & ~FLAG_CARRY));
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

std::string run(Cpu& c, const LoadedProgram& p) {
    uc_hook h;
    // The machine's memory, and its first 64 KiB again above 1 MiB: a
    // segment near FFFFh wraps round as the machine's own copies do.
    if (uc_mem_map_ptr(c.uc, 0, MEMORY_BYTES, UC_PROT_ALL, c.m->memory().data()) != UC_ERR_OK ||
        uc_mem_map_ptr(c.uc, MEMORY_BYTES, WRAP_BYTES, UC_PROT_ALL, c.m->memory().data()) != UC_ERR_OK ||
        uc_hook_add(c.uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), &c, 1, 0) != UC_ERR_OK ||
        uc_hook_add(c.uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(onIn), &c, 1, 0, UC_X86_INS_IN) !=
            UC_ERR_OK ||
        uc_hook_add(c.uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(onOut), &c, 1, 0, UC_X86_INS_OUT) !=
            UC_ERR_OK ||
        uc_hook_add(c.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(onForeignCode), &c, 0,
                    c.imageStart - 1) != UC_ERR_OK ||
        uc_hook_add(c.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(onForeignCode), &c, c.imageEnd,
                    UINT64_MAX) != UC_ERR_OK)
        return "pc98: the processor emulation cannot be set up";

    // The registers as MS-DOS's loader leaves them.
    setReg(c.uc, UC_X86_REG_CS, p.cs);
    setReg(c.uc, UC_X86_REG_SS, p.ss);
    setReg(c.uc, UC_X86_REG_SP, p.sp);
    setReg(c.uc, UC_X86_REG_DS, p.psp);
    setReg(c.uc, UC_X86_REG_ES, p.psp);
    setReg(c.uc, UC_X86_REG_FS, 0);
    setReg(c.uc, UC_X86_REG_GS, 0);
    for (int id : {UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_SI,
                   UC_X86_REG_DI, UC_X86_REG_BP})
        setReg(c.uc, id, 0);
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
}  // namespace

std::string runUnderEmulation(Machine& m, const LoadedProgram& p) {
    Cpu c;
    c.m = &m;
    c.imageStart = linear(p.loadSegment, 0);
    c.imageEnd = c.imageStart + p.moduleBytes;
    c.psp = linear(p.psp, 0);
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &c.uc) != UC_ERR_OK)
        return "pc98: the processor emulation cannot be started";
    std::string why = run(c, p);
    uc_close(c.uc);
    return why;
}

}  // namespace machine
