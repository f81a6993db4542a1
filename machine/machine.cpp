#include "machine.h"

#include "exit_status.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace machine {

namespace {
Machine* currentMachine = nullptr;

// The near heap and the staging window inside the data segment.
constexpr uint16_t NEAR_HEAP_START = 0x0100;
constexpr uint16_t NEAR_STAGE_OFFSET = 0xF000;
}  // namespace

Machine::Machine(const MachineConfig& config)
    : config_(config), console_(memory_), dosDriveMap_(96, 0) {
    startMemory();
    exitHandler_ = [this](int status, const std::string& why) {
        if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
        if (trace_) std::fflush(trace_);
        std::exit(status);
    };
}

void Machine::startMemory() {
    writePspStart(memory_, PSP_SEGMENT, config_.commandTail);
    nearHeapTop_ = NEAR_HEAP_START;
    setupArena();
}

void Machine::reset(const MachineConfig& config) {
    files_.reset();
    detachDisks();
    diskFaults_.clear();
    config_ = config;
    memory_.clear();
    console_.reset();
    keyboard_.flush();
    beeper_ = BeeperState();
    dosDriveMap_.assign(96, 0);
    conLine_.clear();
    startMemory();
}

Machine::~Machine() {
    if (currentMachine == this) currentMachine = nullptr;
}

Machine& Machine::current() {
    if (!currentMachine) {
        std::fprintf(stderr, "machine: no machine is running\n");
        std::abort();
    }
    return *currentMachine;
}

void Machine::setCurrent(Machine* m) { currentMachine = m; }

void Machine::detachDisks() {
    for (const AttachedDisk& d : disks_) {
        uint16_t at = (d.daua & 0x20) ? BIOS_SCSI_EQUIPMENT : BIOS_DISK_EQUIPMENT;
        memory_.setByte(at, uint8_t(memory_.byte(at) & ~(1u << (d.daua & 0x07))));
    }
    disks_.clear();
}

void Machine::terminate(int status, const std::string& why) {
    trace("exit status=%d", status);
    exitHandler_(status, why);
    std::exit(status);  // a handler that returns still ends the run
}

void Machine::trace(const char* fmt, ...) {
    if (!trace_) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(trace_, fmt, ap);
    va_end(ap);
    std::fputc('\n', trace_);
}

void Machine::awaitKey() {
    while (keyboard_.empty()) {
        if (!frontEnd_ || !frontEnd_->waitForKey(keyboard_)) terminate(SCRIPT_EXHAUSTED_STATUS, "script exhausted");
    }
}

Key Machine::takeKey() {
    awaitKey();
    Key k = keyboard_.pop();
    trace("key scan=%02X char=%02X", k.scan, k.ch);
    return k;
}

void Machine::interrupt(uint8_t n, pc98::Regs& r) {
    switch (n) {
    case pc98::INT_CRT_KEYBOARD: int18(r); break;
    case pc98::INT_PRINTER: int1A(r); break;
    case pc98::INT_DISK:
        int1B(r);
        if (frontEnd_) frontEnd_->busy();
        break;
    case pc98::INT_DOS: int21(r); break;
    case pc98::INT_MULTIPLEX: int2F(r); break;
    case pc98::INT_DOS_EXTENSION: intDC(r); break;
    default: r.x.cflag = 1; break;  // nothing behind this vector
    }
}

// --- CRT/keyboard BIOS and the printer BIOS --------------------------------

void Machine::int18(pc98::Regs& r) {
    switch (r.h.ah) {
    case pc98::KEY_READ: {  // wait for a key: AH scan code, AL character
        Key k = takeKey();
        r.h.ah = k.scan;
        r.h.al = k.ch;
        break;
    }
    case pc98::KEY_SENSE:  // sense: BH 1 when a key waits, AX the key without taking it
        if (keyboard_.empty()) {
            r.h.bh = 0;
        } else {
            r.h.bh = 1;
            r.h.ah = keyboard_.front().scan;
            r.h.al = keyboard_.front().ch;
        }
        break;
    case pc98::KEY_SHIFT_STATE:  // no shift, CTRL, GRPH or kana key is ever held
        r.h.al = 0;
        break;
    case pc98::CRT_START_DISPLAY:  // start the text display; the programs use it as a delay unit
        ++beeper_.delayUnits;
        if (frontEnd_) frontEnd_->delayUnit();
        break;
    case pc98::CRT_MODE:  // the one text mode there is: 80 x 25
    case pc98::CRT_STOP_DISPLAY:
    case pc98::CRT_CURSOR_ON:
    case pc98::CRT_CURSOR_OFF:
        break;
    case pc98::CRT_CURSOR_POSITION: {
        unsigned cell = (r.x.dx / 2u) % unsigned(SCREEN_COLUMNS * SCREEN_ROWS);
        console_.setCursor(int(cell % SCREEN_COLUMNS), int(cell / SCREEN_COLUMNS));
        break;
    }
    case pc98::CRT_CLEAR_TEXT:
        // The whole of both planes, also the cells past the 25th row.
        for (uint16_t at = 0; at < ATTRIBUTE_PLANE_OFFSET; at = uint16_t(at + 2)) {
            memory_.setWord(linear(TEXT_VRAM_SEGMENT, at), r.h.dl);
            memory_.setWord(linear(TEXT_VRAM_SEGMENT, uint16_t(ATTRIBUTE_PLANE_OFFSET + at)), r.h.dh);
        }
        break;
    default:  // nothing the programs rely on: traced and left without effect
        trace("crt function=%02X", r.h.ah);
        break;
    }
}

void Machine::int1A(pc98::Regs& r) {
    // On the PC-98 this is the printer BIOS, whose AH=00h leaves CX alone.
    // A PC/AT answers AH=00h with the tick count in CX:DX.
    if (config_.pcAt && r.h.ah == 0x00) {
        r.x.cx = 0x0012;
        r.x.dx = 0x3456;
        r.h.al = 0;
    }
}

// --- Ports: the beeper -----------------------------------------------------

void Machine::outByte(uint16_t port, uint8_t value) {
    if (port == pc98::PORT_SYSTEM_C_CONTROL) {
        // System port C bit set/reset: bit 3 is the beeper, low = sounding.
        if ((value & 0x0E) == 0x06) {
            beeper_.on = (value & 1) == 0;
            trace("beeper %s", beeper_.on ? "on" : "off");
            if (frontEnd_) frontEnd_->beeper(beeper_.on, beeper_.divisor);
        }
    } else if (port == pc98::PORT_TIMER1_COUNT) {
        // Interval timer counter 1: low byte, then high byte.
        if (!beeper_.divisorHighNext) {
            beeper_.divisor = uint16_t((beeper_.divisor & 0xFF00) | value);
            beeper_.divisorHighNext = true;
        } else {
            beeper_.divisor = uint16_t((beeper_.divisor & 0x00FF) | (value << 8));
            beeper_.divisorHighNext = false;
            trace("beeper divisor=%04X", beeper_.divisor);
            if (frontEnd_) frontEnd_->beeper(beeper_.on, beeper_.divisor);
        }
    } else if (port == pc98::PORT_TIMER_CONTROL) {
        beeper_.divisorHighNext = false;  // a control word restarts the byte order
    }
}

uint8_t Machine::inByte(uint16_t) { return 0xFF; }

// --- Near heap ---------------------------------------------------------------

void* Machine::nearAlloc(uint16_t bytes) {
    uint32_t size = (uint32_t(bytes) + 1u) & ~1u;
    if (uint32_t(nearHeapTop_) + size > NEAR_STAGE_OFFSET) return nullptr;
    uint16_t off = nearHeapTop_;
    nearHeapTop_ = uint16_t(nearHeapTop_ + size);
    return memory_.data() + linear(DATA_SEGMENT, off);
}

uint16_t Machine::nearOffset(const void* p, uint16_t count) {
    // As addresses: a host object is not part of the memory array, and
    // pointers into different objects may not be compared.
    uintptr_t b = reinterpret_cast<uintptr_t>(p);
    uintptr_t base = reinterpret_cast<uintptr_t>(memory_.data() + linear(DATA_SEGMENT, 0));
    if (b >= base && b - base <= 0x10000u - count) return uint16_t(b - base);
    if (count > pc98::NEAR_STAGE_BYTES)
        terminate(FRONT_END_FAILURE, "machine: a call passed more than the staging window holds");
    memory_.write(linear(DATA_SEGMENT, NEAR_STAGE_OFFSET), p, count);
    return NEAR_STAGE_OFFSET;
}

}  // namespace machine

// --- The interface of pc98.h on the current machine ---------------------------

namespace pc98 {

using machine::linear;
using machine::Machine;

void interrupt(uint8_t n, Regs& regs) { Machine::current().interrupt(n, regs); }
uint8_t peekByte(uint16_t seg, uint16_t off) {
    return Machine::current().memory().byte(linear(seg, off));
}
uint16_t peekWord(uint16_t seg, uint16_t off) {
    return Machine::current().memory().word(linear(seg, off));
}
void pokeByte(uint16_t seg, uint16_t off, uint8_t value) {
    Machine::current().memory().setByte(linear(seg, off), value);
}
void pokeWord(uint16_t seg, uint16_t off, uint16_t value) {
    Machine::current().memory().setWord(linear(seg, off), value);
}
void outByte(uint16_t port, uint8_t value) { Machine::current().outByte(port, value); }
uint8_t inByte(uint16_t port) { return Machine::current().inByte(port); }
void farRead(void* dst, FarPtr src, uint16_t count) {
    Machine::current().memory().read(linear(src.seg, src.off), dst, count);
}
void farWrite(FarPtr dst, const void* src, uint16_t count) {
    Machine::current().memory().write(linear(dst.seg, dst.off), src, count);
}
void farFill(FarPtr dst, uint8_t value, uint16_t count) {
    Machine::current().memory().fill(linear(dst.seg, dst.off), value, count);
}
uint16_t dataSegment() { return machine::DATA_SEGMENT; }
void* nearAlloc(uint16_t bytes) { return Machine::current().nearAlloc(bytes); }
uint16_t nearOffset(const void* p, uint16_t count) {
    return Machine::current().nearOffset(p, count);
}
uint16_t pspSegment() { return machine::PSP_SEGMENT; }

}  // namespace pc98
