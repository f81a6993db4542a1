/*
 * Picks a KUKAKU.EXE on the host, checks it and copies three parts of it over the program's own
 * arrays. findProgramImage() chooses a path without opening the file; loadProgramImage() reads
 * that path into a buffer, has imageFault() check it and fill in the parts' offsets, and only then
 * writes displayStyleRecord, firstStartMarker and bootCodeArea. Those arrays are shared state, so
 * each check comes before the first copy and a refused file leaves them as they were.
 */
#include "host/runners/program_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bootarea/exe_layout.h"

namespace machine {

namespace {
const char IMAGE_NAME[] = "KUKAKU.EXE";
const char INSTALLED_IMAGE[] = "../share/kukaku/KUKAKU.EXE";

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string binaryDirectory() {
    char buf[4096];
    // readlink() writes no terminating NUL, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool startsWith(const std::vector<uint8_t>& b, size_t at, const uint8_t* pattern, size_t n) {
    return at + n <= b.size() && std::memcmp(b.data() + at, pattern, n) == 0;
}

// What is wrong with the bytes, or "" for a program image.  A processed
// image holds a donor's IPL, which starts with one of the two heads; its
// boot menu need not start with the head of the shipped one.
std::string imageFault(const std::vector<uint8_t>& b, ExeParts& at) {
    if (b.size() > EXE_MAX_BYTES) return "longer than 65535 bytes";
    if (b.size() < 2 || b[0] != 'M' || b[1] != 'Z') return "no MZ header";
    // A file too short to hold the table leaves these bytes zero, and readPartTable() judges them
    // like any other table.
    uint8_t table[EXE_PART_TABLE_BYTES] = {};
    if (b.size() >= size_t(EXE_PART_TABLE_OFFSET + EXE_PART_TABLE_BYTES))
        std::memcpy(table, &b[EXE_PART_TABLE_OFFSET], EXE_PART_TABLE_BYTES);
    switch (readPartTable(table, uint32_t(b.size()), at)) {
    case PART_TABLE_OK: break;
    case PART_TABLE_PAST_END:
        return "only " + std::to_string(b.size()) + " bytes, too short for the parts its part table names";
    case PART_TABLE_OVERLAP: return "its part table names parts that overlap";
    default: return "no part table in its MZ header";
    }
    if (!startsWith(b, at.displayStyle, DISPLAY_STYLE_TAG, DISPLAY_STYLE_TAG_BYTES))
        return "no display style record at offset " + std::to_string(at.displayStyle);
    if (!startsWith(b, at.firstStart, FIRST_START_TAG, FIRST_START_TAG_BYTES))
        return "no first-start marker at offset " + std::to_string(at.firstStart);
    if (!startsWith(b, at.bootCode, IPL_HEAD_NOP, SIGNATURE_BYTES) &&
        !startsWith(b, at.bootCode, IPL_HEAD_ZERO, SIGNATURE_BYTES))
        return "no IPL at offset " + std::to_string(at.bootCode);
    return "";
}
}  // namespace

std::string findProgramImage(const std::string& exeOption) {
    // A given path is returned without a look at the disk: a mistyped --exe then fails in
    // loadProgramImage() instead of falling back silently to another image.
    if (!exeOption.empty()) return exeOption;
    if (exists(IMAGE_NAME)) return IMAGE_NAME;
    std::string dir = binaryDirectory();
    // Without this return an unknown directory would turn the next path into /KUKAKU.EXE, in the
    // root directory.
    if (dir.empty()) return "";
    if (exists(dir + "/" + IMAGE_NAME)) return dir + "/" + IMAGE_NAME;
    // Where `cmake --install` puts it: share/kukaku/ beside bin/.
    std::string installed = dir + "/" + INSTALLED_IMAGE;
    if (exists(installed)) return installed;
    return "";
}

std::string describeProgramImage(const std::string& exeOption) {
    std::string path = findProgramImage(exeOption);
    // The text spells out the search order by hand, so it has to change together with
    // findProgramImage().
    return "\nBoot code and display settings come from --exe PATH, else KUKAKU.EXE in the\n"
           "current directory, else KUKAKU.EXE beside kukaku, else\n"
           "../share/kukaku/KUKAKU.EXE from kukaku's directory (where an install puts\n"
           "it), else the shipped copy built into kukaku.\nThis run would use " +
           (path.empty() ? std::string("the built-in copy") : "'" + path + "'") + ".\n";
}

bool loadProgramImage(const std::string& path, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read the program image '" + path + "': " + std::strerror(errno);
        return false;
    }
    // One byte more than an image may have tells a longer file.
    std::vector<uint8_t> bytes(size_t(EXE_MAX_BYTES) + 1);
    size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    bool failed = std::ferror(f) != 0;
    // Saved before fclose(), which may set errno itself.
    int readErrno = errno;
    std::fclose(f);
    if (failed) {
        error = "cannot read the program image '" + path + "': " + std::strerror(readErrno);
        return false;
    }
    // Cut to what was read, since imageFault() judges by size(). A file of 70000 bytes stops at
    // 65536 here, one over the limit, and is refused.
    bytes.resize(n);
    ExeParts at = {0, 0, 0};
    std::string fault = imageFault(bytes, at);
    if (!fault.empty()) {
        error = "'" + path + "' is not a KUKAKU.EXE program image (" + fault + ")";
        return false;
    }
    // These copies check no range themselves; they rely on imageFault() having accepted the part
    // table against the file's size.
    std::memcpy(displayStyleRecord, &bytes[at.displayStyle], DISPLAY_STYLE_BYTES);
    std::memcpy(firstStartMarker, &bytes[at.firstStart], FIRST_START_BYTES);
    std::memcpy(bootCodeArea, &bytes[at.bootCode], BOOT_CODE_AREA_BYTES);
    return true;
}

}  // namespace machine
