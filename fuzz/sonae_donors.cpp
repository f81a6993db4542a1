#include "fuzz/sonae_donors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bootarea/boot_code_area.h"
#include "bootarea/exe_layout.h"
#include "bootarea/settings_block.h"
#include "sonae/boot_code_extraction.h"
#include "sonae/setup_flow.h"

namespace fuzz {
namespace sonae {

const char* const DONOR_NAMES[3] = {"HDFORMAT.EXE", "DISKINIT.EXE", "FREEBSD.MBR"};
const time_t OLD_TIME = 981173106;

namespace {
const uint8_t ANSWERS[] = {'Y', 'y', 'N', 'n', 0x0D, 0x0A, 'C', 'g', 'M', 'r', 'B', 'Y', 'A', 'a', 'W', ' '};

// n bytes at at, as far as the file goes.
void put(Bytes& b, size_t at, const uint8_t* what, size_t n) {
    if (at < b.size()) std::memcpy(&b[at], what, std::min(n, b.size() - at));
}

// A few bytes of the input written anywhere: damaged heads, stray ones.
// False when none was written.
bool mutate(Input& in, Bytes& b) {
    unsigned n = in.byte() % 8;
    for (unsigned i = 0; i < n && !b.empty(); ++i) {
        size_t at = in.u32() % b.size();
        b[at] = in.byte();
    }
    return n > 0 && !b.empty();
}

// Where makeDonor put the IPL and the menu in the donor of each kind, when
// it wrote the file whole and nothing else can be taken for them: the
// IPL's head is the first in the part SONAE reads, the menu wholly inside
// it (a FREEBSD.MBR counts only with its IPL ahead of the menu).
struct Placed {
    bool known = false;
    Bytes donor;
    size_t iplAt = 0, menuAt = 0;
};
Placed placed[3];

const Placed* knownDonor(const Listing& files) {
    int kind = donorTaken(files);
    if (kind < 0 || !placed[kind].known || placed[kind].donor != files.at(DONOR_NAMES[kind]).bytes) return nullptr;
    return &placed[kind];
}

bool saysYes(uint8_t key) { return key == 'Y' || key == 'y' || key == 0x0D; }

// The menu as the run must bring it in: the donor's bytes, with the first
// 03h 30h pair of its numbering made 03h 2Fh when the answer asks for #0.
Bytes menuTaken(const Placed& d, bool zeroBased) {
    Bytes menu(d.donor.begin() + long(d.menuAt), d.donor.begin() + long(d.menuAt + BOOT_MENU_AREA_BYTES));
    if (zeroBased)
        for (size_t i = 0; i < NUMBERING_PATCH_LIMIT; ++i)
            if (menu[i] == 0x03 && menu[i + 1] == 0x30) {
                menu[i + 1] = 0x2F;
                break;
            }
    return menu;
}

// A menu version SONAE takes: 2.70, or 2.x0 with a warning.
bool versionTaken(const Bytes& menu) {
    const uint8_t* v = &menu[BOOT_MENU_VERSION_OFFSET];
    return v[0] == '2' && v[1] == '.' && v[3] == '0';
}

void putWord(Bytes& b, size_t at, size_t value) {
    const uint8_t word[2] = {uint8_t(value), uint8_t(value >> 8)};
    put(b, at, word, 2);
}

bool holds(const Bytes& b, size_t at, const uint8_t* sig, size_t n, size_t partBytes) {
    return at + partBytes <= b.size() && std::memcmp(&b[at], sig, n) == 0;
}

// What a successful run must have written: the old file with the boot code
// the run took where the part table says (the bytes makeDonor placed, when
// the harness knows them), the display bytes as the answers chose them (as
// the new file has them, when the donor is not known), setupCount up.
Bytes expectedExe(const Bytes& old, const Bytes& now, const Placed* d, const std::vector<machine::Key>& answers) {
    Bytes e = old;
    Parts p{};
    CHECK(partTable(e, p));
    CHECK(holds(e, p.code, IPL_HEAD_NOP, SIGNATURE_BYTES, IPL_IMAGE_BYTES) ||
          holds(e, p.code, IPL_HEAD_ZERO, SIGNATURE_BYTES, IPL_IMAGE_BYTES));
    CHECK(holds(e, p.code + IPL_IMAGE_BYTES, BOOT_MENU_HEAD, SIGNATURE_BYTES, BOOT_MENU_AREA_BYTES));
    bool style = holds(e, p.style, DISPLAY_STYLE_TAG, DISPLAY_STYLE_TAG_BYTES, DISPLAY_STYLE_BYTES);
    bool first = holds(e, p.first, FIRST_START_TAG, FIRST_START_TAG_BYTES, FIRST_START_BYTES);
    const size_t frame = DISPLAY_STYLE_TAG_BYTES + 2 * STYLE_FRAME_ATTRIBUTE;
    const size_t chosen = DISPLAY_STYLE_TAG_BYTES + 2 * STYLE_CHOSEN_ATTRIBUTE;
    const size_t corner = DISPLAY_STYLE_TAG_BYTES + 2 * STYLE_CORNER_TOP_LEFT;
    if (!d) {
        if (donorIplFound) std::copy(donorIpl, donorIpl + IPL_IMAGE_BYTES, e.begin() + long(p.code));
        std::copy(donorMenu, donorMenu + BOOT_MENU_AREA_BYTES, e.begin() + long(p.code + IPL_IMAGE_BYTES));
        if (style)
            for (size_t at : {frame, chosen, corner, corner + 2, corner + 4, corner + 6})
                e[p.style + at] = now[p.style + at];
    } else {
        // NEC donors ask for the numbering first; then the frame's shape
        // and colour.
        bool nec = d != &placed[2];
        std::copy(d->donor.begin() + long(d->iplAt), d->donor.begin() + long(d->iplAt + IPL_IMAGE_BYTES),
                  e.begin() + long(p.code));
        Bytes menu = menuTaken(*d, nec && saysYes(answers[0].ch));
        std::copy(menu.begin(), menu.end(), e.begin() + long(p.code + IPL_IMAGE_BYTES));
        if (style) {
            uint8_t shape = answers[nec ? 1 : 0].ch, colour = answers[nec ? 2 : 1].ch;
            bool rounded = shape == 'Y' || shape == 'y';
            for (size_t i = 0; i < 4; ++i) e[p.style + corner + 2 * i] = uint8_t((rounded ? 0x9C : 0x98) + i);
            static const char LETTERS[] = "BRMGCY";
            uint8_t letter = colour >= 'a' && colour <= 'z' ? uint8_t(colour - 'a' + 'A') : colour;
            const char* named = letter ? std::strchr(LETTERS, letter) : nullptr;
            e[p.style + frame] = named ? uint8_t(0x21 + 0x20 * (named - LETTERS)) : 0xE1;
            if (letter == 'A') e[p.style + frame] = 0xE5, e[p.style + chosen] = 0x81;
        }
    }
    if (first) {
        uint8_t& count = e[p.first + FIRST_START_TAG_BYTES];
        if (count != 0xFF) ++count;
    }
    return e;
}
}  // namespace

std::vector<machine::Key> drawAnswers(Input& in) {
    std::vector<machine::Key> keys;
    for (int i = 0; i < 3; ++i) keys.push_back(machine::Key{0, ANSWERS[in.byte() % sizeof ANSWERS]});
    return keys;
}

Bytes makeExe(Input& in, long& code) {
    uint8_t mode = in.byte();
    Bytes b(in.range(0, 70000), 0);
    code = -1;
    if (mode & 1) {
        in.bytes(b.data(), b.size());
        return b;
    }
    if (b.size() >= 2) b[0] = 'M', b[1] = 'Z';
    size_t area = in.range(0, 65535);
    put(b, area, bootCodeArea, BOOT_CODE_AREA_BYTES);
    size_t style = in.range(0, 50000);
    put(b, style, displayStyleRecord, DISPLAY_STYLE_BYTES);
    Bytes marker(firstStartMarker, firstStartMarker + FIRST_START_BYTES);
    marker[FIRST_START_TAG_BYTES] = in.byte();
    size_t first = in.range(0, 65535);
    put(b, first, marker.data(), marker.size());
    if (mode & 2) put(b, in.range(0, 65535), IPL_HEAD_ZERO, SIGNATURE_BYTES);
    if (!(mode & 4)) {
        size_t nudge = mode & 8 ? in.range(0, 32) : 0;
        put(b, EXE_PART_TABLE_OFFSET, EXE_PART_TABLE_TAG, EXE_PART_TABLE_TAG_BYTES);
        putWord(b, EXE_PART_TABLE_OFFSET + EXE_PART_DISPLAY_STYLE_WORD, style);
        putWord(b, EXE_PART_TABLE_OFFSET + EXE_PART_FIRST_START_WORD, first);
        putWord(b, EXE_PART_TABLE_OFFSET + EXE_PART_BOOT_CODE_WORD, area + nudge);
    }
    mutate(in, b);
    code = long(area);
    return b;
}

void plantStrays(Input& in, Bytes& b, long code) {
    static const uint8_t* const STRAYS[] = {IPL_HEAD_NOP, IPL_HEAD_ZERO, BOOT_MENU_HEAD, DISPLAY_STYLE_TAG,
                                            FIRST_START_TAG};
    for (unsigned n = in.byte() % 4; n > 0; --n) {
        unsigned which = in.byte() % 5;
        bool inside = code >= 0 && (in.byte() & 1);
        size_t at = inside ? size_t(code) + in.range(0, BOOT_CODE_AREA_BYTES) : in.range(0, 65535);
        put(b, at, STRAYS[which], which == 3 ? DISPLAY_STYLE_TAG_BYTES : SIGNATURE_BYTES);
    }
}

Bytes makeDonor(Input& in, int kind) {
    uint8_t mode = in.byte();
    Bytes b(in.range(0, 70000), 0);
    Placed& at = placed[kind];
    at = Placed();
    if (mode & 1) {
        in.bytes(b.data(), b.size());
        return b;
    }
    Bytes menu(bootMenuImage(), bootMenuImage() + BOOT_MENU_AREA_BYTES);
    static const char* const VERSIONS[] = {"2.70", "2.70", "2.50", "2.71", "3.00", "2.A0"};
    const char* v = VERSIONS[in.byte() % 6];
    std::memcpy(&menu[BOOT_MENU_VERSION_OFFSET], v, 4);
    size_t pair = in.range(0, BOOT_MENU_AREA_BYTES - 2);
    menu[pair] = 0x03, menu[pair + 1] = 0x30;
    if (kind == 2) {
        // SONAE reads the first 8 KiB; the IPL is known only ahead of the
        // menu, where nothing can be taken for either head.
        size_t ipl = in.range(0, 8191), menuAt = in.range(0, 8191);
        put(b, ipl, IPL_HEAD_ZERO, SIGNATURE_BYTES);
        put(b, menuAt, menu.data(), menu.size());
        // The numbering pair may have taken the menu's head.
        at.known = ipl + SIGNATURE_BYTES <= menuAt && std::memcmp(menu.data(), BOOT_MENU_HEAD, SIGNATURE_BYTES) == 0 &&
                   menuAt + BOOT_MENU_AREA_BYTES <= std::min<size_t>(b.size(), FREEBSD_READ_BYTES);
        at.iplAt = ipl, at.menuAt = menuAt;
    } else {
        size_t ipl = in.range(0, 65535) + (kind == 0 ? 32768 : 0);
        put(b, ipl, IPL_HEAD_NOP, SIGNATURE_BYTES);
        put(b, ipl + MENU_AFTER_IPL, menu.data(), menu.size());
        size_t read = kind == 0 ? b.size() : std::min<size_t>(b.size(), DISKINIT_MAX_BYTES);
        at.known = ipl + MENU_AFTER_IPL + BOOT_MENU_AREA_BYTES <= read;
        at.iplAt = ipl, at.menuAt = ipl + MENU_AFTER_IPL;
    }
    if (mutate(in, b)) at.known = false;
    // SONAE takes the first head of the part it reads: the IPL placed is
    // known only when no head of the same kind stands before it there
    // (the menu's bytes, or the padding, may hold one).
    if (at.known) {
        const uint8_t* head = kind == 2 ? IPL_HEAD_ZERO : IPL_HEAD_NOP;
        size_t from = kind == 0 ? 32768 : 0;
        for (size_t i = from; i < at.iplAt && at.known; ++i)
            if (i + SIGNATURE_BYTES <= b.size() && std::memcmp(&b[i], head, SIGNATURE_BYTES) == 0) at.known = false;
        if (kind == 2)
            for (size_t i = 0; i < at.menuAt && at.known; ++i)
                if (i + SIGNATURE_BYTES <= b.size() && std::memcmp(&b[i], BOOT_MENU_HEAD, SIGNATURE_BYTES) == 0)
                    at.known = false;
    }
    if (at.known) at.donor = b;
    return b;
}

const std::string& directory() {
    static const std::string dir = scratchDirectory() + "/sonae";
    return dir;
}

void emptyDirectory() {
    if (::mkdir(directory().c_str(), 0755) != 0 && errno != EEXIST) std::abort();
    DIR* d = ::opendir(directory().c_str());
    if (!d) std::abort();
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    // Only files: the program makes nothing else there.
    for (const std::string& name : names)
        if (::unlink((directory() + "/" + name).c_str()) != 0) std::abort();
}

void writeFile(const std::string& name, const Bytes& b) {
    std::string path = directory() + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || (!b.empty() && ::write(fd, b.data(), b.size()) != ssize_t(b.size()))) std::abort();
    ::close(fd);
    struct timeval times[2] = {{OLD_TIME, 0}, {OLD_TIME, 0}};
    ::utimes(path.c_str(), times);
}

std::vector<machine::Key> makeDirectory(Input& in) {
    emptyDirectory();
    for (Placed& d : placed) d = Placed();
    uint8_t which = in.byte();
    std::vector<machine::Key> answers = drawAnswers(in);
    long code = -1;
    Bytes exe = which & 0x80 ? Bytes() : makeExe(in, code);
    int kind = (which >> 4) % 3;
    if (!(which & 0x40)) writeFile(DONOR_NAMES[kind], makeDonor(in, kind));
    if (!(which & 0x80)) {
        plantStrays(in, exe, code);
        writeFile("KUKAKU.EXE", exe);
    }
    return answers;
}

int donorTaken(const Listing& files) {
    for (int kind = 0; kind < 3; ++kind)
        if (files.count(DONOR_NAMES[kind])) return kind;
    return -1;
}

Listing listing() {
    Listing out;
    DIR* d = ::opendir(directory().c_str());
    if (!d) std::abort();
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = directory() + "/" + name;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) std::abort();
        out.emplace(name, Entry{Pc98::fileStart(path, size_t(st.st_size)), st.st_mtime});
    }
    ::closedir(d);
    return out;
}

bool partTable(const Bytes& b, Parts& p) {
    size_t t = EXE_PART_TABLE_OFFSET;
    if (b.size() < t + EXE_PART_TABLE_BYTES || std::memcmp(&b[t], "KKPT", 4) != 0) return false;
    auto word = [&](size_t at) { return size_t(b[t + at] | b[t + at + 1] << 8); };
    p = Parts{word(EXE_PART_DISPLAY_STYLE_WORD), word(EXE_PART_FIRST_START_WORD), word(EXE_PART_BOOT_CODE_WORD)};
    const size_t at[] = {t, p.style, p.first, p.code};
    const size_t n[] = {EXE_PART_TABLE_BYTES, DISPLAY_STYLE_BYTES, FIRST_START_BYTES, BOOT_CODE_AREA_BYTES};
    for (int i = 0; i < 4; ++i) {
        if (at[i] + n[i] > b.size()) return false;  // a part past the end: no table of ours
        for (int j = 0; j < 4; ++j)
            if (i != j && at[i] <= at[j] && at[j] < at[i] + n[i]) return false;
    }
    return true;
}

bool slotsNamed(const Bytes& b) {
    Parts p{};
    return partTable(b, p) &&
           (holds(b, p.code, IPL_HEAD_NOP, SIGNATURE_BYTES, IPL_IMAGE_BYTES) ||
            holds(b, p.code, IPL_HEAD_ZERO, SIGNATURE_BYTES, IPL_IMAGE_BYTES)) &&
           holds(b, p.code + IPL_IMAGE_BYTES, BOOT_MENU_HEAD, SIGNATURE_BYTES, BOOT_MENU_AREA_BYTES);
}

int runSonae(const std::vector<machine::Key>& answers) {
    machine::MachineConfig config;
    config.dosDirectory = directory();
    Pc98 pc(config);
    pc.setKeys(answers);
    try {
        return sonaeMain();
    } catch (const ProgramEnded& e) {
        return 1000 + e.status;  // the program never ends itself
    }
}

void checkRun(const Listing& before, const std::vector<machine::Key>& answers, int status) {
    static const int CODES[] = {0, 1, 2, 3, 8, 9, 11, 255};
    CHECK(std::find(std::begin(CODES), std::end(CODES), status) != std::end(CODES));
    if (before.count("KUKAKU.EXE") && !slotsNamed(before.at("KUKAKU.EXE").bytes)) CHECK(status != 0);
    // A donor whose boot code the harness placed, with a menu version SONAE
    // takes, over a program file that names both slots: the run succeeds.
    const Placed* d = knownDonor(before);
    if (d && before.count("KUKAKU.EXE")) {
        const Bytes& exe = before.at("KUKAKU.EXE").bytes;
        // The numbering patch comes before the version check: a pair at the
        // version's last character changes the version SONAE sees.
        bool zeroBased = d != &placed[2] && !answers.empty() && saysYes(answers[0].ch);
        if (exe.size() <= EXE_MAX_BYTES && slotsNamed(exe) && versionTaken(menuTaken(*d, zeroBased)))
            CHECK(status == 0);
    }
    Listing after = listing();
    if (status != 0) {
        CHECK(after.size() == before.size());
        for (const auto& [name, entry] : before) {
            CHECK(after.count(name) == 1);
            CHECK(after[name].bytes == entry.bytes && after[name].mtime == entry.mtime);
        }
        return;
    }
    CHECK(after.size() == before.size() && after.count("KUKAKU.EXE") == 1);
    for (const auto& [name, entry] : before) {
        CHECK(after.count(name) == 1);
        CHECK(after[name].mtime == entry.mtime);
        if (name != "KUKAKU.EXE") CHECK(after[name].bytes == entry.bytes);
    }
    const Bytes& old = before.at("KUKAKU.EXE").bytes;
    const Bytes& now = after["KUKAKU.EXE"].bytes;
    CHECK(now.size() == old.size());
    CHECK(now == expectedExe(old, now, d, answers));
}

}  // namespace sonae
}  // namespace fuzz
