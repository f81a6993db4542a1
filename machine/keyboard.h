// The PC-98 keyboard buffer.  One queue feeds the keyboard BIOS (INT 18h)
// and MS-DOS's console input, so both see the same keystrokes in order.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace machine {

struct Key {
    uint8_t scan;  // PC-98 scan code
    uint8_t ch;    // character code, 0 for keys without one
};

// PC-98 scan codes of the keys the programs care about.
enum : uint8_t {
    SCAN_ESC = 0x00,
    SCAN_BS = 0x0E,
    SCAN_TAB = 0x0F,
    SCAN_RETURN = 0x1C,
    SCAN_SPACE = 0x34,
    SCAN_ROLL_UP = 0x36,
    SCAN_ROLL_DOWN = 0x37,
    SCAN_INS = 0x38,
    SCAN_DEL = 0x39,
    SCAN_UP = 0x3A,
    SCAN_LEFT = 0x3B,
    SCAN_RIGHT = 0x3C,
    SCAN_DOWN = 0x3D,
    SCAN_HOME = 0x3E,
    SCAN_F1 = 0x62,
};

// The key a character is typed with (its scan code on the PC-98's JIS
// keyboard; 0 for bytes that come from the front-end processor, such as
// Shift-JIS kanji bytes).
Key keyForChar(uint8_t ch);

// A named key (ENTER, ESC, UP, ..., any case); false when the name is unknown.
bool keyForName(const std::string& name, Key& key);

// Parses a key script: whitespace-separated key names, single characters
// and double-quoted strings (UTF-8, typed as Shift-JIS bytes); '#' starts a
// comment.  Returns false with a message for a malformed script.
bool parseKeyScript(const std::string& text, std::vector<Key>& keys, std::string& error);

class Keyboard {
public:
    void push(Key k) { queue_.push_back(k); }
    bool empty() const { return queue_.empty(); }
    Key pop() {
        Key k = queue_.front();
        queue_.pop_front();
        return k;
    }
    const Key& front() const { return queue_.front(); }
    void flush() { queue_.clear(); }
    size_t size() const { return queue_.size(); }

private:
    std::deque<Key> queue_;
};

}  // namespace machine
