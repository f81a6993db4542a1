/*
 * Turns the text of a disk description into a list of steps, one for each line that holds a
 * command. parseDescription() cuts the text into lines, splitWords() cuts a line into words, and
 * parseLine() picks the command by the first word and fills a DescriptionStep through the small
 * parsers above it. Those parsers report a fault by returning false with a message, and the first
 * fault ends the whole parse. Only syntax and number ranges are checked here, with no disk looked
 * at, so a step that parses may still not suit the disk.
 */
#include "host/tasks/description_language.h"

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "machine/charset.h"
#include "machine/machine.h"

namespace machine {

namespace {
// The largest MiB answer the size question takes (a 32-bit signed number).
constexpr uint64_t MAX_MEBIBYTES = 0x7FFFFFFF;
constexpr uint32_t MEBIBYTES_PER_GIBIBYTE = 1024;
constexpr uint32_t MAX_PARTITION_NUMBER = 99;  // far above any table; the run names what is there

std::string lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Raw input as an error message may show it: printable ASCII and UTF-8
// characters as they are, every other byte (control bytes such as NUL and
// ESC, bytes that are not UTF-8) as \xNN, and no more than
// SHOWN_CHARACTERS characters, then "...".
constexpr size_t SHOWN_CHARACTERS = 60;

// The length of the UTF-8 character at s[at] that is safe to show, or 0.
size_t showableUtf8(const std::string& s, size_t at) {
    size_t length = utf8SequenceAt(s, at);
    if (length == 0) return 0;
    // The mask keeps the payload bits of the lead byte: five for a length of 2, four for 3, three
    // for 4. E3 81 82 gives 3, then C1, then 3042 (hex). For a single byte the result stays below
    // 0x40 and so counts as a control, which is right because shown() handles printable ASCII
    // before it calls here.
    uint32_t code = static_cast<unsigned char>(s[at]) & (0x3F >> (length - 1));
    for (size_t i = 1; i < length; ++i) code = code << 6 | (static_cast<unsigned char>(s[at + i]) & 0x3F);
    bool control = code < 0xA0 || code == 0x2028 || code == 0x2029;  // C1 controls, line separators
    return control ? 0 : length;
}

std::string shown(const std::string& raw) {
    std::string out;
    size_t characters = 0, at = 0;
    while (at < raw.size()) {
        // Tested only while input is left, so a text of exactly 60 characters is shown whole,
        // without the dots.
        if (characters == SHOWN_CHARACTERS) return out + "...";
        unsigned char b = static_cast<unsigned char>(raw[at]);
        size_t length = b >= 0x20 && b < 0x7F ? 1 : showableUtf8(raw, at);
        if (length) {
            out.append(raw, at, length);
            at += length;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(b));
            out += escaped;
            // Only one byte is passed over, so a valid character right after a bad byte is still
            // recognised. The escape counts as one character though it prints four.
            ++at;
        }
        ++characters;
    }
    return out;
}

std::string quoted(const std::string& raw) { return "'" + shown(raw) + "'"; }

// The words of a line: blanks separate them, double quotes keep blanks
// inside a word, '#' outside quotes ends the line.  Inside quotes \" is a
// quote and \\ a backslash; any other backslash is itself.
bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::string word;
    // inWord is kept apart from word.empty() so that "" yields an empty word instead of vanishing.
    // Quotes may also open in the middle of a word: name="My Disk" becomes the single word name=My
    // Disk.
    bool inWord = false, inQuotes = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (inQuotes) {
            if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
                word += line[++i];
            else if (c == '"')
                inQuotes = false;
            else
                word += c;
            // Skips the tests below, so blanks and '#' inside quotes are ordinary text.
            continue;
        }
        // This holds in the middle of a word too: 100#x leaves the word 100, which is pushed after
        // the loop.
        if (c == '#') break;
        if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '"')
            inQuotes = true;
        else
            word += c;
    }
    // A quoted word cannot run on into the next line, as parseDescription() passes one line at a
    // time.
    if (inQuotes) {
        error = "a quote is not closed";
        return false;
    }
    if (inWord) words.push_back(word);
    return true;
}

bool allDigits(const std::string& s, bool hex) {
    // The parsers below hand the string to std::stoull or std::stoul, which throw on an empty one.
    if (s.empty()) return false;
    for (char c : s)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    return true;
}

// Decimal digits only, at most `limit`.
bool parseDecimal(const std::string& s, uint64_t limit, uint64_t& value) {
    // The cap of 12 characters keeps std::stoull from throwing on a number too long for 64 bits.
    // Leading zeros count towards it. When the limit is exceeded, value has already been written,
    // so callers must go by the result.
    if (!allDigits(s, false) || s.size() > 12) return false;
    value = std::stoull(s);
    return value <= limit;
}

// Hexadecimal: digits with an optional 0x before or h after them.
bool parseHex(const std::string& text, unsigned maxDigits, uint32_t& value) {
    // Just one of the two marks is taken off: 0x80 and 80h both give 80, while 0x80h keeps its h
    // and fails the digit test. A bare 0x or h fails there too.
    std::string s = lower(text);
    if (s.size() > 2 && s.compare(0, 2, "0x") == 0)
        s = s.substr(2);
    else if (s.size() > 1 && s.back() == 'h')
        s.pop_back();
    if (!allDigits(s, true)) return false;
    while (s.size() > 1 && s[0] == '0') s.erase(0, 1);
    // Leading zeros are gone by now, so 0080 passes a limit of two digits, and a plain 0 keeps its
    // one digit. Callers must ask for no more than 8 digits, or the cast to 32 bits would lose
    // some.
    if (s.size() > maxDigits) return false;
    value = uint32_t(std::stoul(s, nullptr, 16));
    return true;
}

bool parseSize(const std::string& text, DescriptionStep& step, std::string& error) {
    std::string s = lower(text);
    if (s == "rest") {
        step.sizeKind = SizeKind::RestOfBlock;
        return true;
    }
    // The leading digits are the number and everything after them is the unit, so 2GiB splits into
    // 2 and gib. 1.5GiB splits into 1 and .5gib, which is no known unit, and is refused.
    size_t digits = 0;
    while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits]))) ++digits;
    std::string number = s.substr(0, digits), unit = s.substr(digits);
    uint64_t value = 0;
    // False both for a missing number and for one above MAX_MEBIBYTES; with either, even a % falls
    // through to the general message below.
    bool known = digits > 0 && parseDecimal(number, MAX_MEBIBYTES, value);
    if (known && unit == "%") {
        if (value == 0 || value > 100) {
            error = "a percentage of the disk runs from 1% to 100%, not " + shown(text);
            return false;
        }
        step.sizeKind = SizeKind::PercentOfDisk;
        step.size = uint32_t(value);
        return true;
    }
    uint64_t perUnit = 0;
    if (unit.empty() || unit == "mib" || unit == "mb" || unit == "m")
        perUnit = 1;
    else if (unit == "gib" || unit == "gb" || unit == "g")
        perUnit = MEBIBYTES_PER_GIBIBYTE;
    if (!known || perUnit == 0) {
        error = "the size " + quoted(text) + " is not a size: give MiB (100, 100MiB, 100MB), GiB (2GiB), a percentage "
                "of the disk (25%) or rest";
        return false;
    }
    if (value == 0) {
        error = "a size of 0 makes no partition; rest takes the whole free block";
        return false;
    }
    // The product is formed in 64 bits, where it cannot overflow because value is at most
    // MAX_MEBIBYTES. 2097151GiB gives 2147482624 and passes; 2097152GiB gives 2147483648, one more
    // than the limit.
    if (value * perUnit > MAX_MEBIBYTES) {
        error = "the size " + shown(text) + " is more than any disk holds";
        return false;
    }
    step.sizeKind = SizeKind::Mebibytes;
    step.size = uint32_t(value * perUnit);
    return true;
}

// A name as the name input takes it: Shift-JIS of at most 16 bytes, no
// control characters.
bool parseName(const std::string& utf8, std::string& sjis, std::string& error) {
    // Done before the conversion so that a control character gets its own message. Bytes from 0x80
    // up are left for utf8ToSjis() to judge.
    for (char c : utf8) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            error = "a partition name cannot hold control characters";
            return false;
        }
    }
    if (!utf8ToSjis(utf8, sjis)) {
        error = "the name is not text that Shift-JIS can hold (the description is read as UTF-8)";
        return false;
    }
    // The limit counts Shift-JIS bytes, not characters: eight double-byte characters fill the 16
    // bytes and a ninth is refused. An empty name passes.
    if (sjis.size() > DESCRIPTION_NAME_BYTES) {
        error = "the name " + quoted(utf8) + " is " + std::to_string(sjis.size()) +
                " bytes in Shift-JIS; a partition name holds 16";
        return false;
    }
    return true;
}

bool parsePartitionNumber(const std::string& word, uint16_t& number, std::string& error) {
    uint64_t value = 0;
    if (!parseDecimal(word, MAX_PARTITION_NUMBER, value)) {
        error = quoted(word) + " is not a partition number (the number the partition list shows, from 0)";
        return false;
    }
    number = uint16_t(value);
    return true;
}

// One of the words a command takes, in any case.
template <class T>
bool pickWord(const std::string& word, std::initializer_list<std::pair<const char*, T>> choices, T& value) {
    // Only the word is lowered, so the choices must be written in lower case. When none matches,
    // value keeps what it had.
    for (const auto& c : choices)
        if (lower(word) == c.first) {
            value = c.second;
            return true;
        }
    return false;
}

// Returns true when the count is wrong, the reverse of the parsers here. The counts include the
// command word itself.
bool wrongCount(const std::vector<std::string>& w, size_t least, size_t most, const char* usage,
                std::string& error) {
    if (w.size() >= least && w.size() <= most) return false;
    error = std::string("usage: ") + usage;
    return true;
}

bool parseCreate(const std::vector<std::string>& w, DescriptionStep& step, std::string& error) {
    const char* usage = "create SIZE [fs=fat16|fat32|ntfs] [name=NAME] [start=CYLINDER] [force]";
    if (wrongCount(w, 2, 6, usage, error)) return false;
    if (!parseSize(w[1], step, error)) return false;
    // A local flag, needed because a file system left at its default looks the same as one given
    // explicitly. The name and the start have flags in the step itself.
    bool fsGiven = false;
    // Options may come in any order, each at most once, which is why six words are enough: the
    // command, the size and four options.
    for (size_t i = 2; i < w.size(); ++i) {
        if (lower(w[i]) == FORCE_WORD) {
            if (step.force) {
                error = std::string(FORCE_WORD) + " is given twice";
                return false;
            }
            step.force = true;
            continue;
        }
        // Splits at the first '=', so name=A=B gives the name A=B. The quotes are already gone,
        // and blanks they protected are still in the word.
        size_t eq = w[i].find('=');
        std::string key = lower(w[i].substr(0, eq)), value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
        if (eq == std::string::npos || (key != "fs" && key != "name" && key != "start")) {
            error = quoted(w[i]) + " is not an option of create; " + std::string("usage: ") + usage;
            return false;
        }
        if ((key == "fs" && fsGiven) || (key == "name" && step.nameGiven) || (key == "start" && step.startGiven)) {
            error = key + "= is given twice";
            return false;
        }
        if (key == "fs") {
            fsGiven = true;
            if (!pickWord(value,
                          {{"fat16", FileSystemAnswer::Fat16}, {"fat32", FileSystemAnswer::Fat32},
                           {"ntfs", FileSystemAnswer::Ntfs}},
                          step.fileSystem)) {
                error = "fs= takes fat16, fat32 or ntfs, not " + quoted(value);
                return false;
            }
        } else if (key == "name") {
            // The flag sets an explicit empty name= apart from no name at all.
            step.nameGiven = true;
            if (!parseName(value, step.name, error)) return false;
        } else {
            // Parsed in 64 bits so that 4294967296 is refused by the limit instead of becoming 0
            // in the cast below.
            uint64_t cylinder = 0;
            if (!parseDecimal(value, 0xFFFFFFFFu, cylinder)) {
                error = "start= takes a cylinder number, not " + quoted(value);
                return false;
            }
            // Lets start=0 be told from a create without start=.
            step.startGiven = true;
            step.startCylinder = uint32_t(cylinder);
        }
    }
    return true;
}

// Needs at least one word, which parseDescription() ensures by skipping empty lines. The step must
// be fresh, because fields that a command does not mention keep their initial values.
bool parseLine(const std::vector<std::string>& w, DescriptionStep& step, std::string& error) {
    std::string command = lower(w[0]);
    if (command == "drive") {
        step.kind = StepKind::Drive;
        if (wrongCount(w, 2, 2, "drive DAUA (hex, such as 80 or A0)", error)) return false;
        uint32_t daua = 0;
        // The limit of two digits makes the cast to uint8_t lossless, and || keeps
        // isFixedDiskDaua() from seeing a value that did not parse.
        if (!parseHex(w[1], 2, daua) || !isFixedDiskDaua(uint8_t(daua))) {
            error = quoted(w[1]) + " is not the DA/UA of a fixed disk (80-83, A0-A7)";
            return false;
        }
        step.daua = uint8_t(daua);
        return true;
    }
    if (command == "init") {
        step.kind = StepKind::Init;
        const char* usage = "init pc98|pcat|unused [force]";
        if (wrongCount(w, 2, 3, usage, error)) return false;
        if (!pickWord(w[1], {{"pc98", InitForm::Pc98}, {"pcat", InitForm::Pcat}, {"unused", InitForm::Unused}},
                      step.form)) {
            error = "init takes pc98, pcat or unused, not " + quoted(w[1]);
            return false;
        }
        step.force = w.size() == 3 && lower(w[2]) == FORCE_WORD;
        // A third word other than force is an error, so a misspelt one is not silently ignored.
        if (w.size() == 3 && !step.force) {
            error = std::string("usage: ") + usage;
            return false;
        }
        return true;
    }
    if (command == "create") {
        step.kind = StepKind::Create;
        return parseCreate(w, step, error);
    }
    if (command == "release") {
        step.kind = StepKind::Release;
        if (wrongCount(w, 2, 2, "release N", error)) return false;
        return parsePartitionNumber(w[1], step.partition, error);
    }
    if (command == "active" || command == "bootable") {
        step.kind = command == "active" ? StepKind::Active : StepKind::Bootable;
        std::string usage = command + " N [off]";
        if (wrongCount(w, 2, 3, usage.c_str(), error)) return false;
        // "on" is accepted although the usage text names only off. Without a third word step.on
        // keeps its initial value.
        if (w.size() == 3 && !pickWord(w[2], {{"on", true}, {"off", false}}, step.on)) {
            error = "usage: " + usage;
            return false;
        }
        return parsePartitionNumber(w[1], step.partition, error);
    }
    if (command == "rename") {
        step.kind = StepKind::Rename;
        if (wrongCount(w, 3, 3, "rename N NAME (in quotes when it holds blanks)", error)) return false;
        step.nameGiven = true;
        // The number is parsed first, so a line with both words wrong reports the number.
        return parsePartitionNumber(w[1], step.partition, error) && parseName(w[2], step.name, error);
    }
    if (command == "fsid") {
        step.kind = StepKind::FileSystemId;
        if (wrongCount(w, 3, 3, "fsid N HEX", error)) return false;
        if (!parsePartitionNumber(w[1], step.partition, error)) return false;
        if (!parseHex(w[2], 2, step.value)) {
            error = "a file-system ID is two hexadecimal digits, not " + quoted(w[2]);
            return false;
        }
        return true;
    }
    if (command == "signature") {
        step.kind = StepKind::Signature;
        if (wrongCount(w, 2, 2, "signature HEX (0 deletes it)", error)) return false;
        if (!parseHex(w[1], 8, step.value)) {
            error = "a disk signature is up to eight hexadecimal digits, not " + quoted(w[1]);
            return false;
        }
        // Every other value of up to eight digits goes through, including 0, which asks for
        // deletion.
        if (step.value == 0xFFFFFFFFu) {
            error = "FFFFFFFF is not a signature: the signature command takes it as keeping the one there";
            return false;
        }
        return true;
    }
    if (command == "ipl") {
        step.kind = StepKind::Ipl;
        return !wrongCount(w, 1, 1, "ipl", error);
    }
    error = "unknown command " + quoted(w[0]) + " (drive, init, create, release, active, bootable, rename, fsid, "
            "signature, ipl)";
    return false;
}
}  // namespace

bool parseDescription(const std::string& text, std::vector<DescriptionStep>& steps, int& errorLine,
                      std::string& error) {
    steps.clear();
    // A byte-order mark in front of the first line, as some editors write.
    static const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
    // compare() clamps its length to the text, so a text shorter than three bytes simply does not
    // match.
    size_t at = text.compare(0, 3, BYTE_ORDER_MARK) == 0 ? 3 : 0;
    int number = 0;
    std::vector<std::string> words;
    while (at < text.size()) {
        // A line ends at LF, CRLF or a CR alone, as editors of either
        // world save them.
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // CRLF is stepped over as one line end, or each such line would count twice and error
        // lines would be off. In "init pc98\r\nipl" the end is at 9 and the next line starts at
        // 11. On a last line without a line end, at becomes one past size(), which ends the loop.
        at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++number;
        // Set before the line is parsed, so both failing returns below leave the number of the
        // faulty line behind; success resets it to 0.
        errorLine = number;
        if (!splitWords(line, words, error)) return false;
        // Blank and comment lines make no step but have been counted, so step.line matches what an
        // editor shows.
        if (words.empty()) continue;
        DescriptionStep step;
        step.line = number;
        // On failure steps still holds the lines before this one, so a caller must check the
        // result before using them.
        if (!parseLine(words, step, error)) return false;
        steps.push_back(step);
    }
    errorLine = 0;
    return true;
}

}  // namespace machine
