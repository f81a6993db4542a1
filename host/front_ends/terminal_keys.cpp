#include "host/front_ends/terminal_keys.h"

#include <curses.h>  // the KEY_ codes only

#include <string>

#include "machine/charset.h"

namespace machine {

namespace {

TranslatedInput keys(std::vector<Key> k) { return {TerminalInput::Keys, std::move(k)}; }

TranslatedInput named(const std::string& name) {
    Key k;
    if (!keyForName(name, k)) return {};
    return keys({k});
}

TranslatedInput functionKey(uint32_t code) {
    if (code >= uint32_t(KEY_F(1)) && code <= uint32_t(KEY_F(10)))
        return named("F" + std::to_string(code - KEY_F(0)));
    switch (code) {
    case KEY_UP: return named("UP");
    case KEY_DOWN: return named("DOWN");
    case KEY_LEFT: return named("LEFT");
    case KEY_RIGHT: return named("RIGHT");
    case KEY_ENTER: return named("ENTER");
    case KEY_BACKSPACE: return named("BS");
    case KEY_DC: return named("DEL");
    case KEY_IC: return named("INS");
    case KEY_HOME: return named("HOME");
    // ROLL UP moves the text up to show what follows, as Page Down does.
    case KEY_NPAGE: return named("ROLLUP");
    case KEY_PPAGE: return named("ROLLDOWN");
    // The numeric keypad's corners and centre, where the terminal lists them.
    case KEY_A1: return keys({keyForChar('7')});
    case KEY_A3: return keys({keyForChar('9')});
    case KEY_B2: return keys({keyForChar('5')});
    case KEY_C1: return keys({keyForChar('1')});
    case KEY_C3: return keys({keyForChar('3')});
    // The same keys held with SHIFT, where the terminal has codes of
    // their own for them; the PC-98 program sees the plain key.
    case KEY_SR: return named("UP");
    case KEY_SF: return named("DOWN");
    case KEY_SLEFT: return named("LEFT");
    case KEY_SRIGHT: return named("RIGHT");
    case KEY_SHOME: return named("HOME");
    case KEY_SDC: return named("DEL");
    case KEY_SIC: return named("INS");
    case KEY_SNEXT: return named("ROLLUP");
    case KEY_SPREVIOUS: return named("ROLLDOWN");
    case KEY_RESIZE: return {TerminalInput::Resize, {}};
    default: return {};
    }
}

const size_t LONGEST_SEQUENCE = 32;  // longer ones are no key's

// ESC [ n ~ and its forms with modifiers (ESC [ n ; m ~).
TranslatedInput tildeKey(int n) {
    switch (n) {
    case 1:
    case 7: return named("HOME");
    case 2: return named("INS");
    case 3: return named("DEL");
    case 5: return named("ROLLDOWN");
    case 6: return named("ROLLUP");
    default: break;
    }
    if (n >= 11 && n <= 15) return named("F" + std::to_string(n - 10));
    if (n >= 17 && n <= 21) return named("F" + std::to_string(n - 11));
    return {};
}

}  // namespace

// The modifier is the name's last digit, 2 to 7 as in ESC [ 1 ; m A.
TranslatedInput keyForExtendedName(const std::string& name) {
    static const struct {
        const char* prefix;
        const char* key;
    } NAMES[] = {{"kUP", "UP"},   {"kDN", "DOWN"},     {"kLFT", "LEFT"},     {"kRIT", "RIGHT"},
                 {"kHOM", "HOME"}, {"kDC", "DEL"},     {"kIC", "INS"},       {"kNXT", "ROLLUP"},
                 {"kPRV", "ROLLDOWN"}};
    for (const auto& n : NAMES) {
        std::string prefix = n.prefix;
        if (name.size() == prefix.size() + 1 && name.compare(0, prefix.size(), prefix) == 0 &&
            name.back() >= '2' && name.back() <= '7')
            return named(n.key);
    }
    return {};
}

bool EscapeSequence::add(uint32_t ch) {
    if (complete_) return false;
    if (text_.empty()) {
        if (ch != '[' && ch != 'O') return false;
    } else if (ch < 0x20 || ch > 0x7E || text_.size() >= LONGEST_SEQUENCE) {
        return false;
    } else {
        complete_ = ch >= 0x40;
    }
    text_ += char(ch);
    return true;
}

TranslatedInput EscapeSequence::keys() const {
    if (text_.empty()) return named("ESC");
    if (!complete_) return {};
    char final = text_.back();
    // The parameters: the first number is the key's for ~, a later one
    // says which of SHIFT, CTRL and ALT were held, which the key ignores.
    std::string parameters = text_.substr(1, text_.size() - 2);
    if (parameters.find_first_not_of("0123456789;") != std::string::npos) return {};
    int first = 0;
    for (char c : parameters) {
        if (c == ';') break;
        first = first * 10 + (c - '0');
        if (first > 1000) return {};
    }
    switch (final) {
    case 'A': return named("UP");
    case 'B': return named("DOWN");
    case 'C': return named("RIGHT");
    case 'D': return named("LEFT");
    case 'H': return named("HOME");
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return named("F" + std::to_string(final - 'P' + 1));
    default: break;
    }
    if (text_[0] == '[') return final == '~' ? tildeKey(first) : TranslatedInput{};
    // The numeric keypad in its application mode.
    if (final == 'M') return named("ENTER");
    const char* keypad = "*+,-./0123456789";  // ESC O j to ESC O y
    if (final >= 'j' && final <= 'y')
        return machine::keys({keyForChar(uint8_t(keypad[final - 'j']))});
    if (final == 'X') return machine::keys({keyForChar('=')});
    return {};
}

TranslatedInput translateTerminalInput(bool keyCode, uint32_t value) {
    if (keyCode) return functionKey(value);
    switch (value) {
    case 0x03: return {TerminalInput::Interrupt, {}};
    case '\r':
    case '\n': return named("ENTER");
    case 0x1B: return named("ESC");
    case 0x7F:
    case 0x08: return named("BS");
    case '\t': return named("TAB");
    default: break;
    }
    if (value >= 0x01 && value <= 0x1A)  // CTRL and a letter: the letter's key
        return keys({{keyForChar(uint8_t('a' + value - 1)).scan, uint8_t(value)}});
    if (value < 0x20) return {};
    if (value < 0x7F) return keys({keyForChar(uint8_t(value))});
    // Beyond ASCII the bytes come as the front-end processor hands them
    // over: the character's Shift-JIS form, one or two bytes.
    std::string utf8, sjis;
    appendUtf8(utf8, value);
    if (value > 0x10FFFF || !utf8ToSjis(utf8, sjis) || sjis.empty()) return {};
    std::vector<Key> k;
    for (char b : sjis) k.push_back({0, uint8_t(b)});
    return keys(std::move(k));
}

}  // namespace machine
