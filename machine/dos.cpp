// MS-DOS as the programs see it: INT 21h (console, handles, memory, versions,
// clock, exit), the Windows multiplex INT 2Fh and the PC-98 extension INT DCh.
#include <cstdio>
#include <ctime>
#include <string>

#include "charset.h"
#include "machine.h"

namespace machine {

namespace {
constexpr uint16_t MCB_TYPE = 0, MCB_OWNER = 1, MCB_SIZE = 3;
constexpr size_t CON_LINE_MAX = 127;  // characters a console line holds before CR

// Console text as a trace line shows it: UTF-8, the control characters and
// the backslash escaped, so that one call stays one line.
std::string traced(const std::string& sjis) {
    std::string out;
    for (char c : sjisToUtf8(sjis)) {
        uint8_t b = uint8_t(c);
        if (b == '\\') {
            out += "\\\\";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == 0x1B) {
            out += "\\e";
        } else if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// The '$'-terminated string at seg:off, as INT 21h AH=09h and INT DCh
// CL=10h AH=01h take it.
std::string dollarString(const Memory& memory, uint16_t seg, uint16_t off) {
    std::string s;
    for (uint16_t i = 0; i < 0xFFFF; ++i) {
        uint8_t b = memory.byte(linear(seg, uint16_t(off + i)));
        if (b == '$') break;
        s += char(b);
    }
    return s;
}
}  // namespace

std::tm dosClock(const MachineConfig::FixedClock& fixed, std::time_t now) {
    MachineConfig::FixedClock fallback;
    if (!fixed.set) {
        std::tm local{};
        if (localtime_r(&now, &local)) return local;
        // The host cannot say (a time past what struct tm holds): the first
        // day MS-DOS knows rather than no answer at all.
        fallback.set = true;
        fallback.year = 1980;
        fallback.month = 1;
        fallback.day = 1;
        return dosClock(fallback, now);
    }
    std::tm tm{};
    tm.tm_year = fixed.year - 1900;
    tm.tm_mon = fixed.month - 1;
    tm.tm_mday = fixed.day;
    tm.tm_hour = fixed.hour;
    tm.tm_min = fixed.minute;
    tm.tm_sec = fixed.second;
    // Day of the week (0 = Sunday) of a Gregorian date.
    static const int monthOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    int y = fixed.year - (fixed.month < 3 ? 1 : 0);
    tm.tm_wday = (y + y / 4 - y / 100 + y / 400 + monthOffset[fixed.month - 1] + fixed.day) % 7;
    return tm;
}

// --- Memory arena ------------------------------------------------------------

void Machine::setupArena() {
    uint32_t top = uint32_t(config_.memoryKib) * 64;  // paragraphs
    if (top > 0xA000) top = 0xA000;
    if (top < uint32_t(PROGRAM_END_SEGMENT) + 2) top = PROGRAM_END_SEGMENT + 2;
    arenaTop_ = top;
    setProgramBlock(PROGRAM_END_SEGMENT - PSP_SEGMENT);
    memory_.write(linear(PROGRAM_MCB_SEGMENT, 8), "KUKAKU\0\0", 8);
}

bool Machine::setProgramBlock(uint32_t paragraphs) {
    uint32_t end = uint32_t(PSP_SEGMENT) + paragraphs;
    // The block either reaches the top or leaves room for the free block's MCB.
    if (end > arenaTop_) return false;
    uint32_t m = linear(PROGRAM_MCB_SEGMENT, 0);
    memory_.setByte(m + MCB_TYPE, end == arenaTop_ ? 'Z' : 'M');
    memory_.setWord(m + MCB_OWNER, PSP_SEGMENT);
    memory_.setWord(m + MCB_SIZE, uint16_t(paragraphs));
    if (end == arenaTop_) return true;
    uint32_t f = linear(uint16_t(end), 0);
    memory_.setByte(f + MCB_TYPE, 'Z');
    memory_.setWord(f + MCB_OWNER, 0);
    memory_.setWord(f + MCB_SIZE, uint16_t(arenaTop_ - end - 1));
    return true;
}

// The whole chain from the program's block must hold: every signature 'M'
// or 'Z', every block inside conventional memory, an 'M' block followed by
// another.  Each step goes up, so a chain that would loop runs past the top
// and ends the walk too.  found: the chain has a block whose MCB is at mcb.
int Machine::checkArena(uint16_t mcb, bool& found) {
    found = false;
    uint32_t seg = PROGRAM_MCB_SEGMENT;
    for (;;) {
        uint32_t m = linear(uint16_t(seg), 0);
        uint8_t type = memory_.byte(m + MCB_TYPE);
        uint32_t end = seg + 1 + memory_.word(m + MCB_SIZE);
        if (type != 'M' && type != 'Z') return pc98::DOS_ERROR_ARENA_TRASHED;
        if (type == 'M' ? end >= arenaTop_ : end > arenaTop_) return pc98::DOS_ERROR_ARENA_TRASHED;
        if (seg == mcb) found = true;
        if (type == 'Z') return 0;
        seg = end;
    }
}

void Machine::mergeFree() {
    uint16_t seg = PROGRAM_MCB_SEGMENT;
    for (;;) {
        uint32_t m = linear(seg, 0);
        uint8_t type = memory_.byte(m + MCB_TYPE);
        uint16_t size = memory_.word(m + MCB_SIZE);
        if (type == 'Z') return;
        uint16_t next = uint16_t(seg + size + 1);
        uint32_t n = linear(next, 0);
        if (memory_.word(m + MCB_OWNER) == 0 && memory_.word(n + MCB_OWNER) == 0) {
            memory_.setByte(m + MCB_TYPE, memory_.byte(n + MCB_TYPE));
            memory_.setWord(m + MCB_SIZE, uint16_t(size + memory_.word(n + MCB_SIZE) + 1));
            continue;  // try the next one again from here
        }
        seg = next;
    }
}

// Cuts the block at seg down to keep paragraphs; the rest becomes a free
// block of its own.
void Machine::splitBlock(uint16_t seg, uint16_t keep) {
    uint32_t m = linear(seg, 0);
    uint16_t size = memory_.word(m + MCB_SIZE);
    if (keep >= size) return;
    uint32_t n = linear(uint16_t(seg + keep + 1), 0);
    memory_.setByte(n + MCB_TYPE, memory_.byte(m + MCB_TYPE));
    memory_.setWord(n + MCB_OWNER, 0);
    memory_.setWord(n + MCB_SIZE, uint16_t(size - keep - 1));
    memory_.setByte(m + MCB_TYPE, 'M');
    memory_.setWord(m + MCB_SIZE, keep);
}

bool Machine::allocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest) {
    largest = 0;
    uint16_t seg = PROGRAM_MCB_SEGMENT;
    for (;;) {
        uint32_t m = linear(seg, 0);
        uint8_t type = memory_.byte(m + MCB_TYPE);
        uint16_t size = memory_.word(m + MCB_SIZE);
        if (memory_.word(m + MCB_OWNER) == 0) {
            if (size >= paragraphs) {
                splitBlock(seg, paragraphs);
                memory_.setWord(m + MCB_OWNER, PSP_SEGMENT);
                segment = uint16_t(seg + 1);
                return true;
            }
            if (size > largest) largest = size;
        }
        if (type == 'Z') return false;
        seg = uint16_t(seg + size + 1);
    }
}

int Machine::resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
    uint16_t seg = uint16_t(segment - 1);
    uint32_t m = linear(seg, 0);
    bool found = false;
    if (int e = checkArena(seg, found)) return e;
    if (!found || memory_.word(m + MCB_OWNER) == 0) return pc98::DOS_ERROR_INVALID_BLOCK;
    uint16_t before = memory_.word(m + MCB_SIZE);
    // Take in the free blocks that follow, then cut to the new size.
    while (memory_.byte(m + MCB_TYPE) == 'M') {
        uint16_t size = memory_.word(m + MCB_SIZE);
        uint32_t n = linear(uint16_t(seg + size + 1), 0);
        if (memory_.word(n + MCB_OWNER) != 0) break;
        memory_.setByte(m + MCB_TYPE, memory_.byte(n + MCB_TYPE));
        memory_.setWord(m + MCB_SIZE, uint16_t(size + memory_.word(n + MCB_SIZE) + 1));
    }
    uint16_t size = memory_.word(m + MCB_SIZE);
    if (paragraphs > size) {
        largest = size;
        splitBlock(seg, before);  // the free rest stays free
        return pc98::DOS_ERROR_NO_MEMORY;
    }
    splitBlock(seg, paragraphs);
    return 0;
}

int Machine::release(uint16_t segment) {
    uint32_t m = linear(uint16_t(segment - 1), 0);
    bool found = false;
    if (int e = checkArena(uint16_t(segment - 1), found)) return e;
    if (!found || memory_.word(m + MCB_OWNER) == 0) return pc98::DOS_ERROR_INVALID_BLOCK;
    memory_.setWord(m + MCB_OWNER, 0);
    mergeFree();
    return 0;
}

// --- Console input -------------------------------------------------------------

// A character from the keyboard for MS-DOS's character input; keys without a
// character code (cursor and function keys) are not seen there.
uint8_t Machine::takeCharacter() {
    for (;;) {
        Key k = takeKey();
        if (k.ch != 0) return k.ch;
    }
}

// MS-DOS's cooked line input from CON: echo, BS edits (a whole double-byte
// character at a time), ESC drops the line, ENTER ends it with CR LF.
void Machine::readConsoleLine() {
    std::string line;
    std::vector<int> widths;  // screen columns taken by each stored character
    for (;;) {
        uint8_t c = takeCharacter();
        if (c == '\r') {
            console_.write("\r\n", 2);
            conLine_ = line + "\r\n";
            return;
        }
        if (c == 0x08) {
            if (line.empty()) continue;
            int w = widths.back();
            widths.pop_back();
            line.erase(line.size() - size_t(w == 2 && line.size() >= 2 ? 2 : 1));
            for (int i = 0; i < w; ++i) console_.write("\b \b", 3);
            continue;
        }
        if (c == 0x1B) {
            for (int w : widths)
                for (int i = 0; i < w; ++i) console_.write("\b \b", 3);
            line.clear();
            widths.clear();
            continue;
        }
        if (line.size() >= CON_LINE_MAX) continue;  // full: only ENTER and editing
        if (isSjisLead(c)) {
            uint8_t t = takeCharacter();
            if (line.size() + 2 > CON_LINE_MAX) continue;
            line += char(c);
            line += char(t);
            widths.push_back(2);
            console_.write(c);
            console_.write(t);
            continue;
        }
        line += char(c);
        if (c < 0x20) {  // control characters echo as ^X
            widths.push_back(2);
            console_.write('^');
            console_.write(uint8_t(c + 0x40));
        } else {
            widths.push_back(1);
            console_.write(c);
        }
    }
}

// --- INT 21h -------------------------------------------------------------------

void Machine::writeHandle(pc98::Regs& r) {
    uint16_t handle = r.x.bx;
    if (handle > 2) return failDosCall(r, pc98::DOS_ERROR_INVALID_HANDLE);
    for (uint16_t i = 0; i < r.x.cx; ++i) console_.write(memory_.byte(linear(r.x.ds, uint16_t(r.x.dx + i))));
    r.x.ax = r.x.cx;
    r.x.cflag = 0;
}

void Machine::readHandle(pc98::Regs& r) {
    if (r.x.bx != 0) return failDosCall(r, pc98::DOS_ERROR_INVALID_HANDLE);
    if (conLine_.empty()) readConsoleLine();
    size_t n = r.x.cx < conLine_.size() ? r.x.cx : conLine_.size();
    memory_.write(linear(r.x.ds, r.x.dx), conLine_.data(), n);
    conLine_.erase(0, n);
    r.x.ax = uint16_t(n);
    r.x.cflag = 0;
}

void Machine::int21(pc98::Regs& r) {
    r.x.cflag = 0;
    if (files_.call(r)) return;
    switch (r.h.ah) {
    case 0x02:
        trace("console int21 function=02 char=%02X", r.h.dl);
        console_.write(r.h.dl);
        break;
    case 0x07:
    case pc98::DOS_CHAR_INPUT_NO_ECHO:
        r.h.al = takeCharacter();
        break;
    case 0x09: {  // string up to '$'
        std::string text = dollarString(memory_, r.x.ds, r.x.dx);
        trace("console int21 function=09 text=%s", traced(text).c_str());
        console_.writeString(text);
        break;
    }
    case 0x0C:  // flush the keyboard buffer, then run function AL
        keyboard_.flush();
        if (r.h.al == 0x01 || r.h.al == 0x07 || r.h.al == 0x08) {
            bool echo = r.h.al == 0x01;  // function 01h echoes, 07h and 08h do not
            r.h.al = takeCharacter();
            if (echo) console_.write(r.h.al);
        }
        break;
    case pc98::DOS_GET_DATE: {
        std::tm tm = dosClock(config_.clock, std::time(nullptr));
        r.x.cx = uint16_t(tm.tm_year + 1900);
        r.h.dh = uint8_t(tm.tm_mon + 1);
        r.h.dl = uint8_t(tm.tm_mday);
        r.h.al = uint8_t(tm.tm_wday);
        break;
    }
    case pc98::DOS_GET_TIME: {
        std::tm tm = dosClock(config_.clock, std::time(nullptr));
        r.h.ch = uint8_t(tm.tm_hour);
        r.h.cl = uint8_t(tm.tm_min);
        r.h.dh = uint8_t(tm.tm_sec);
        r.h.dl = 0;
        break;
    }
    case pc98::DOS_VERSION:  // version: AL major, AH minor
        if (config_.ntBox) {
            r.h.al = 5;
            r.h.ah = 0;
        } else {
            r.h.al = config_.dosMajor;
            r.h.ah = config_.dosMinor;
        }
        r.x.bx = 0;
        r.x.cx = 0;
        break;
    case pc98::DOS_BREAK_AND_VERSION:
        if (r.h.al == pc98::DOS_TRUE_VERSION) {  // true version: BL major, BH minor
            if (config_.ntBox) {
                r.x.bx = 0x3205;  // 5.50
            } else if (config_.dosMajor >= 5) {
                r.h.bl = config_.dosMajor;
                r.h.bh = config_.dosMinor;
            } else {
                r.h.al = 0xFF;  // not known before MS-DOS 5
                break;
            }
            r.x.dx = 0;
        } else {
            r.h.al = 0xFF;
        }
        break;
    case pc98::DOS_READ_HANDLE:
        readHandle(r);
        break;
    case pc98::DOS_WRITE_HANDLE:
        writeHandle(r);
        break;
    case pc98::DOS_ALLOCATE: {
        uint16_t seg = 0, largest = 0;
        bool found = false;
        if (int e = checkArena(0, found)) {
            failDosCall(r, uint16_t(e));
        } else if (allocate(r.x.bx, seg, largest)) {
            r.x.ax = seg;
        } else {
            r.x.bx = largest;
            failDosCall(r, pc98::DOS_ERROR_NO_MEMORY);
        }
        break;
    }
    case pc98::DOS_FREE: {
        int e = release(r.x.es);
        if (e) failDosCall(r, uint16_t(e));
        break;
    }
    case pc98::DOS_RESIZE: {
        uint16_t largest = 0;
        int e = resize(r.x.es, r.x.bx, largest);
        if (e) {
            if (e == pc98::DOS_ERROR_NO_MEMORY) r.x.bx = largest;
            failDosCall(r, uint16_t(e));
        }
        break;
    }
    case pc98::DOS_EXIT:
        files_.closeAll();
        terminate(r.h.al, "");
    default:
        failDosCall(r, pc98::DOS_ERROR_INVALID_FUNCTION);
        break;
    }
}

// --- INT 2Fh: only the Windows installation check is answered --------------------

void Machine::int2F(pc98::Regs& r) {
    if (r.x.ax == pc98::MULTIPLEX_WINDOWS_CHECK) {
        // AL: 0 = no enhanced-mode Windows; 4 = Windows 95/98 (4.x)
        r.x.ax = config_.windowsBox ? 0x0004 : 0x0000;
    }
}

// --- INT DCh: the PC-98 MS-DOS extension ---------------------------------------------

void Machine::intDC(pc98::Regs& r) {
    switch (r.h.cl) {
    case pc98::DOSX_CONSOLE:  // console: character output, attribute, cursor
        switch (r.h.ah) {
        case 0x00:
            trace("console intdc function=00 char=%02X", r.h.dl);
            console_.write(r.h.dl);
            break;
        case 0x01: {
            std::string text = dollarString(memory_, r.x.ds, r.x.dx);
            trace("console intdc function=01 text=%s", traced(text).c_str());
            console_.writeString(text);
            break;
        }
        case 0x02: console_.setAttribute(r.h.dl); break;
        case pc98::CONSOLE_SET_CURSOR: console_.setCursor(r.h.dl, r.h.dh); break;
        case 0x04: console_.setCursor(console_.column(), console_.row() + 1); break;
        case 0x05: console_.setCursor(console_.column(), console_.row() - 1); break;
        case 0x0A:
            if (r.h.dl == 2) console_.clearScreen();
            break;
        default: break;
        }
        break;
    case pc98::DOSX_PRODUCT:  // product: 0 means this MS-DOS has no DA/UA map
        r.x.ax = config_.dosDriveMapPresent ? 0x0001 : 0x0000;
        r.x.dx = 0x0000;
        break;
    case pc98::DOSX_DRIVE_MAP:  // DA/UA map of the drive letters
        memory_.write(linear(r.x.ds, r.x.dx), dosDriveMap_.data(), dosDriveMap_.size());
        break;
    default:
        break;
    }
}

}  // namespace machine
