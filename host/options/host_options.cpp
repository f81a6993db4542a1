/*
 * Turns the command line of kukaku, sonae and pc98 into a HostOptions and puts the disks it names
 * into a Machine. The HOST_OPTIONS table drives the work: parseHostOptions looks each option up
 * there, takeOption stores its value with the help of the small parsers, checkRuns and
 * checkDiskOptions judge the options together, and hostUsage prints the help from the same rows.
 * setUpDisks belongs after a successful parse, because it counts on distinct DA/UAs and on
 * --list's paths having become disks. A parser that refuses its input returns false and may leave
 * its result half filled.
 */
#include "host/options/host_options.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/commit_undo.h"
#include "machine/exit_status.h"
#include "machine/sector_backup.h"

namespace machine {

namespace {
// Hides the C library's isdigit inside this namespace: it takes a plain char, so a byte above 7F
// is simply no digit, and the locale plays no part. The number parsers below test the first
// character with it because strtoull and its relatives would also accept leading blanks and a
// sign.
bool isdigit(char c) { return c >= '0' && c <= '9'; }

// The value 0 to 15 of one hexadecimal digit in either case, or -1, which the callers must test
// before they convert the result to unsigned.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One or two hexadecimal digits.
bool parseHexByte(const std::string& s, uint8_t& out) {
    // Two digits at most keep v within FF, so the narrowing at the end loses nothing. Callers that
    // insist on two digits check the length themselves, since "5" passes here as 05. On a refusal
    // out keeps its old value.
    if (s.empty() || s.size() > 2) return false;
    unsigned v = 0;
    for (char c : s) {
        int d = hexValue(c);
        if (d < 0) return false;
        v = v * 16 + unsigned(d);
    }
    out = uint8_t(v);
    return true;
}



// Stricter than parseHexByte: exactly two digits, and a value isFixedDiskDaua accepts. The byte is
// written before the last two tests, so daua may have changed even when the result is false. The
// error text names no option; parseDisk, parseFault and takeOption put theirs in front of it.
bool parseFixedDaua(const std::string& s, uint8_t& daua, std::string& error) {
    if (!parseHexByte(s, daua) || s.size() != 2 || !isFixedDiskDaua(daua)) {
        error = "a fixed disk's DA/UA is 80-83 (SASI/IDE) or A0-A7 (SCSI ID 0-7), not '" + s + "'";
        return false;
    }
    return true;
}

// Keeps empty parts, so n separators give n + 1 parts and an empty string gives one empty part:
// "80,,A3" becomes "80", "" and "A3". The parsers rely on this to refuse a doubled or trailing
// separator, and helpLines relies on it to drop the part after the last newline.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = s.find(sep, start);
        parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// True for anything stat can reach, a directory or a device as well as a file. A path that cannot
// be examined, for lack of permission for example, counts as not there.
bool pathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A word after a comma that is meant as a suffix: not a piece of a file
// name such as ",2.img" or ",old/disk.hdi".
bool looksLikeSuffix(const std::string& word) {
    // A dot or a slash marks the word as part of a file name. An empty word, from a path that ends
    // in a comma, is no suffix either.
    return !word.empty() && word.find_first_of("./") == std::string::npos;
}

// A word after a comma that is no suffix, where no file has the whole name
// either (such as pc98.hdi,rw): the suffixes there are.
std::string unknownSuffix(const std::string& text, size_t comma, bool roAllowed) {
    // The text is cut at the comma, so the quoted word shows its comma, as in ',rw'. The mention
    // of ,ro is left out for --convert, whose paths do not take it.
    return "no file " + text + ", and '" + text.substr(comma) + "' is no suffix: the path takes " +
           (roAllowed ? ",ro (read-only; without it the image is written) and " : "") +
           ",format=raw|hdi|nhd|thd";
}

// PATH[,ro][,format=raw|hdi|nhd|thd] (ro only where allowed); the options
// may come in any order after the path (which may itself hold commas).  A
// path that mustExist and does not, ending in an unknown ",WORD" (no dot
// or slash in it), is refused with the suffixes that are understood.
bool parsePathOptions(std::string rest, bool roAllowed, bool mustExist, DiskOption& d, std::string& error) {
    // Suffixes are peeled off from the right until a word is none of them. With
    // "old,v2.hdi,format=raw,ro" the loop takes ro, then format=raw, then stops at "v2.hdi"
    // because of its dot, and the path is "old,v2.hdi". As the work runs from right to left, the
    // leftmost of two format= suffixes is the one that stays.
    for (;;) {
        size_t comma = rest.rfind(',');
        if (comma == std::string::npos) break;
        std::string opt = rest.substr(comma + 1);
        if (opt == "ro") {
            if (!roAllowed) {
                error = "',ro' is --disk's: IN is only ever read, and OUT is made new";
                return false;
            }
            d.readOnly = true;
        } else if (opt.rfind("format=", 0) == 0) {
            if (!parseFormatName(opt.substr(7), d.format)) {
                error = "format is raw, hdi, nhd or thd, not '" + opt.substr(7) + "'";
                return false;
            }
            d.formatGiven = true;
        } else {
            // The existence test looks at what is left of the text, with the suffixes to its right
            // already removed, so a file really called "disk,rw" is accepted. An OUT of --convert
            // does not have to exist, and there an unknown word simply stays in the name.
            if (mustExist && looksLikeSuffix(opt) && !pathExists(rest)) {
                error = unknownSuffix(rest, comma, roAllowed);
                return false;
            }
            break;
        }
        rest.erase(comma);
    }
    if (rest.empty()) {
        error = "no image file named";
        return false;
    }
    d.path = rest;
    // formatGiven stays false when the extension decides. setUpDisks passes that difference on to
    // DiskImage::open, which may then settle on another format than the one guessed here.
    if (!d.formatGiven) d.format = formatFromExtension(d.path);
    return true;
}

// DAUA=PATH[,ro][,format=raw|hdi|nhd|thd]
bool parseDisk(const std::string& v, DiskOption& d, std::string& error) {
    // The first = ends the DA/UA, so the path itself may hold further = signs.
    size_t eq = v.find('=');
    if (eq == std::string::npos) {
        error = "--disk takes DAUA=PATH[,ro][,format=raw|hdi|nhd|thd], not '" + v + "'";
        return false;
    }
    // parseFixedDaua and parsePathOptions leave their reason in error, and the whole value is then
    // put in front of it, so that the message shows which of several --disk options is meant.
    if (!parseFixedDaua(v.substr(0, eq), d.daua, error)) {
        error = "--disk " + v + ": " + error;
        return false;
    }
    if (!parsePathOptions(v.substr(eq + 1), true, true, d, error)) {
        error = "--disk " + v + ": " + error;
        return false;
    }
    // A shell expands ~ only at the start of a word (and after the = of a
    // variable's assignment, which 80= is not): here it came as it is.
    if (d.path.rfind("~/", 0) == 0 && !pathExists(d.path)) {
        // Builds the command to type from the user's own words: for 80=~/a.hdi,ro, daua is "80="
        // and the text from eq + 2 on is "/a.hdi,ro", which gives 80="$HOME/a.hdi,ro". The
        // suffixes are kept because the text comes from v and not from d.path.
        const std::string daua = v.substr(0, eq + 1);
        error = "--disk " + v + ": no file " + d.path + ": a shell leaves a ~ after " + daua +
                " as it is; write " + daua + "\"$HOME" + v.substr(eq + 2) + "\"";
        return false;
    }
    return true;
}

// DAUA:SECTOR[:STATUS][:read|write][:#N] or DAUA:sense[:STATUS][:#N]
bool parseFault(const std::string& v, DiskFault& f, std::string& error) {
    const std::string usage =
        "--fail takes DAUA:SECTOR[:STATUS][:read|write][:#N] or DAUA:sense[:STATUS][:#N] "
        "(STATUS in hex, 10-FF; N from 1), not '" + v + "'";
    // The longest form, DAUA:SECTOR:STATUS:read:#N, has five parts, and the shortest two. The
    // first two have fixed places; the rest are told apart by their looks in the loop below.
    std::vector<std::string> parts = split(v, ':');
    if (parts.size() < 2 || parts.size() > 5) {
        error = usage;
        return false;
    }
    if (!parseFixedDaua(parts[0], f.daua, error)) {
        error = "--fail " + v + ": " + error;
        return false;
    }
    // Defaults for what may be left out: a data error, on reads and writes alike. The fields must
    // be set before the loop, which overwrites them as it meets a STATUS or a direction.
    f.status = DISK_STATUS_DATA_ERROR;
    f.kind = DiskFault::READ_OR_WRITE;
    if (parts[1] == "sense") {
        f.kind = DiskFault::SENSE;
    } else {
        char* end = nullptr;
        unsigned long long n = std::strtoull(parts[1].c_str(), &end, 0);
        // A sector must start with a digit, end with the text and fit in 32 bits. A number too
        // large for strtoull comes back as its maximum, so the range test refuses that as well.
        if (parts[1].empty() || !isdigit(parts[1][0]) || *end || n > 0xFFFFFFFFull) {
            error = usage;
            return false;
        }
        f.sector = uint32_t(n);
    }
    // STATUS, direction and #N may come in any order, each at most once. The flags make a second
    // one fall through to the usage error, as in 80:5:B0:C0, where C0 finds statusSeen already
    // set.
    bool statusSeen = false, kindSeen = false, ordinalSeen = false;
    for (size_t i = 2; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        if (p.size() > 1 && p[0] == '#' && !ordinalSeen) {
            char* end = nullptr;
            unsigned long long n = std::strtoull(p.c_str() + 1, &end, 10);
            // The number counts from 1, so #0 is refused along with signs, blanks and trailing
            // text.
            if (!isdigit(uint8_t(p[1])) || *end || n == 0 || n > 0xFFFFFFFFull) {
                error = usage;
                return false;
            }
            f.ordinal = uint32_t(n);
            ordinalSeen = true;
        } else if ((p == "read" || p == "write") && !kindSeen && f.kind != DiskFault::SENSE) {
            // A sense has no direction: for DAUA:sense:read the condition above fails, "read" is
            // not hexadecimal either, and the usage error follows.
            f.kind = p == "read" ? DiskFault::READ : DiskFault::WRITE;
            kindSeen = true;
        } else if (!statusSeen && parseHexByte(p, f.status) && (f.status & 0xF0) != 0) {
            // The test of the high four bits gives the lower limit of 10: 0F or a single digit is
            // refused, 10 is taken.
            statusSeen = true;
        } else {
            error = usage;
            return false;
        }
    }
    return true;
}

// NAME:OPERATION, write also NAME:write:BYTES (the bytes that still get
// written, default 0).
bool parseFileFault(const std::string& v, FileFault& f, std::string& error) {
    // The usage text is put into error in advance, so each refusal below can simply return false;
    // success has to clear it again.
    error = "--fail-file takes NAME:create|open|read|write[:BYTES]|time|close|delete|rename, not '" + v +
            "'";
    // The colon separates the parts, so NAME cannot contain one. An unknown operation is refused
    // here, before the optional third part is looked at.
    std::vector<std::string> parts = split(v, ':');
    if (parts.size() < 2 || parts.size() > 3 || parts[0].empty() ||
        !parseFileFaultOperation(parts[1], f.operation))
        return false;
    f.name = parts[0];
    if (parts.size() == 3) {
        char* end = nullptr;
        unsigned long long n = std::strtoull(parts[2].c_str(), &end, 10);
        // BYTES means something for write alone, so a third part after another operation is
        // refused even if it is a good number. A leading digit is required, which keeps out "-1",
        // a text strtoull would turn into a huge count.
        if (f.operation != FileFault::WRITE || parts[2].empty() || !isdigit(uint8_t(parts[2][0])) || *end ||
            n > 0xFFFFFFFFull)
            return false;
        f.afterBytes = uint32_t(n);
    }
    error.clear();
    return true;
}

// A list of DA/UA in hex, one per drive letter from A:; "none" or empty for
// no drives at all.
bool parseDosDrives(const std::string& v, std::vector<uint8_t>& out, std::string& error) {
    // The list starts empty each time, so a second --dos-drives replaces the first instead of
    // adding to it. An empty result is a valid answer, no drives at all; takeOption sets
    // dosDrivesGiven to tell it from an option that was not used.
    out.clear();
    if (v.empty() || v == "none") return true;
    // The position in the list is the drive letter: 80,80,A3 puts A: and B: on 80 and C: on A3. An
    // empty place, as in 80,,A3, is refused because letters cannot be skipped. The value need not
    // be a fixed disk's, so the check is looser than parseFixedDaua's.
    for (const std::string& p : split(v, ',')) {
        uint8_t d = 0;
        if (!parseHexByte(p, d)) {
            error = "--dos-drives takes DA/UA in hex for A:, B:, ... (such as 80,80,A3), or none, "
                    "not '" + v + "'";
            return false;
        }
        out.push_back(d);
    }
    // One entry for each letter from A: to Z:, hence 26 at most.
    if (out.size() > 26) {
        error = "--dos-drives: more than 26 drive letters";
        return false;
    }
    return true;
}

// YYYY-MM-DDTHH:MM:SS
bool parseClock(const std::string& v, MachineConfig::FixedClock& c) {
    if (v.size() != 19 || v[4] != '-' || v[7] != '-' || v[10] != 'T' || v[13] != ':' ||
        v[16] != ':')
        return false;
    // The positions of all fourteen digits, between the separators tested above. Once they pass,
    // atoi below sees plain digits and cannot fail.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!isdigit(v[i])) return false;
    auto num = [&](size_t at, size_t n) { return std::atoi(v.substr(at, n).c_str()); };
    int year = num(0, 4), month = num(5, 2), day = num(8, 2);
    int hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
    // February is given its 29 days here, and the leap-year test takes the 29th away in other
    // years: 2024-02-29 passes, 2023-02-29 does not. The month is checked before it serves as an
    // index, and that order in the condition keeps days[month - 1] inside the table.
    static const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 ||
        day > days[month - 1] || (month == 2 && day == 29 && !leap) || hour > 23 ||
        minute > 59 || second > 59)
        return false;
    // Nothing in c changes before every check has passed, so a refused clock leaves the
    // configuration as it was.
    c.set = true;
    c.year = uint16_t(year);
    c.month = uint8_t(month);
    c.day = uint8_t(day);
    c.hour = uint8_t(hour);
    c.minute = uint8_t(minute);
    c.second = uint8_t(second);
    return true;
}

// --list's image paths (what would be the command tail) as the disks of
// the run: the fixed disks' DA/UAs in ascending order, the order in which
// the scan probes them.
bool listImagePaths(HostOptions& o, std::string& error) {
    // Wider than a byte on purpose: the search must be able to reach 100 and stop. An eight-bit
    // counter would wrap from FF to 00 and the test for running out would not be met. For five
    // paths the disks become 80, 81, 82, 83 and, after the gap, A0.
    unsigned daua = 0x80;
    for (const std::string& path : o.tailWords) {
        while (daua <= 0xFF && !isFixedDiskDaua(uint8_t(daua))) ++daua;
        if (daua > 0xFF) {
            // The limit in the message is the number of disks placed so far. That is right because
            // parseHostOptions calls this function with no disks in the list.
            error = "--list takes at most " + std::to_string(o.disks.size()) + " images";
            return false;
        }
        DiskOption d;
        d.daua = uint8_t(daua++);
        d.path = path;
        // The path is taken as it stands, with no ,ro or ,format= suffix. formatGiven remains
        // false, so the format counts as a guess from the name.
        d.format = formatFromExtension(path);
        o.disks.push_back(d);
    }
    // The words have become disks, so they must leave the tail: checkDiskOptions would otherwise
    // see disks and paths together and refuse the run. disksFromPaths lets later messages speak of
    // image paths instead of --disk.
    o.tailWords.clear();
    o.disksFromPaths = true;
    return true;
}

// --geometry DAUA=... given to a task that attaches no disk: the form it
// takes instead, with the user's own values.
std::string geometryWithoutDaua(const RawGeometryOption& g, const char* task) {
    // Rebuilds the geometry from the parsed numbers, so the command suggested to the user is one
    // that parseGeometry has already understood.
    std::string chs = geometryText(g.geometry);
    return "--geometry " + hexDigits(g.daua, 2) + "=" + chs + ": " + task +
           " attaches no disk; it takes the geometry without a DA/UA, --geometry C/H/S/LEN (here --geometry " + chs +
           ")";
}

// Checks between options, once all are read.
bool checkDiskOptions(const HostOptions& o, std::string& error) {
    // Paths given alone have been moved into disks by listImagePaths by now, so both lists can
    // hold something here only if --disk was used as well.
    if (o.list && !o.disks.empty() && !o.tailWords.empty()) {
        error = "--list takes the images either with --disk or as paths among the options, not both ('" +
                o.tailWords.front() + "')";
        return false;
    }
    // Compares each disk with those before it. The uniqueness matters to setUpDisks, which matches
    // geometries to disks by DA/UA and attaches each image under its own.
    for (size_t i = 0; i < o.disks.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (o.disks[i].daua == o.disks[j].daua) {
                error = "--disk: two images for DA/UA " + hexDigits(o.disks[i].daua, 2);
                return false;
            }
    auto attached = [&](uint8_t daua) {
        for (const DiskOption& d : o.disks)
            if (d.daua == daua) return true;
        return false;
    };
    // Words the reason for the way the disks were given. With --list a.hdi b.hdi and a fault on A0
    // it says that no image is attached as A0 and that the 2 image paths are attached as 80 to 81,
    // numbers the user never typed. The front and back of the list are the lowest and highest,
    // since listImagePaths assigns them in ascending order.
    auto noDisk = [&](uint8_t daua) {
        if (!o.disksFromPaths) return "no --disk attaches " + hexDigits(daua, 2);
        std::string paths = o.disks.size() == 1 ? "the image path is attached as " + hexDigits(o.disks[0].daua, 2)
                                                : "the " + std::to_string(o.disks.size()) +
                                                      " image paths are attached as " + hexDigits(o.disks.front().daua, 2) +
                                                      " to " + hexDigits(o.disks.back().daua, 2);
        return "no image is attached as " + hexDigits(daua, 2) + " (" + paths + ")";
    };
    // Must precede the loop below: these two runs attach no disk, so each DAUA=... would fail
    // there with advice to use --disk, which they do not take.
    if (!o.geometries.empty() && (o.convert || !o.newImagePath.empty())) {
        error = geometryWithoutDaua(o.geometries.front(), o.convert ? "--convert" : "--new-image");
        return false;
    }
    for (const RawGeometryOption& g : o.geometries)
        if (!attached(g.daua)) {
            error = "--geometry " + hexDigits(g.daua, 2) + "=...: " + noDisk(g.daua);
            return false;
        }
    for (const DiskFault& f : o.faults)
        if (!attached(f.daua)) {
            error = "--fail " + hexDigits(f.daua, 2) + ":...: " + noDisk(f.daua);
            return false;
        }
    if (o.json && !o.list) {
        error = "--json goes with --list";
        return false;
    }
    if (o.newImageSizeGiven && o.newImagePath.empty()) {
        error = "--size is for --new-image: the size of the image it makes";
        return false;
    }
    // The geometry without a DA/UA is legitimate for --convert, where it describes a raw IN, so
    // the tests on it below are skipped.
    if (o.convert) return true;
    if (!o.newImagePath.empty()) {
        if (!o.newImageGeometryGiven && !o.newImageSizeGiven) {
            error = "--new-image needs --geometry C/H/S/LEN or --size SIZE";
            return false;
        }
    } else if (o.newImageGeometryGiven) {
        error = "--geometry C/H/S/LEN is for --new-image and --convert; a raw disk takes "
                "--geometry DAUA=C/H/S/LEN";
        return false;
    }
    return true;
}

bool parseDosVersion(const std::string& s, MachineConfig& c) {
    // X.YY: major 2-9, minor 00-99 as MS-DOS reports it (6.20 -> 6, 20)
    if (s.size() != 4 || s[1] != '.' || !isdigit(s[0]) || !isdigit(s[2]) || !isdigit(s[3]))
        return false;
    // The two digits after the point are a number of their own, so 6.20 gives minor 20, and 6.2 is
    // refused for its length rather than read as 2. A major below 2 is refused after both fields
    // have been stored.
    c.dosMajor = uint8_t(s[0] - '0');
    c.dosMinor = uint8_t((s[2] - '0') * 10 + (s[3] - '0'));
    return c.dosMajor >= 2;
}
// pc98, or a comma list of at, win and nt.
bool parseMachine(const std::string& v, MachineConfig& c) {
    // Clears the flags first, so the last --machine alone counts and pc98 means none of them. pc98
    // does not combine with others: in "pc98,win" the loop meets pc98 as a word it does not know
    // and refuses the list.
    c.pcAt = c.windowsBox = c.ntBox = false;
    if (v == "pc98") return true;
    size_t start = 0;
    // The comparison with <= lets the loop see an empty last word, so that "win," and an empty
    // value are refused instead of passing unnoticed.
    while (start <= v.size()) {
        size_t end = v.find(',', start);
        if (end == std::string::npos) end = v.size();
        std::string w = v.substr(start, end - start);
        if (w == "at") c.pcAt = true;
        else if (w == "win") c.windowsBox = true;
        else if (w == "nt") c.ntBox = true;
        else return false;
        start = end + 1;
    }
    return true;
}
}  // namespace

namespace {
// Which programs take an option.
enum : unsigned {
    // One bit for each HostProgram value, made with the same shift as hostProgramBit, so the
    // programs column of the table can be tested with a single AND.
    FOR_KUKAKU = 1u << unsigned(HostProgram::Kukaku),
    FOR_SONAE = 1u << unsigned(HostProgram::Sonae),
    FOR_PC98 = 1u << unsigned(HostProgram::Pc98),
    FOR_DISK_PROGRAMS = FOR_KUKAKU | FOR_PC98,
    FOR_ALL = FOR_KUKAKU | FOR_SONAE | FOR_PC98,
};
}  // namespace

// Every option: the programs that take it, the runs it does not go with
// and its --help lines, in the order --help shows them.  SONAE works on
// the files of one directory: it calls neither the disk BIOS nor the
// environment checks and the drive map of the extension call.
const OptionRow HOST_OPTIONS[] = {
    {OptionId::Machine, "--machine", "pc98|at|win|nt", OptionValues::One, FOR_DISK_PROGRAMS, 0, 0,
     "the environment: a PC-98 (default), a PC/AT,\n"
     "a Windows DOS box, the Windows NT command box;\n"
     "a list such as win,nt sets several at once\n"},
    {OptionId::DosVersion, "--dos-version", "X.YY", OptionValues::One, FOR_ALL, 0, 0,
     "the MS-DOS version reported (default 6.20)\n"},
    {OptionId::Memory, "--memory", "KIB", OptionValues::One, FOR_ALL, 0, 0,
     "conventional memory in KiB (default 640)\n"},
    {OptionId::NoDosMap, "--no-dos-map", nullptr, OptionValues::None, FOR_DISK_PROGRAMS, 0, 0,
     "MS-DOS without the DA/UA drive map\n"},
    {OptionId::Disk, "--disk", "DAUA=PATH[,ro][,format=raw|hdi|nhd|thd]",
     OptionValues::One, FOR_DISK_PROGRAMS, 0, RUN_CONVERT | RUN_NEW_IMAGE | RUN_RESTORE,
     "attach a disk image: DAUA 80-83 (SASI/IDE) or\n"
     "A0-A7 (SCSI ID 0-7); the format goes by the\n"
     "extension (.hdi .nhd .thd, else raw, but for a\n"
     "file that opens with such a header); ro refuses\n"
     "writes with the write-protect status; the file\n"
     "is locked while attached (no second run on it)\n"},
    {OptionId::Geometry, "--geometry", "DAUA=C/H/S/LEN", OptionValues::One, FOR_DISK_PROGRAMS, 0, 0,
     "the geometry of a raw image (default: whole\n"
     "cylinders of 8 heads x 17 sectors x 512 bytes;\n"
     "on a block device the last partial cylinder is\n"
     "left unused)\n"},
    {OptionId::Boot, "--boot", "DAUA", OptionValues::One, FOR_KUKAKU, 0, 0,
     "the device the machine booted from (default: the\n"
     "first --disk)\n"},
    {OptionId::Boot, "--boot", "[DAUA]", OptionValues::OptionalDaua, FOR_PC98, 0, 0,
     "without PROGRAM.EXE: start the machine from the\n"
     "fixed disk DAUA (default: the first --disk) as\n"
     "the PC-98 BIOS does, its first sector entered at\n"
     "1FE0:0000; with one: the device the machine\n"
     "booted from\n"},
    {OptionId::BootLoad, "--boot-load", "SEG[,BYTES]", OptionValues::One, FOR_PC98, 0, 0,
     "where --boot loads the disk's first bytes: the\n"
     "segment in hex (1FE0, or 1FC0 as some BIOSes\n"
     "do) and how many bytes from sector 0, 256 to\n"
     "32768 (default: one sector), such as 1fc0,1024\n"},
    {OptionId::DosDrives, "--dos-drives", "LIST", OptionValues::One, FOR_DISK_PROGRAMS, 0, 0,
     "the DA/UA of A:, B:, ... such as 80,80,A3, or none\n"
     "(default: as MS-DOS assigns them at boot)\n"},
    {OptionId::Fail, "--fail", "DAUA:SECTOR[:STATUS][:read|write][:#N]\nDAUA:sense[:STATUS][:#N]",
     OptionValues::One, FOR_DISK_PROGRAMS, 0, 0,
     "make the transfers touching SECTOR (decimal, or\n"
     "0x hex), or the sense, fail with STATUS (hex,\n"
     "default B0); with #N only the N-th of them\n"},
    {OptionId::Clock, "--clock", "YYYY-MM-DDTHH:MM:SS", OptionValues::One, FOR_ALL, 0, 0,
     "the MS-DOS date and time\n"},
    {OptionId::Dir, "--dir", "PATH", OptionValues::One, FOR_ALL, 0, 0,
     "the host directory that is MS-DOS's current\n"
     "directory for the file calls (default: .)\n"},
    {OptionId::FailFile, "--fail-file", "NAME:OPERATION", OptionValues::One, FOR_ALL, 0, 0,
     "make that call on the file NAME fail (create,\n"
     "open, read, time (setting the date and time),\n"
     "close, delete, rename: error 5); write[:BYTES]\n"
     "stops the file's writes short after BYTES\n"},
    {OptionId::ExitBeforeWrite, "--exit-before-write", "N", OptionValues::One, FOR_KUKAKU, 0, 0,
     "end the run at once, as a kill would, before its\n"
     "N-th write to a host file (an image, a backup or\n"
     "an undo record): status 137, for tests\n"},
    {OptionId::NewImage, "--new-image", "PATH --geometry C/H/S/LEN\nPATH --size SIZE",
     OptionValues::One, FOR_DISK_PROGRAMS, RUN_NEW_IMAGE, 0,
     "make a blank image (format by extension) and end\n"},
    {OptionId::Size, "--size", "SIZE", OptionValues::One, FOR_DISK_PROGRAMS, 0, 0,
     "the new image's size: N, NKiB, NMiB or NGiB (N\n"
     "alone is MiB) gives the most whole cylinders of\n"
     "8 heads x 17 sectors x 512 bytes (a THD's 8 x 33\n"
     "x 256) that fit; np2:N the geometry Neko\n"
     "Project II gives its own new N MB HDI or NHD:\n"
     "15N cylinders of 8 x 17 x 512 up to 4351 MB, then\n"
     "N x 255/126 of 16 heads x 63 sectors, from 32256\n"
     "MB N/2 of 16 x 255 (a THD: N x 512/33 of\n"
     "8 x 33 x 256); --geometry wins over --size\n"},
    {OptionId::Backup, "--backup", "DIR", OptionValues::One, FOR_DISK_PROGRAMS, 0, RUN_LIST | RUN_CONVERT | RUN_RESTORE,
     "before the run first writes a sector, save its\n"
     "old contents in DIR (new, or empty)\n"},
    {OptionId::Restore, "--restore", "DIR", OptionValues::One, FOR_DISK_PROGRAMS, RUN_RESTORE, 0,
     "put back every sector the run that made the\n"
     "backup in DIR changed, and end; refused, with\n"
     "nothing written, when any of them has changed\n"
     "since that run\n"},
    {OptionId::List, "--list", "[IMAGE...]", OptionValues::None, FOR_KUKAKU, RUN_LIST, 0,
     "print every attached drive and its partitions,\n"
     "with each partition's byte offset in the image\n"
     "file, read-only, and end; the images are the\n"
     "--disk options or the paths among the options,\n"
     "which are attached as 80, 81, 82, 83, A0, ...\n"},
    {OptionId::Json, "--json", nullptr, OptionValues::None, FOR_KUKAKU, 0, 0,
     "--list as JSON\n"},
    {OptionId::Apply, "--apply", "FILE", OptionValues::One, FOR_KUKAKU, RUN_APPLY, 0,
     "carry out the description in FILE (- for standard\n"
     "input) on the attached drives without the screen;\n"
     "nothing is written unless every line succeeds;\n"
     "one command a line: drive, init, create,\n"
     "release, active, bootable, rename, fsid,\n"
     "signature, ipl (kukaku(1) describes them under\n"
     "SCRIPTING AND LISTING, Descriptions)\n"},
    {OptionId::Convert, "--convert", "IN[,format=F] OUT[,format=F]", OptionValues::Two, FOR_KUKAKU, RUN_CONVERT, 0,
     "copy the image IN into the new image OUT of\n"
     "another format (raw, hdi, nhd, thd; by extension),\n"
     "every sector and the geometry kept, and end; a\n"
     "raw IN takes --geometry C/H/S/LEN; an existing\n"
     "OUT is never replaced\n"},
    {OptionId::Script, "--script", "FILE", OptionValues::One, FOR_ALL, 0, RUN_LIST | RUN_APPLY,
     "run headless with the keys in FILE\n"},
    {OptionId::Screen, "--screen", "FILE", OptionValues::One, FOR_ALL, 0, RUN_LIST | RUN_APPLY,
     "write the screen to FILE at exit\n"},
    {OptionId::Trace, "--trace", "FILE", OptionValues::One, FOR_ALL, 0, RUN_LIST | RUN_APPLY,
     "write machine events to FILE\n"},
    {OptionId::Exe, "--exe", "PATH", OptionValues::One, FOR_KUKAKU, 0, 0,
     "the KUKAKU.EXE whose boot code and display\n"
     "settings the program uses, only read (the\n"
     "default is given below)\n"},
    {OptionId::BootCode, "--boot-code", "open|FILE", OptionValues::One, FOR_KUKAKU, 0, RUN_LIST | RUN_CONVERT,
     "write the IPL and boot menu of a donor file, put\n"
     "into the program image in memory as SONAE puts\n"
     "them into KUKAKU.EXE: open is our own boot code,\n"
     "built into kukaku; FILE is a donor SONAE takes\n"
     "(HDFORMAT.EXE, DISKINIT.EXE, FREEBSD.MBR,\n"
     "OPENBOOT.BIN); no question is asked, the display\n"
     "settings stay\n"},
    {OptionId::Quiet, "--quiet", nullptr, OptionValues::None, FOR_ALL, 0, 0,
     "no terminal bell for the beeper\n"},
    {OptionId::Help, "--help", nullptr, OptionValues::None, FOR_ALL, 0, 0,
     ""},
    {OptionId::Version, "--version", nullptr, OptionValues::None, FOR_ALL, 0, 0, nullptr},
};
// Taken from the table itself, so a new row needs no count to be changed. It does need a case in
// takeOption.
const size_t HOST_OPTION_COUNT = sizeof HOST_OPTIONS / sizeof HOST_OPTIONS[0];

// The one conversion from a program to its bit in OptionRow::programs; it has to stay in step with
// the FOR_ values above.
unsigned hostProgramBit(HostProgram p) { return 1u << unsigned(p); }

namespace {
// The program's row for the option, else any other program's.
const OptionRow* findOption(const std::string& name, HostProgram program) {
    // --boot has two rows, kukaku's with a required value and pc98's with an optional one, so a
    // match on the name alone is not enough. The first foreign row is kept as a second choice: it
    // lets parseHostOptions explain through notTaken who does take the option. Null means that no
    // program knows the name.
    const OptionRow* other = nullptr;
    for (const OptionRow& e : HOST_OPTIONS) {
        if (name != e.name) continue;
        if (e.programs & hostProgramBit(program)) return &e;
        if (!other) other = &e;
    }
    return other;
}

// The --help lines of a row (and of the rows after it shown on its line):
// each form of the option, then its description from column 28, on the
// form's line when it fits.
std::string helpLines(const OptionRow* row, const OptionRow* end, HostProgram p) {
    constexpr size_t COLUMN = 28, WIDTH = 79;
    // One entry for each form in the argument column, which separates them by newlines:
    // --new-image has two. A row without an argument still gets one entry, the bare name, because
    // split returns an empty part.
    std::vector<std::string> forms;
    for (const std::string& value : split(row->argument ? row->argument : "", '\n'))
        forms.push_back(std::string("  ") + row->name + (value.empty() ? "" : " " + value));
    // A null help marks a row that shares the line of the row before it. That is how --version
    // ends up as "--help, --version". The loop stops at the first row with a help text of its own.
    for (const OptionRow* next = row + 1; next != end && !next->help; ++next)
        if (next->programs & hostProgramBit(p)) forms.back() += std::string(", ") + next->name;
    // Each line of the description ends with a newline.
    std::vector<std::string> lines = split(row->help, '\n');
    // Drops the empty part after the last newline. An empty help text leaves no lines at all,
    // which is the case handled by the early return below.
    lines.pop_back();
    std::string text;
    for (size_t i = 0; i + 1 < forms.size(); ++i) text += forms[i] + "\n";
    std::string last = forms.back();
    if (lines.empty()) return text + last + "\n";
    // Three layouts for the first line. "  --machine pc98|at|win|nt" is 26 characters long and is
    // padded to column 28. "  --clock YYYY-MM-DDTHH:MM:SS" has 29, too many for that, but with two
    // blanks and its text it stays within 79 and shares the line. Anything longer puts the
    // description on the next line.
    if (last.size() < COLUMN) text += last + std::string(COLUMN - last.size(), ' ') + lines[0] + "\n";
    else if (last.size() + 2 + lines[0].size() <= WIDTH) text += last + "  " + lines[0] + "\n";
    else text += last + "\n" + std::string(COLUMN, ' ') + lines[0] + "\n";
    for (size_t i = 1; i < lines.size(); ++i) text += std::string(COLUMN, ' ') + lines[i] + "\n";
    return text;
}

// The run a RUN_* bit stands for, and what it does that an option it does
// not go with would contradict.
struct RunText {
    // A single RUN_ bit, compared with the run and without columns of the table. The name and why
    // texts are joined into one sentence by checkRuns, so why must read on from the option's name.
    unsigned run;
    const char* name;
    const char* why;
};
const RunText RUNS[] = {
    {RUN_LIST, "--list", "only reads, without the screen"},
    {RUN_APPLY, "--apply", "runs without the screen"},
    {RUN_CONVERT, "--convert", "reads IN and writes OUT"},
    {RUN_NEW_IMAGE, "--new-image", "only makes an image; attach it in a second run"},
    {RUN_RESTORE, "--restore", "takes the images from the backup's manifest and only restores"},
};

// Options given together that the table keeps apart: more than one run of
// its own, or an option with a run it does not go with.
bool checkRuns(const std::vector<const OptionRow*>& given, std::string& error) {
    // Collects the runs as bits and counts each one once, so giving --list twice is no conflict
    // while --list with --apply is.
    unsigned runs = 0;
    int count = 0;
    for (const OptionRow* e : given)
        if (e->run && !(runs & e->run)) {
            runs |= e->run;
            ++count;
        }
    if (count > 1) {
        error = "--list, --apply, --convert, --new-image and --restore each make a run of their own";
        return false;
    }
    // An option is at fault when its without column holds the bit of the run in progress. With
    // --restore and --backup the second loop stops at RUN_RESTORE and the message blames --backup.
    // The order of the options on the command line makes no difference, because runs is complete
    // before this loop begins.
    for (const OptionRow* e : given)
        for (const RunText& r : RUNS)
            if (e->without & runs & r.run) {
                error = std::string(r.name) + " " + r.why + ": it takes no " + e->name;
                return false;
            }
    return true;
}

// Reads SEG[,BYTES], the segment in one to four hexadecimal digits and the count in decimal. The
// values go into o after the last check, and bootLoadGiven lets parseHostOptions refuse the option
// where no boot from disk takes place.
bool parseBootLoad(const std::string& v, HostOptions& o) {
    std::vector<std::string> parts = split(v, ',');
    if (parts.empty() || parts.size() > 2 || parts[0].empty() || parts[0].size() > 4) return false;
    unsigned segment = 0;
    for (char c : parts[0]) {
        int d = hexValue(c);
        if (d < 0) return false;
        segment = segment * 16 + unsigned(d);
    }
    // Zero records that BYTES was left out; a count that is given cannot be zero, since it must
    // lie between 256 and 32768. The address check below then assumes the longest load: without
    // BYTES the highest segment is 9800, as 98000 + 8000 is exactly A0000, while with 256 bytes it
    // is 9FF0.
    unsigned long bytes = 0;
    if (parts.size() == 2) {
        char* end = nullptr;
        bytes = std::strtoul(parts[1].c_str(), &end, 10);
        if (parts[1].empty() || !isdigit(parts[1][0]) || *end || bytes < 256 || bytes > 32768) return false;
    }
    // Above the BIOS work area, and below the text VRAM with the longest load.
    if (segment < 0x0060 || uint32_t(segment) * 16 + (bytes ? bytes : 32768) > 0xA0000) return false;
    o.bootLoadSegment = uint16_t(segment);
    o.bootLoadBytes = uint32_t(bytes);
    o.bootLoadGiven = true;
    return true;
}

// Why a program does not take an option that another one takes.
std::string notTaken(HostProgram p, const OptionRow& entry) {
    // The order of the tests carries the meaning. Rows of pc98 alone are answered first, whichever
    // program asked. The other rows all include kukaku, so what remains concerns pc98 or sonae,
    // and the last two answers are sonae's.
    const std::string option = entry.name;
    if (entry.programs == FOR_PC98) return option + " is pc98's: it goes with --boot, which starts the machine from a disk";
    if (p == HostProgram::Pc98)
        return option + " is kukaku's: the executable run here carries its own boot code and settings";
    if (option == "--exe")
        return "--exe is kukaku's: sonae rewrites the KUKAKU.EXE in --dir (default: the current directory)";
    return option + " is kukaku's, not sonae's: SONAE works on the files of --dir only";
}

}  // namespace

std::string hostExitStatusHelp(HostProgram p) {
    // The numbers come from the constants in exit_status.h where there are such constants, so the
    // help follows them if they change. The others are written out in the texts and have to be
    // kept right by hand.
    const std::string failure = std::to_string(FRONT_END_FAILURE);
    const std::string interrupted = std::to_string(INTERRUPTED_STATUS) + " after Ctrl-C (" +
                                    std::to_string(HANG_UP_STATUS) + " when the terminal went away)";
    switch (p) {
    case HostProgram::Kukaku:
        return "\n"
               "Exit status: KUKAKU's own, 0 normal end, 64 refused environment, 250 no\n"
               "fixed disk, 255 no memory (or no drive after a rescan); " + failure + " when kukaku\n"
               "refuses the run (a bad option or file), the machine cannot serve a\n"
               "call, or an image's changes could not be flushed after a normal end;\n"
               "125 when the key script runs out;\n" + interrupted + ".\n"
               "--list, --apply and --convert end with 0, or with " + failure + " and the reason;\n"
               "--apply that SIGINT, SIGTERM or SIGHUP reached during its commit ends\n"
               "after the commit with 128 + the signal (130, 143, 129).\n";
    case HostProgram::Sonae:
        return "\n"
               "Exit status: SONAE's own, 0 KUKAKU.EXE rewritten, 1 no KUKAKU.EXE, 2 no\n"
               "donor file, 3 no usable boot code in the donor, 8 no IPL slot, 9 no\n"
               "boot-menu slot, 11 a boot menu of another version, 255 no memory or\n"
               "KUKAKU.EXE not read or replaced; " + failure + " when sonae refuses the run (a bad\n"
               "option or file, any word that is no option), the machine cannot serve\n"
               "a call, or the screen file could not be written; 125 when the key\n"
               "script runs out; " + interrupted + ".\n";
    case HostProgram::Pc98:
        // Leaves the switch for the return after it, so the function returns a text even for a
        // value that no case names.
        break;
    }
    return "\n"
           "Exit status: the program's own exit code; " + failure + " when pc98 refuses the run\n"
           "(a bad option or file, no sound executable), when the machine cannot\n"
           "serve the program, or when an image's changes could not be flushed\n"
           "after a normal end; 125 when the key script runs out;\n" + interrupted + ".\n"
           "KUKAKU.EXE and SONAE.EXE never return " + failure + ", 125, 129 or 130.\n"
           "--boot ends with 0 when the boot code returns to the BIOS, " + failure + " when the\n"
           "machine cannot serve it, 125 when the key script runs out.\n";
}

// Used in the usage text and in front of the warnings on standard error. A value without a case of
// its own gets kukaku's name.
const char* hostProgramName(HostProgram p) {
    switch (p) {
    case HostProgram::Sonae: return "sonae";
    case HostProgram::Pc98: return "pc98";
    case HostProgram::Kukaku: break;
    }
    return "kukaku";
}

// Puts the program's introduction before the option list. The list is built from the table, so an
// option appears here as soon as its row names the program; a row with a null help is skipped
// because helpLines has already shown it beside the row before.
std::string hostUsage(HostProgram p) {
    std::string name = hostProgramName(p);
    std::string text;
    switch (p) {
    case HostProgram::Kukaku:
        text = "usage: kukaku [machine options] [--] [command tail]\n"
               "Runs KUKAKU on an emulated PC-98 with MS-DOS.\n";
        break;
    case HostProgram::Sonae:
        text = "usage: sonae [options]\n"
               "Runs SONAE, the setup tool, on an emulated PC-98 with MS-DOS, over the\n"
               "files of one host directory: it takes the IPL and the boot menu out of\n"
               "a donor file (HDFORMAT.EXE, DISKINIT.EXE or FREEBSD.MBR; when none of\n"
               "them is there, OPENBOOT.BIN, our own, from build/dos) and writes them\n"
               "into the KUKAKU.EXE there.  It takes no command tail: every word that\n"
               "is not one of these options is refused.\n";
        break;
    case HostProgram::Pc98:
        text = "usage: pc98 [machine options] [--] PROGRAM.EXE [command tail]\n"
               "       pc98 --boot [DAUA] [machine options]\n"
               "Runs an MS-DOS program (PROGRAM.EXE) on an emulated PC-98 with MS-DOS,\n"
               "or starts the emulated PC-98 from a fixed disk.\n";
        break;
    }
    text += "\n";
    const OptionRow* end = HOST_OPTIONS + HOST_OPTION_COUNT;
    for (const OptionRow* e = HOST_OPTIONS; e != end; ++e)
        if ((e->programs & hostProgramBit(p)) && e->help) text += helpLines(e, end, p);
    if (p == HostProgram::Kukaku)
        text += "\n"
                "Every word that is no option, and every word after --, is the program's\n"
                "command tail, for example /C for the cylinder display mode.\n";
    return text;
}

namespace {
// One option with its values (v, w: as many as the row takes) into o.
bool takeOption(const OptionRow& e, const std::string& v, const std::string& w, HostOptions& o,
                std::string& error) {
    // Copied for the messages. v and w are empty when the row takes no value, and parseHostOptions
    // has already made sure that a required one is there, though it may be an empty string.
    const std::string name = e.name;
    switch (e.id) {
    case OptionId::Help: o.help = true; return true;
    case OptionId::Version: o.version = true; return true;
    case OptionId::Quiet: o.quiet = true; return true;
    case OptionId::NoDosMap: o.config.dosDriveMapPresent = false; return true;
    case OptionId::List: o.list = true; return true;
    case OptionId::Json: o.json = true; return true;
    case OptionId::Machine:
        if (parseMachine(v, o.config)) return true;
        error = "--machine takes pc98, at, win or nt (or a list like win,nt), not '" + v + "'";
        return false;
    case OptionId::DosVersion:
        if (parseDosVersion(v, o.config)) return true;
        error = "--dos-version takes X.YY, for example 6.20, not '" + v + "'";
        return false;
    case OptionId::Memory: {
        char* end = nullptr;
        long k = std::strtol(v.c_str(), &end, 10);
        // 640 KiB is the top of conventional memory. The range also covers numbers too large for
        // strtol, which returns its limit for them, and makes the conversion to 16 bits lossless.
        if (v.empty() || *end || k < 136 || k > 640) {
            error = "--memory takes KiB from 136 to 640, not '" + v + "'";
            return false;
        }
        o.config.memoryKib = uint16_t(k);
        return true;
    }
    case OptionId::Disk: {
        DiskOption d;
        if (!parseDisk(v, d, error)) return false;
        o.disks.push_back(d);
        return true;
    }
    case OptionId::Geometry: {
        // The = tells the two meanings apart: 80=C/H/S/LEN belongs to an attached raw disk and
        // goes into the list, while C/H/S/LEN alone describes the image of --new-image or
        // --convert. Which of them fits the run is decided later, in checkDiskOptions, when all
        // options are known.
        size_t eq = v.find('=');
        Geometry g;
        if (!parseGeometry(eq == std::string::npos ? v : v.substr(eq + 1), g, error)) {
            error = "--geometry: " + error;
            return false;
        }
        if (eq == std::string::npos) {
            o.newImageGeometry = g;
            o.newImageGeometryGiven = true;
            return true;
        }
        RawGeometryOption option;
        if (!parseFixedDaua(v.substr(0, eq), option.daua, error)) {
            error = "--geometry " + v + ": " + error;
            return false;
        }
        option.geometry = g;
        o.geometries.push_back(option);
        return true;
    }
    case OptionId::Boot: {
        // pc98's DA/UA may be left out.
        if (e.values == OptionValues::OptionalDaua) o.bootFromDisk = true;
        // With no DA/UA the option still counts: bootFromDisk is set and bootDaua stays unset,
        // which stands for the first --disk. The kukaku row does not come this way, so an empty
        // value is an error there.
        if (v.empty() && e.values == OptionValues::OptionalDaua) return true;
        uint8_t d = 0;
        // Any two digits will do, since the machine may claim to have booted from a floppy;
        // parseFixedDaua would refuse 90. Whether a disk is attached there is checked later, and
        // only for a start from the disk.
        if (!parseHexByte(v, d) || v.size() != 2) {
            error = "--boot takes a DA/UA in two hex digits (80, A3, 90 for a floppy...), not '" + v + "'";
            return false;
        }
        o.bootDaua = d;
        return true;
    }
    case OptionId::BootLoad:
        if (parseBootLoad(v, o)) return true;
        error = "--boot-load takes SEG[,BYTES]: a segment in hex from 0060 and 256 to 32768 "
                "bytes below A000:0000, such as 1fc0,1024, not '" + v + "'";
        return false;
    case OptionId::Fail: {
        DiskFault f;
        if (!parseFault(v, f, error)) return false;
        o.faults.push_back(f);
        return true;
    }
    case OptionId::DosDrives:
        if (!parseDosDrives(v, o.dosDrives, error)) return false;
        o.dosDrivesGiven = true;
        return true;
    case OptionId::Clock:
        if (parseClock(v, o.config.clock)) return true;
        error = "--clock takes YYYY-MM-DDTHH:MM:SS (1980-2099), not '" + v + "'";
        return false;
    case OptionId::Dir:
        o.config.dosDirectory = v;
        if (!v.empty()) return true;
        error = "--dir needs a directory";
        return false;
    case OptionId::FailFile: {
        FileFault f;
        if (!parseFileFault(v, f, error)) return false;
        o.fileFaults.push_back(f);
        return true;
    }
    case OptionId::ExitBeforeWrite: {
        char* end = nullptr;
        o.exitBeforeWrite = std::strtoull(v.c_str(), &end, 10);
        // Zero is refused because the writes are numbered from 1. The leading digit is needed as
        // well: strtoull would read "-1" as the largest number, and the run would go on
        // undisturbed.
        if (v.empty() || !isdigit(v[0]) || *end || o.exitBeforeWrite == 0) {
            error = "--exit-before-write takes a write's number from 1, not '" + v + "'";
            return false;
        }
        return true;
    }
    case OptionId::NewImage: o.newImagePath = v; return true;
    case OptionId::Size:
        if (!parseImageSize(v, o.newImageSize, error)) {
            error = "--size: " + error;
            return false;
        }
        o.newImageSizeGiven = true;
        return true;
    case OptionId::Backup:
    case OptionId::Restore:
        (e.id == OptionId::Backup ? o.backupDir : o.restoreDir) = v;
        if (!v.empty()) return true;
        error = name + " needs a directory";
        return false;
    case OptionId::Apply:
        o.applyPath = v;
        if (!v.empty()) return true;
        error = "--apply needs a file (- for standard input)";
        return false;
    case OptionId::Convert:
        // IN must exist, so an unknown suffix on it can be recognised as a mistake; OUT is still
        // to be made and is not looked for. convert is set after both have passed.
        if (!parseImagePath(v, true, o.convertIn, error) || !parseImagePath(w, false, o.convertOut, error))
            return false;
        o.convert = true;
        return true;
    case OptionId::Script: o.scriptPath = v; return true;
    case OptionId::Screen: o.screenPath = v; return true;
    case OptionId::Trace: o.tracePath = v; return true;
    case OptionId::BootCode:
        o.bootCode = v;
        if (!v.empty()) return true;
        error = "--boot-code needs open or a donor file";
        return false;
    case OptionId::Exe:
        o.exePath = v;
        if (!v.empty()) return true;
        error = "--exe needs a file name";
        return false;
    }
    // Reached when a row of the table has an id without a case above. Each row now there has one.
    error = "unknown option '" + name + "'";
    return false;
}
}  // namespace

bool parseHostOptions(const std::vector<std::string>& args, HostOptions& o, std::string& error,
                      HostProgram program) {
    // Set before anything else, since setUpDisks takes the name in its warnings from here.
    o.program = program;
    std::vector<std::string> operands;
    std::vector<const OptionRow*> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            // Appends to the operands already found, so with kukaku the words before and after --
            // form one command tail in their original order.
            operands.insert(operands.end(), args.begin() + long(i) + 1, args.end());
            break;
        }
        if (a.rfind("--", 0) != 0) {
            // pc98's program: the words after it are its own.
            if (program == HostProgram::Pc98) {
                // Everything from the program's name on is taken over unread, options included: in
                // pc98 PROG.EXE --quiet the last word goes to PROG.EXE. Options for the machine
                // therefore have to stand before the program.
                operands.assign(args.begin() + long(i), args.end());
                break;
            }
            operands.push_back(a);
            continue;
        }
        const OptionRow* known = findOption(a, program);
        if (!known) {
            error = "unknown option '" + a + "'";
            // A file whose name starts with --, meant as an operand.
            if (pathExists(a)) error += "; a file of that name goes after --, or as ./" + a;
            return false;
        }
        // The name is known, but the row is another program's: findOption returns such a row only
        // when this program has none.
        if (!(known->programs & hostProgramBit(program))) {
            error = notTaken(program, *known);
            return false;
        }
        std::string v, w;
        // OptionalDaua counts as needing nothing here, so a --boot at the end of the line passes
        // the length test; its value is looked for further down.
        size_t needed = known->values == OptionValues::One ? 1 : known->values == OptionValues::Two ? 2 : 0;
        if (i + needed >= args.size()) {
            error = a + (needed == 1 ? " needs a value" : " needs two values, " + std::string(known->argument));
            return false;
        }
        // The next word is the value whatever it looks like: --script --trace reads keys from a
        // file called --trace. The index moves on with it, so the loop does not see the word
        // again.
        if (needed >= 1) v = args[++i];
        if (needed == 2) w = args[++i];
        // Receives a byte that is not used; the parse merely decides whether the next word is the
        // DA/UA. In pc98 --boot A0 it is, while in pc98 --boot PROG.EXE the word is left for the
        // loop and becomes the program. takeOption reads the value again.
        uint8_t daua = 0;
        if (known->values == OptionValues::OptionalDaua && i + 1 < args.size() && args[i + 1].size() == 2 &&
            parseHexByte(args[i + 1], daua))
            v = args[++i];
        if (!takeOption(*known, v, w, o, error)) return false;
        given.push_back(known);
    }
    if (program == HostProgram::Sonae && !operands.empty()) {
        error = "'" + operands.front() + "' is not an option, and sonae takes no command tail";
        return false;
    }
    // Comes before the checks on single values, so a pair of options that cannot go together is
    // reported as such and not by some consequence of it.
    if (!checkRuns(given, error)) return false;
    std::string tail;
    o.tailWords = operands;
    // Each word gets a blank in front, the first one too, so /C becomes a tail of three bytes.
    // Those blanks count toward the 126.
    for (const std::string& word : operands) tail += " " + word;
    // --list takes image paths where the tail would be; they never reach MS-DOS.
    if (tail.size() > 126 && !o.list) {
        error = "the command tail is longer than MS-DOS passes (126 bytes)";
        return false;
    }
    o.config.commandTail = tail;
    // pc98 boots the disk only without a program; with one, --boot names the
    // device the program finds in the work area.
    if (!o.tailWords.empty()) o.bootFromDisk = false;
    // bootFromDisk has its final value here, after the operands had their say, so --boot-load with
    // a program is refused just like --boot-load without --boot.
    if (o.bootLoadGiven && !o.bootFromDisk) {
        error = "--boot-load goes with --boot and no program";
        return false;
    }
    if (o.bootFromDisk) {
        // A negative bootDaua means that none was given, and the first --disk takes its place. The
        // 0 used when there are no disks is harmless, because the search below then finds nothing
        // and the message asks for a --disk.
        uint8_t daua = o.bootDaua >= 0 ? uint8_t(o.bootDaua) : o.disks.empty() ? 0 : o.disks.front().daua;
        bool attached = false;
        for (const DiskOption& d : o.disks) attached = attached || d.daua == daua;
        if (!attached) {
            error = o.disks.empty() ? std::string("--boot starts the machine from a fixed disk: attach one with --disk")
                                    : "--boot " + hexDigits(daua, 2) + ": no --disk attaches " + hexDigits(daua, 2);
            return false;
        }
    }
    // Has to run before checkDiskOptions, which judges geometries and faults against the finished
    // list of disks. When --disk was given too, the paths stay where they are and that function
    // refuses the mixture.
    if (o.list && o.disks.empty() && !o.tailWords.empty() && !listImagePaths(o, error)) return false;
    return checkDiskOptions(o, error);
}

namespace {
// One file under two DA/UAs, by any of its names (a second path, a
// symbolic or hard link), would be two disks that change each other.  A
// path that cannot be looked at is left to the open to report.
bool checkDistinctImages(const HostOptions& o, std::string& error) {
    // Holds the stat result of each disk so far, so every path is looked at once though all pairs
    // are compared. known says which entries are filled; without it, two unreadable paths would
    // look like the same file.
    std::vector<struct stat> seen(o.disks.size());
    std::vector<bool> known(o.disks.size(), false);
    for (size_t i = 0; i < o.disks.size(); ++i) {
        known[i] = ::stat(o.disks[i].path.c_str(), &seen[i]) == 0;
        if (!known[i]) continue;
        for (size_t j = 0; j < i; ++j) {
            // Two device nodes of one disk are one disk too.
            bool sameDevice = S_ISBLK(seen[i].st_mode) && S_ISBLK(seen[j].st_mode) &&
                              seen[i].st_rdev == seen[j].st_rdev;
            // Device and inode number together identify a file, whatever name led to it, which is
            // how hard and symbolic links are caught.
            bool sameFile = seen[j].st_dev == seen[i].st_dev && seen[j].st_ino == seen[i].st_ino;
            if (!known[j] || !(sameFile || sameDevice)) continue;
            const DiskOption& a = o.disks[j];
            const DiskOption& b = o.disks[i];
            if (o.disksFromPaths)
                error = "--list: " + a.path +
                        (b.path == a.path ? " is named twice" : " and " + b.path + " are one image file") +
                        "; each image is listed once";
            else
                error = "--disk: DA/UA " + hexDigits(a.daua, 2) + " and " + hexDigits(b.daua, 2) +
                        " would be the same image file " + a.path +
                        (b.path != a.path ? " (also named " + b.path + ")" : std::string());
            return false;
        }
    }
    return true;
}
}  // namespace

bool setUpDisks(Machine& m, const HostOptions& o, std::string& error, bool overlays) {
    // The steps below go from harmless to lasting: compare the files, open all the images, make
    // the backup, and then hand everything to the machine. A failure before the last step leaves m
    // without any of the disks.
    if (!checkDistinctImages(o, error)) return false;
    // Every image is opened before the backup is made: a run that cannot
    // start leaves no backup directory behind.
    std::vector<std::unique_ptr<DiskImage>> images;
    for (const DiskOption& d : o.disks) {
        // Stays null when no --geometry names this disk. Otherwise it points into o, which
        // outlives the call to open. Of several geometries for one disk the last one is used, as
        // the loop runs to its end.
        const Geometry* raw = nullptr;
        for (const RawGeometryOption& g : o.geometries)
            if (g.daua == d.daua) raw = &g.geometry;
        images.push_back(DiskImage::open(d.path, d.format, d.readOnly, raw, error,
                                         d.formatGiven ? FormatOrigin::Given : FormatOrigin::FileName));
        if (!images.back()) return false;
        // The open may find another format than the one the name suggested; the user is told,
        // because it changes where the sectors begin in the file.
        if (images.back()->format() != d.format)
            std::fprintf(stderr, "%s: %s\n", hostProgramName(o.program),
                         headerFormatNote(d.path, images.back()->format()).c_str());
        // A commit that did not finish: its record must put the disk back
        // before anything else writes it.
        std::string standing;
        if (!checkNoUndoRecord(d.path, standing)) {
            // A disk to be written is refused while such a record stands. One opened with ,ro
            // cannot make matters worse, so it gets a warning and the run continues.
            if (!d.readOnly) {
                error = standing;
                return false;
            }
            std::fprintf(stderr, "%s: warning: %s\n", hostProgramName(o.program), standing.c_str());
        }
        // Replaces the image by an overlay built on it, which takes ownership of the opened one.
        // This happens before the backup, so the backup registers the overlay rather than the
        // image below it.
        if (overlays) images.back() = DiskImage::overlay(std::move(images.back()));
    }
    if (!o.backupDir.empty()) {
        std::shared_ptr<SectorBackup> backup = SectorBackup::create(o.backupDir, error);
        if (!backup) return false;
        // Read-only images are left out, as nothing in them can change. This has to come before
        // the images are attached, because the next loop moves them away and leaves empty
        // pointers.
        for (size_t i = 0; i < images.size(); ++i)
            if (!images[i]->readOnly() && !backup->addImage(o.disks[i].daua, *images[i], backup, error))
                return false;
    }
    for (size_t i = 0; i < images.size(); ++i) m.attachDisk(o.disks[i].daua, std::move(images[i]));
    // An explicit --boot wins even where no disk is attached under it, as for a floppy. Without
    // one the first disk in the list is the boot device, and with no disks at all the machine
    // keeps its own setting.
    if (o.bootDaua >= 0)
        m.setBootDevice(uint8_t(o.bootDaua));
    else if (!o.disks.empty())
        m.setBootDevice(o.disks.front().daua);
    for (const DiskFault& f : o.faults) m.addDiskFault(f);
    for (const FileFault& f : o.fileFaults) m.addFileFault(f);
    // The flag decides, not the list: --dos-drives none gives an empty list that must reach the
    // machine as such, whereas without the option the machine assigns the letters, after its disks
    // are attached.
    if (o.dosDrivesGiven)
        m.setDosDrives(o.dosDrives);
    else
        m.assignDosDrives();
    return true;
}

std::string optionTakenForImage(const std::string& usage, const std::string& word) {
    // Offers ./ as the way out, because parseHostOptions takes a word for an option by its leading
    // dashes, and ./--list has none.
    return usage + ": '" + word + "' is an option's name, not an image file (write ./" + word +
           " for a file of that name)";
}

// Upper-case hexadecimal, filled with zeros to at least the given number of digits: 5 with two
// digits gives "05". A larger value is written in full rather than cut. The buffer holds the 16
// digits of a 64-bit value with room to spare, but digits must stay below 24.
std::string hexDigits(unsigned long value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*lX", digits, value);
    return text;
}

// One of --convert's two paths, read by the same rules as --disk's but without ,ro. The option's
// name and the text go in front of the reason, so it is clear whether IN or OUT was refused.
bool parseImagePath(const std::string& text, bool mustExist, DiskOption& image, std::string& error) {
    if (!parsePathOptions(text, false, mustExist, image, error)) {
        error = "--convert " + text + ": " + error;
        return false;
    }
    return true;
}

bool makeNewImage(const HostOptions& o, std::string& report, std::string& error) {
    ImageFormat format = formatFromExtension(o.newImagePath);
    Geometry g = o.newImageGeometry;
    // A geometry that was given is used as it is and the size is not even looked at, which is how
    // --geometry wins over --size. checkDiskOptions has made sure that at least one of them is
    // there. The format must be known first, since geometryForSize takes it into account.
    if (!o.newImageGeometryGiven && !geometryForSize(o.newImageSize, format, g, error)) {
        error = "--size: " + error;
        return false;
    }
    if (!createImage(o.newImagePath, format, g, error)) return false;
    // Filled in after the image exists, so a caller that gets false has no report to print. The
    // sector count comes from the geometry really used, which may be smaller than the size asked
    // for because it is made of whole cylinders.
    report = o.newImagePath + ": blank " + formatName(format) + " image, " + geometryText(g) + ", " +
             std::to_string(g.totalSectors()) + " sectors\n";
    return true;
}

}  // namespace machine
