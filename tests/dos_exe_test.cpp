// The MS-DOS build: KUKAKU.EXE as SONAE searches it, its MZ header and the
// processor check at its entry, kukaku taking its parts from it through
// the header's part table; and the C runtime's formatter and 64-bit
// division, checked here against the host's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "bootarea/exe_layout.h"
#include "disk_images.h"
#include "exe_search.h"
#include "host_tools.h"
#include "dos/divide64.h"
#include "dos/format.h"
#include "run_kukaku.h"

namespace {
using namespace exe_search;
}  // namespace

TEST(DosExe, SignatureSearchFindsEachPartWhereTheHeaderSays) {
    Bytes exe = readFileBytes(dosProgram("KUKAKU.EXE"));
    ASSERT_GT(exe.size(), 1024u);
    EXPECT_LE(exe.size(), 65535u);
    Parts at = partTable(exe);
    ASSERT_NE(at.code, 0u) << "no part table";

    // The IPL head with NOPs is taken before any with zeros, so the file has
    // no zero head either before the template.
    long ipl = findFirst(exe, IPL_NOP, SEARCH_WINDOW);
    EXPECT_EQ(ipl, long(at.code));
    long zero = findFirst(exe, IPL_ZERO, SEARCH_WINDOW);
    EXPECT_TRUE(zero == -1 || zero > ipl) << zero;
    EXPECT_EQ(findFirst(exe, MENU_HEAD, SEARCH_WINDOW), ipl + IPL_IMAGE_BYTES);
    EXPECT_EQ(findFirst(exe, STYLE_TAG, TAG_SEARCH_WINDOW), long(at.style));
    EXPECT_EQ(findFirst(exe, FIRST_START, SEARCH_WINDOW), long(at.marker));
    EXPECT_LT(at.style, size_t(TAG_SEARCH_WINDOW));

    // After SONAE imported FREEBSD.MBR's IPL, a later run finds the slot
    // through the zero head.
    Bytes imported = exe;
    std::memcpy(&imported[at.code], IPL_ZERO.data(), IPL_ZERO.size());
    EXPECT_EQ(findFirst(imported, IPL_NOP, SEARCH_WINDOW), -1);
    EXPECT_EQ(findFirst(imported, IPL_ZERO, SEARCH_WINDOW), ipl);

    // The file carries the program's own shipped bytes there.
    EXPECT_EQ(slice(exe, at.code, BOOT_CODE_AREA_BYTES),
              Bytes(bootCodeArea, bootCodeArea + BOOT_CODE_AREA_BYTES));
    EXPECT_EQ(slice(exe, at.style, DISPLAY_STYLE_BYTES),
              Bytes(displayStyleRecord, displayStyleRecord + DISPLAY_STYLE_BYTES));
    EXPECT_EQ(slice(exe, at.marker, FIRST_START_BYTES),
              Bytes(firstStartMarker, firstStartMarker + FIRST_START_BYTES));

    // SONAE.EXE carries no parts, and its table says so.
    Bytes sonae = readFileBytes(dosProgram("SONAE.EXE"));
    EXPECT_LE(sonae.size(), 65535u);
    EXPECT_EQ(slice(sonae, EXE_PART_TABLE_OFFSET, 10), (Bytes{'K', 'K', 'P', 'T', 0, 0, 0, 0, 0, 0}));
}

// Both programs: a header MS-DOS loads without relocations into exactly the
// memory the program needs, and an entry that tells an 8086, V30 or 286
// before it runs any 32-bit instruction.
TEST(DosExe, HeaderAndProcessorCheck) {
    for (const char* name : {"KUKAKU.EXE", "SONAE.EXE"}) {
        SCOPED_TRACE(name);
        Bytes exe = readFileBytes(dosProgram(name));
        ASSERT_GT(exe.size(), 256u);
        EXPECT_EQ(slice(exe, 0, 2), (Bytes{'M', 'Z'}));
        unsigned pages = le16(exe, 4), last = le16(exe, 2);
        EXPECT_EQ((pages - (last ? 1 : 0)) * 512 + last, exe.size());
        EXPECT_EQ(le16(exe, 6), 0u);  // no relocations
        size_t module = le16(exe, 8) * 16u;
        size_t moduleBytes = exe.size() - module;
        size_t memory = moduleBytes + le16(exe, 10) * 16u;
        // The maximum is the minimum, so MS-DOS keeps the rest free for the
        // far buffers the programs allocate.
        EXPECT_EQ(le16(exe, 12), le16(exe, 10));
        // The data segment (SS) is a whole 64 KiB above the code, and the
        // stack lies at its top, inside the program's memory.
        size_t dataSegment = le16(exe, 14) * 16u;
        EXPECT_EQ(dataSegment + 0x10000, memory);
        EXPECT_GE(le16(exe, 16), 0xFF00u);

        // From CS:IP on, as objdump reads it as 8086 code: no operand- or
        // address-size prefix, no FS/GS and no 386 opcode until both checks
        // have jumped to the refusal (push cs / pop ds ... mov ax,4C40h / int 21h).
        size_t entry = module + le16(exe, 22) * 16u + le16(exe, 20);
        const Bytes refusalExit = {0xB8, 0x40, 0x4C, 0xCD, 0x21};
        auto refusal = std::search(exe.begin() + long(entry), exe.end(), refusalExit.begin(), refusalExit.end());
        ASSERT_NE(refusal, exe.end());
        size_t refusalAt = size_t(refusal - exe.begin());
        int status = 0;
        std::string listing = tool("objdump -D -b binary -m i8086 --start-address=" + std::to_string(entry) +
                                       " --stop-address=" + std::to_string(refusalAt) + " '" +
                                       dosProgram(name) + "'",
                                   status);
        ASSERT_EQ(status, 0) << listing;
        int jumpsToRefusal = 0;
        size_t lines = 0;
        std::istringstream in(listing);
        for (std::string line; std::getline(in, line) && jumpsToRefusal < 2;) {
            // "  2e:\t3d 00 f0    \tcmp    $0xf000,%ax"
            size_t colon = line.find(":\t");
            if (colon == std::string::npos) continue;
            size_t tab = line.find('\t', colon + 2);
            std::string bytes = line.substr(colon + 2, tab - colon - 2), text = line.substr(tab + 1);
            ++lines;
            for (const char* p : {"66", "67", "64", "65", "0f"})
                ASSERT_NE(bytes.rfind(p, 0), 0u) << "a 386 instruction before the check: " << line;
            ASSERT_EQ(text.find("%e"), std::string::npos) << line;
            if (text.rfind("je", 0) == 0) {
                size_t target = std::stoul(text.substr(text.find("0x")), nullptr, 16);
                if (target < refusalAt && refusalAt - target <= 16 && exe[target] == 0x0E && exe[target + 1] == 0x1F)
                    ++jumpsToRefusal;
            }
        }
        EXPECT_GT(lines, 10u);
        EXPECT_EQ(jumpsToRefusal, 2) << listing;
        std::string text(exe.begin() + long(refusalAt), exe.begin() + long(std::min(exe.size(), refusalAt + 64)));
        EXPECT_NE(text.find("This program needs an 80386 or later.\r\n$"), std::string::npos);
    }
}

TEST(DosExeRun, KukakuTakesItsPartsFromTheDosBuild) {
    Scratch scratch;
    const std::string& dir = scratch.dir;
    DiskStart d;
    putPc98Ipl(d);
    putPc98Entry(d, 512, 0, 0xA0, 0xA1, 1, 20, "MS-DOS 6.20");
    writeImage(dir + "/80.img", machine::ImageFormat::Raw, chs(40, 8, 17, 512), d);
    auto run = [&](const Bytes& exe) {
        writeBytes(dir + "/KUKAKU.EXE", exe);
        return runKukaku({"--exe", dir + "/KUKAKU.EXE", "--disk", "80=" + dir + "/80.img", "--geometry",
                          "80=40/8/17/512"},
                         "ESC");
    };
    const std::string reminder = u8"このプログラムには未だ初期ｾｯﾄｱｯﾌﾟがなされていません.";

    const Bytes exe = readFileBytes(dosProgram("KUKAKU.EXE"));
    Parts at = partTable(exe);
    KukakuRun fresh = run(exe);
    EXPECT_EQ(fresh.status, 0) << fresh.hostStderr;
    EXPECT_GE(fresh.findRow(reminder), 0) << fresh.screenText();

    // As SONAE leaves it: set up once, rounded corners.
    Bytes setUp = exe;
    setUp.at(at.marker + FIRST_START_TAG_BYTES) = 1;
    for (size_t c = 0; c < 4; ++c) setUp.at(at.style + 14 + 2 * c) = uint8_t(0x9C + c);
    KukakuRun done = run(setUp);
    EXPECT_EQ(done.status, 0) << done.hostStderr;
    EXPECT_EQ(done.findRow(reminder), -1) << done.screenText();
    int header = done.findRow(u8"装置");
    ASSERT_GT(header, 0) << done.screenText();
    const std::string rounded = u8"╭";  // kept out of the macro: not Shift-JIS
    EXPECT_EQ(done.rows[size_t(header)].rfind(rounded, 0), 0u) << done.rows[size_t(header)];
    EXPECT_EQ(readFileBytes(dir + "/KUKAKU.EXE"), setUp);  // only read

    // A table that points beside a part is refused, not read from.
    Bytes moved = exe;
    moved.at(EXE_PART_TABLE_OFFSET + 4) ^= 0x02;
    KukakuRun refused = run(moved);
    EXPECT_EQ(refused.status, machine::FRONT_END_FAILURE);
    EXPECT_NE(refused.hostStderr.find("no display style record"), std::string::npos) << refused.hostStderr;
}

namespace {
std::string dosFormat(size_t size, const char* format, ...) {
    char buffer[256];
    std::memset(buffer, 'Z', sizeof buffer);
    va_list ap;
    va_start(ap, format);
    int n = formatToBuffer(buffer, size, format, ap);
    va_end(ap);
    return std::to_string(n) + ":" + std::string(buffer, size ? std::strlen(buffer) : 0);
}

std::string hostFormat(size_t size, const char* format, ...) {
    char buffer[256];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buffer, size, format, ap);
    va_end(ap);
    return std::to_string(n) + ":" + std::string(buffer, size ? std::strlen(buffer) : 0);
}
}  // namespace

// The conversions the programs print, their edges, and cut output, against
// the host's own vsnprintf.
TEST(DosFormat, AgreesWithTheHostFormatter) {
#define SAME(size, ...) EXPECT_EQ(dosFormat(size, __VA_ARGS__), hostFormat(size, __VA_ARGS__))
    for (long v : {0L, 1L, -1L, 42L, -2147483647L - 1, 2147483647L}) {
        SCOPED_TRACE(v);
        SAME(200, "[%d|%2d|%1d|%5ld|%ld|%-6d|%06d|%+d|% d|%.3d|%8.6ld]", int(v), int(v), int(v), v, v,
             int(v), int(v), int(v), int(v), int(v), v);
    }
    for (unsigned long v : {0UL, 7UL, 0xABCDUL, 0xFFFFFFFFUL}) {
        SCOPED_TRACE(v);
        SAME(200, "[%u|%3u|%5u|%7lu|%8lu|%x|%lx|%X|%2.2X|%4.2X|%4.4X|%8.6lX|%8.8lX|%-5X|%08X|%.0u]",
             unsigned(v), unsigned(v), unsigned(v), v, v, unsigned(v), v, unsigned(v), unsigned(v),
             unsigned(v), unsigned(v), v, v, unsigned(v), unsigned(v), unsigned(v));
    }
    SAME(200, "[%s|%3s|%8.8s|%16.16s|%-5s|%.2s|%c|%3c|%%|%*d|%-*d]", "ab", "abcd", "shorter",
         "exactly sixteen!", "x", "xyz", 'q', 'r', 4, 5, 4, 6);
    SAME(200, "%s", u8"全角かな");  // bytes pass as they are
    // Cut output: the whole length returned, size - 1 bytes kept.
    SAME(5, "%s-%d", "abcdef", 123);
    SAME(1, "%d", 99);
    SAME(0, "%d", 99);
    SAME(6, "%5u|", 12u);
#undef SAME
}

TEST(DosDivide64, QuotientAndRemainderAsTheHostComputes) {
    const uint64_t values[] = {0, 1, 2, 3, 10, 0xFFFFFFFFull, 0x100000000ull, 0x123456789ABCDEFull,
                               0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 4095, 65536 * 3 + 7};
    for (uint64_t n : values)
        for (uint64_t d : values) {
            if (d == 0) continue;
            uint64_t r = 0xDEAD;
            uint64_t q = divideUnsigned64(n, d, &r);
            EXPECT_EQ(q, n / d) << n << " / " << d;
            EXPECT_EQ(r, n % d) << n << " % " << d;
        }
}
