// The terminal's keys as PC-98 keystrokes.
#include <curses.h>  // the KEY_ codes
#include <gtest/gtest.h>

#include "host/terminal_keys.h"

using machine::Key;
using machine::TerminalInput;
using machine::translateTerminalInput;

namespace {

struct Case {
    const char* what;
    bool keyCode;
    uint32_t value;
    std::vector<Key> keys;
};

std::string keyText(const std::vector<Key>& keys) {
    std::string s;
    char buf[16];
    for (const Key& k : keys) {
        std::snprintf(buf, sizeof buf, "%02X/%02X ", k.scan, k.ch);
        s += buf;
    }
    return s;
}

}  // namespace

TEST(TerminalKeysTest, KeysBecomeTheirPc98ScanAndCharacterCodes) {
    const Case cases[] = {
        {"up", true, KEY_UP, {{0x3A, 0}}},
        {"left", true, KEY_LEFT, {{0x3B, 0}}},
        {"right", true, KEY_RIGHT, {{0x3C, 0}}},
        {"down", true, KEY_DOWN, {{0x3D, 0}}},
        {"CR", false, '\r', {{0x1C, 0x0D}}},
        {"LF", false, '\n', {{0x1C, 0x0D}}},
        {"keypad enter", true, KEY_ENTER, {{0x1C, 0x0D}}},
        {"ESC", false, 0x1B, {{0x00, 0x1B}}},
        {"backspace key", true, KEY_BACKSPACE, {{0x0E, 0x08}}},
        {"DEL byte", false, 0x7F, {{0x0E, 0x08}}},
        {"BS byte", false, 0x08, {{0x0E, 0x08}}},
        {"tab", false, '\t', {{0x0F, 0x09}}},
        {"delete", true, KEY_DC, {{0x39, 0x7F}}},
        {"insert", true, KEY_IC, {{0x38, 0}}},
        {"home", true, KEY_HOME, {{0x3E, 0}}},
        {"page down is ROLL UP", true, KEY_NPAGE, {{0x36, 0}}},
        {"page up is ROLL DOWN", true, KEY_PPAGE, {{0x37, 0}}},
        {"F1", true, uint32_t(KEY_F(1)), {{0x62, 0}}},
        {"F10", true, uint32_t(KEY_F(10)), {{0x6B, 0}}},
        {"y", false, 'y', {{0x15, 'y'}}},
        {"Y", false, 'Y', {{0x15, 'Y'}}},
        {"space", false, ' ', {{0x34, ' '}}},
        {"CTRL-A on the A key", false, 0x01, {{0x1D, 0x01}}},
        {"full-width kana as two Shift-JIS bytes", false, 0x3042, {{0, 0x82}, {0, 0xA0}}},
        {"half-width kana as one byte", false, 0xFF71, {{0, 0xB1}}},
    };
    for (const Case& c : cases) {
        auto in = translateTerminalInput(c.keyCode, c.value);
        EXPECT_EQ(in.kind, TerminalInput::Keys) << c.what;
        EXPECT_EQ(keyText(in.keys), keyText(c.keys)) << c.what;
    }
}

TEST(TerminalKeysTest, EventsAndKeysWithoutACounterpart) {
    EXPECT_EQ(translateTerminalInput(false, 0x03).kind, TerminalInput::Interrupt);
    EXPECT_EQ(translateTerminalInput(true, KEY_RESIZE).kind, TerminalInput::Resize);
    const std::pair<bool, uint32_t> nothing[] = {
        {true, uint32_t(KEY_F(11))}, {true, KEY_MOUSE}, {false, 0x00}, {false, 0x1C},
        {false, 0x1F600},  // no Shift-JIS form
    };
    for (auto [keyCode, value] : nothing) {
        auto in = translateTerminalInput(keyCode, value);
        EXPECT_EQ(in.kind, TerminalInput::Nothing) << std::hex << value;
        EXPECT_TRUE(in.keys.empty()) << std::hex << value;
    }
}
