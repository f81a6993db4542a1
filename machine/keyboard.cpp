#include "keyboard.h"

#include <cctype>

#include "charset.h"

namespace machine {

namespace {
// Scan codes of the main key block of the PC-98 keyboard, by row.
struct KeyRow {
    uint8_t firstScan;
    const char* plain;
    const char* shifted;
};
const KeyRow KEY_ROWS[] = {
    {0x01, "1234567890-^\\", "!\"#$%&'()0=`|"},
    {0x10, "qwertyuiop@[", "QWERTYUIOP~{"},
    {0x1D, "asdfghjkl;:]", "ASDFGHJKL+*}"},
    {0x29, "zxcvbnm,./_", "ZXCVBNM<>?_"},
};
}  // namespace

Key keyForChar(uint8_t ch) {
    switch (ch) {
    case 0x1B: return {SCAN_ESC, ch};
    case 0x08: return {SCAN_BS, ch};
    case 0x09: return {SCAN_TAB, ch};
    case 0x0D: return {SCAN_RETURN, ch};
    case 0x20: return {SCAN_SPACE, ch};
    default: break;
    }
    for (const KeyRow& row : KEY_ROWS) {
        for (int i = 0; row.plain[i]; ++i)
            if (uint8_t(row.plain[i]) == ch || uint8_t(row.shifted[i]) == ch)
                return {uint8_t(row.firstScan + i), ch};
    }
    return {0, ch};
}

bool keyForName(const std::string& name, Key& key) {
    std::string n;
    for (char c : name) n += char(std::toupper(static_cast<unsigned char>(c)));
    struct Named {
        const char* name;
        Key key;
    };
    static const Named NAMES[] = {
        {"ENTER", {SCAN_RETURN, 0x0D}}, {"RETURN", {SCAN_RETURN, 0x0D}},
        {"ESC", {SCAN_ESC, 0x1B}},      {"UP", {SCAN_UP, 0}},
        {"DOWN", {SCAN_DOWN, 0}},       {"LEFT", {SCAN_LEFT, 0}},
        {"RIGHT", {SCAN_RIGHT, 0}},     {"SPACE", {SCAN_SPACE, 0x20}},
        {"TAB", {SCAN_TAB, 0x09}},      {"BS", {SCAN_BS, 0x08}},
        {"DEL", {SCAN_DEL, 0x7F}},      {"INS", {SCAN_INS, 0}},
        {"HOME", {SCAN_HOME, 0}},       {"ROLLUP", {SCAN_ROLL_UP, 0}},
        {"ROLLDOWN", {SCAN_ROLL_DOWN, 0}},
    };
    for (const Named& k : NAMES)
        if (n == k.name) {
            key = k.key;
            return true;
        }
    if (n.size() >= 2 && n[0] == 'F' && std::isdigit(static_cast<unsigned char>(n[1]))) {
        int f = std::atoi(n.c_str() + 1);
        if (f >= 1 && f <= 10 && n == "F" + std::to_string(f)) {
            key = {uint8_t(SCAN_F1 + f - 1), 0};
            return true;
        }
    }
    return false;
}

bool parseKeyScript(const std::string& text, std::vector<Key>& keys, std::string& error) {
    size_t i = 0, line = 1;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    };
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == '"') {
            std::string s;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char d = text[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\' && i < text.size()) d = text[i++];
                if (d == '\n') ++line;
                s += d;
            }
            if (!closed) return fail("unterminated string");
            std::string sjis;
            if (!utf8ToSjis(s, sjis)) return fail("string has characters without a Shift-JIS form");
            for (char b : sjis) keys.push_back(keyForChar(uint8_t(b)));
            continue;
        }
        size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::string word = text.substr(start, i - start);
        Key k;
        if (word.size() == 1) {
            keys.push_back(keyForChar(uint8_t(word[0])));
        } else if (keyForName(word, k)) {
            keys.push_back(k);
        } else {
            return fail("unknown key '" + word + "'");
        }
    }
    return true;
}

}  // namespace machine
