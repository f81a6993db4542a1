/*
 * Turns an MZ file into a program ready to run in the machine's memory. The header is parsed and
 * checked in full before any memory is written, so the later steps can use its sizes and offsets
 * without testing them again. Loading then reserves the memory block, copies and relocates the
 * module, and writes the environment and the PSP around it. The caller gets the start registers in
 * a LoadedProgram, which is complete only when loading returns true.
 */
#include "host/runners/dos_executable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/host_files.h"

namespace machine {

namespace {
// The MZ header: words at these offsets.
enum : uint32_t {
    MZ_SIGNATURE = 0x00,
    MZ_LAST_PAGE_BYTES = 0x02,  // bytes used in the last 512-byte page; 0 = all
    MZ_PAGES = 0x04,
    MZ_RELOCATION_COUNT = 0x06,
    MZ_HEADER_PARAGRAPHS = 0x08,
    MZ_MIN_EXTRA = 0x0A,
    MZ_MAX_EXTRA = 0x0C,
    MZ_SS = 0x0E,
    MZ_SP = 0x10,
    MZ_IP = 0x14,
    MZ_CS = 0x16,
    MZ_RELOCATION_TABLE = 0x18,
    MZ_HEADER_MIN_BYTES = 0x1C,
};

// The environment lies below the program's MCB, outside the arena, as the
// shell's own memory would.
constexpr uint16_t ENVIRONMENT_SEGMENT = 0x0FE0;
constexpr uint32_t ENVIRONMENT_BYTES = (PROGRAM_MCB_SEGMENT - ENVIRONMENT_SEGMENT) * 16;

// Little-endian, without a bounds check: callers must have made sure that off + 1 lies in the
// file.
uint16_t word(const std::vector<uint8_t>& b, uint32_t off) {
    return uint16_t(b[off] | (b[off + 1] << 8));
}

std::string hex4(uint32_t v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", unsigned(v & 0xFFFF));
    return s;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    // Nothing larger than conventional memory can be an MS-DOS program:
    // one byte more is enough to tell.
    std::string why;
    if (!readRegularFile(path, size_t(MEMORY_BYTES) + 1, out, why)) {
        error = "cannot read '" + path + "': " + why;
        return false;
    }
    return true;
}

// The name MS-DOS shows for the program: the last part of the path, in
// capitals.
std::string programName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return name;
}

void writeEnvironment(Memory& memory, const std::string& name) {
    // Variables, an empty one ending them, a count of further strings, then
    // the program's full name.
    std::string env = std::string("PATH=A:\\") + '\0' + "COMSPEC=A:\\COMMAND.COM" + '\0' + '\0';
    // The count is the word 0001h, low byte first. Zero bytes are appended as single characters
    // because a string literal would be cut at the first one.
    env += '\x01';
    env += '\0';
    // The 4 stands for the three characters of "A:\" and the closing zero, so a long name is cut
    // to fill the area exactly and never runs into the MCB above it.
    env += "A:\\" + name.substr(0, ENVIRONMENT_BYTES - env.size() - 4) + '\0';
    memory.fill(linear(ENVIRONMENT_SEGMENT, 0), 0, ENVIRONMENT_BYTES);
    memory.write(linear(ENVIRONMENT_SEGMENT, 0), env.data(), env.size());
}

void writePsp(Memory& memory, const LoadedProgram& p, const std::string& tail) {
    uint32_t psp = linear(p.psp, 0);
    memory.fill(psp, 0, pc98::PSP_BYTES);
    // Comes after the fill, which would wipe what it writes.
    writePspStart(memory, p.psp, tail);
    // The first segment past the block, so blockParagraphs must be set before this is called.
    memory.setWord(psp + pc98::PSP_MEMORY_TOP, uint16_t(p.psp + p.blockParagraphs));
    memory.setWord(psp + pc98::PSP_PARENT, p.psp);
    // Handles 0-2 on the console (CON), 3 AUX, 4 PRN, the rest closed.
    static const uint8_t handles[pc98::PSP_HANDLE_TABLE_SIZE] = {
        1, 1, 1, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    memory.write(psp + pc98::PSP_HANDLE_TABLE, handles, sizeof handles);
    memory.setWord(psp + pc98::PSP_ENVIRONMENT, ENVIRONMENT_SEGMENT);
    memory.setWord(psp + pc98::PSP_HANDLE_COUNT, pc98::PSP_HANDLE_TABLE_SIZE);
    // A far pointer, offset then segment, to the table inside this same PSP.
    memory.setWord(psp + pc98::PSP_HANDLE_POINTER, pc98::PSP_HANDLE_TABLE);
    memory.setWord(psp + pc98::PSP_HANDLE_POINTER + 2, p.psp);
    static const uint8_t dosCall[3] = {0xCD, 0x21, 0xCB};  // INT 21h, RETF
    // This lies below the load module, so the emulator's check for stray jumps makes an exception
    // for this address.
    memory.write(psp + pc98::PSP_DOS_CALL, dosCall, sizeof dosCall);
    // Starts at byte 1: the drive byte before the blank 8+3 name is left alone.
    memory.fill(psp + pc98::PSP_FCB1 + 1, ' ', 11);
    memory.fill(psp + pc98::PSP_FCB2 + 1, ' ', 11);
}
}  // namespace

bool parseExeHeader(const std::vector<uint8_t>& file, ExeHeader& h, std::string& error) {
    // The size test comes first, so that every fixed header word read below lies in the file. Both
    // byte orders of the signature are accepted.
    if (file.size() < MZ_HEADER_MIN_BYTES ||
        !((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'))) {
        error = "not an MS-DOS executable (no MZ header)";
        return false;
    }
    uint16_t lastPage = word(file, MZ_LAST_PAGE_BYTES), pages = word(file, MZ_PAGES);
    if (pages == 0 || lastPage >= 512) {
        error = "the MZ header gives no sound program size";
        return false;
    }
    // With 3 pages and 100 bytes in the last, 1536 - 412 gives 1124; with 0 in the last, all 1536
    // count. The checks above keep the result at 1 or more.
    h.fileImageBytes = uint32_t(pages) * 512 - (lastPage ? 512u - lastPage : 0u);
    h.headerBytes = uint32_t(word(file, MZ_HEADER_PARAGRAPHS)) * 16;
    // The upper limit also keeps the subtraction for moduleBytes from wrapping below zero.
    if (h.headerBytes < MZ_HEADER_MIN_BYTES || h.headerBytes > h.fileImageBytes) {
        error = "the MZ header gives no sound header size";
        return false;
    }
    // A longer file passes: bytes after the image are simply not loaded.
    if (file.size() < h.fileImageBytes) {
        error = "the file is shorter than its MZ header says (" + std::to_string(file.size()) +
                " of " + std::to_string(h.fileImageBytes) + " bytes)";
        return false;
    }
    h.moduleBytes = h.fileImageBytes - h.headerBytes;
    if (h.moduleBytes == 0 || h.moduleBytes > MEMORY_BYTES) {
        error = "the load module is empty or larger than the memory";
        return false;
    }
    h.minExtraParagraphs = word(file, MZ_MIN_EXTRA);
    h.maxExtraParagraphs = word(file, MZ_MAX_EXTRA);
    h.ss = word(file, MZ_SS);
    h.sp = word(file, MZ_SP);
    h.ip = word(file, MZ_IP);
    h.cs = word(file, MZ_CS);
    if (uint32_t(h.cs) * 16 + h.ip >= h.moduleBytes) {
        error = "the entry point " + hex4(h.cs) + ":" + hex4(h.ip) + " lies outside the load module";
        return false;
    }
    uint32_t count = word(file, MZ_RELOCATION_COUNT), table = word(file, MZ_RELOCATION_TABLE);
    // As the header lies within the file, this also bounds the reads in the loop. With no
    // relocations the table offset is ignored.
    if (count > 0 && table + count * 4 > h.headerBytes) {
        error = "the relocation table does not lie in the MZ header";
        return false;
    }
    h.relocations.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t off = word(file, table + i * 4), seg = word(file, table + i * 4 + 2);
        // An offset from the module's start: 0010h:0004h gives 104h. Both bytes of the word there
        // must lie in the module, hence the + 2 below.
        uint32_t at = uint32_t(seg) * 16 + off;
        if (at + 2 > h.moduleBytes) {
            error = "relocation " + std::to_string(i) + " (" + hex4(seg) + ":" + hex4(off) +
                    ") lies outside the load module";
            return false;
        }
        h.relocations.push_back(at);
    }
    return true;
}

// Keeps nothing of what it reads; loadExecutable() reads and parses the file again, so a file
// changed in between is still checked.
bool checkExecutable(const std::string& path, std::string& error) {
    std::vector<uint8_t> file;
    ExeHeader h;
    if (!readWholeFile(path, file, error)) return false;
    if (parseExeHeader(file, h, error)) return true;
    error = "'" + path + "': " + error;
    return false;
}

bool loadExecutable(Machine& m, const std::string& path, const std::string& commandTail,
                    LoadedProgram& p, std::string& error) {
    std::vector<uint8_t> file;
    if (!readWholeFile(path, file, error)) return false;
    ExeHeader h;
    if (!parseExeHeader(file, h, error)) {
        error = "'" + path + "': " + error;
        return false;
    }
    // As MS-DOS does: the module and its minimum must fit; the block takes
    // as much more as the header asks for and the arena has.
    p.psp = PSP_SEGMENT;
    p.loadSegment = uint16_t(PSP_SEGMENT + pc98::PSP_PARAGRAPHS);
    p.moduleBytes = h.moduleBytes;
    // Rounded up to whole paragraphs: 1000 bytes take 63.
    uint32_t moduleParagraphs = (h.moduleBytes + 15) / 16;
    uint32_t available = uint32_t(m.arenaTop()) - PSP_SEGMENT;
    uint32_t need = pc98::PSP_PARAGRAPHS + moduleParagraphs + h.minExtraParagraphs;
    uint32_t want = pc98::PSP_PARAGRAPHS + moduleParagraphs + h.maxExtraParagraphs;
    if (need > available) {
        error = "'" + path + "' needs " + std::to_string(need * 16 / 1024) + " KiB, the machine has " +
                std::to_string(available * 16 / 1024) + " KiB for it";
        return false;
    }
    // A header asking for FFFFh extra paragraphs thus gets the whole arena, not a refusal.
    uint32_t block = want < available ? want : available;
    // The size has to fit the 16-bit blockParagraphs. The block is laid out before the module is
    // copied, so a refusal leaves the program area unwritten.
    if (block > 0xFFFF || !m.setProgramBlock(block)) {
        error = "'" + path + "': the memory block cannot be laid out";
        return false;
    }
    p.blockParagraphs = uint16_t(block);

    Memory& memory = m.memory();
    uint32_t base = linear(p.loadSegment, 0);
    // Everything after the PSP is cleared, so the extra memory behind the module starts as zeros.
    memory.fill(base, 0, (block - pc98::PSP_PARAGRAPHS) * 16);
    memory.write(base, file.data() + h.headerBytes, h.moduleBytes);
    // Each listed word is a segment counted from the module's start; adding the load segment makes
    // it a real one. It has to follow the copy, which brings in the unadjusted words.
    for (uint32_t at : h.relocations)
        memory.setWord(base + at, uint16_t(memory.word(base + at) + p.loadSegment));
    std::string name = programName(path);
    memory.fill(linear(PROGRAM_MCB_SEGMENT, 8), 0, 8);
    // Cut at the first dot and at eight characters: KUKAKU.EXE gives KUKAKU and two zeros from the
    // fill. Without a dot, find() returns the largest size_t, so the name's own length or 8
    // decides.
    memory.write(linear(PROGRAM_MCB_SEGMENT, 8), name.data(),
                 std::min({name.find('.'), name.size(), size_t(8)}));
    writeEnvironment(memory, name);
    writePsp(memory, p, commandTail);

    // CS and SS in the header count from the module's start and are moved like the relocated
    // words; IP and SP are offsets and stay as they are.
    p.cs = uint16_t(p.loadSegment + h.cs);
    p.ip = h.ip;
    p.ss = uint16_t(p.loadSegment + h.ss);
    p.sp = h.sp;
    return true;
}

}  // namespace machine
