// The machine interface over the real PC-98 in real mode.  The program is
// one code segment and one data segment; DS, ES and SS all hold the data
// segment (the start-up code sets them so), so a near pointer is its own
// offset there and needs no staging.  Other segments are reached through
// FS, which the compiled code never uses.
#include "machine/pc98.h"

extern "C" {
// dos/crt0.S
void realModeInterrupt(uint8_t n, pc98::Regs* regs);
uint16_t dosPspSegment;
// dos/program.ld: the near heap between the uninitialised data and the stack.
extern char __heap_start[];
extern char __heap_end[];
}

namespace {
char* heapNext = __heap_start;

uint32_t offsetOf(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

void setFs(uint16_t seg) { __asm__ volatile("movw %w0, %%fs" : : "r"(seg)); }
}  // namespace

namespace pc98 {

void interrupt(uint8_t n, Regs& regs) { realModeInterrupt(n, &regs); }

uint8_t peekByte(uint16_t seg, uint16_t off) {
    uint8_t v;
    setFs(seg);
    __asm__ volatile("movb %%fs:(%k1), %0" : "=q"(v) : "r"(uint32_t(off)) : "memory");
    return v;
}

uint16_t peekWord(uint16_t seg, uint16_t off) {
    uint16_t v;
    setFs(seg);
    __asm__ volatile("movw %%fs:(%k1), %0" : "=r"(v) : "r"(uint32_t(off)) : "memory");
    return v;
}

void pokeByte(uint16_t seg, uint16_t off, uint8_t value) {
    setFs(seg);
    __asm__ volatile("movb %0, %%fs:(%k1)" : : "q"(value), "r"(uint32_t(off)) : "memory");
}

void pokeWord(uint16_t seg, uint16_t off, uint16_t value) {
    setFs(seg);
    __asm__ volatile("movw %0, %%fs:(%k1)" : : "r"(value), "r"(uint32_t(off)) : "memory");
}

void outByte(uint16_t port, uint8_t value) {
    __asm__ volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

uint8_t inByte(uint16_t port) {
    uint8_t v;
    __asm__ volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

// The moves run on 16-bit offsets: within one segment, as a far pointer
// in real mode always is.
void farRead(void* dst, FarPtr src, uint16_t count) {
    uint16_t d = uint16_t(offsetOf(dst)), s = src.off, n = count;
    __asm__ volatile(
        "pushw %%ds\n\t"
        "movw %w3, %%ds\n\t"
        "rep movsb (%%si), %%es:(%%di)\n\t"
        "popw %%ds"
        : "+D"(d), "+S"(s), "+c"(n)
        : "r"(src.seg)
        : "memory");
}

void farWrite(FarPtr dst, const void* src, uint16_t count) {
    uint16_t d = dst.off, s = uint16_t(offsetOf(src)), n = count;
    __asm__ volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "rep movsb (%%si), %%es:(%%di)\n\t"
        "popw %%es"
        : "+D"(d), "+S"(s), "+c"(n)
        : "r"(dst.seg)
        : "memory");
}

void farFill(FarPtr dst, uint8_t value, uint16_t count) {
    uint16_t d = dst.off, n = count;
    __asm__ volatile(
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "rep stosb %%al, %%es:(%%di)\n\t"
        "popw %%es"
        : "+D"(d), "+c"(n)
        : "a"(value), "r"(dst.seg)
        : "memory");
}

uint16_t dataSegment() {
    uint16_t ds;
    __asm__("movw %%ds, %0" : "=r"(ds));
    return ds;
}

void* nearAlloc(uint16_t bytes) {
    uint16_t size = uint16_t((bytes + 1u) & ~1u);
    if (size < bytes || uintptr_t(__heap_end) - uintptr_t(heapNext) < size) return 0;
    void* p = heapNext;
    heapNext += size;
    return p;
}

uint16_t nearOffset(const void* p, uint16_t) { return uint16_t(offsetOf(p)); }

uint16_t pspSegment() { return dosPspSegment; }

}  // namespace pc98
