#include "host/terminal_keys.h"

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
    case KEY_RESIZE: return {TerminalInput::Resize, {}};
    default: return {};
    }
}

}  // namespace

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
