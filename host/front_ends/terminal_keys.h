// What the terminal front end makes of the terminal's input: PC-98
// keystrokes, or an event for the front end itself.  Apart from the front
// end so that it can be checked without a terminal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/keyboard.h"

namespace machine {

enum class TerminalInput {
    Keys,       // keystrokes for the program
    Interrupt,  // Ctrl-C: end the run
    Resize,     // the terminal changed its size
    Nothing,    // a key the PC-98 has no counterpart for
};

struct TranslatedInput {
    TerminalInput kind = TerminalInput::Nothing;
    std::vector<Key> keys;
};

// One result of curses' get_wch: keyCode says that value is one of curses'
// KEY_ codes, otherwise value is the typed character's Unicode code point.
TranslatedInput translateTerminalInput(bool keyCode, uint32_t value);

// A key of the terminal's description that curses names but has no KEY_
// code for: kUP5 (CTRL and the up arrow) and the other arrows, HOME, DEL,
// INS and the page keys with a modifier digit 2 to 7 are the plain key;
// any other name is no key.
TranslatedInput keyForExtendedName(const std::string& name);

// What follows an ESC that curses hands over as a character of its own:
// the rest of a key's escape sequence that the terminal's description does
// not list (the cursor keys as ESC [ A where it lists ESC O A, the numeric
// keypad's ESC O p, keys held with SHIFT or CTRL), or nothing at all when
// the ESC key itself was pressed.  ESC [ and ESC O sequences run to their
// final character (0x40-0x7E) after any parameters.
class EscapeSequence {
public:
    // Takes the next character after the ESC; false when it is no part of
    // the sequence and is input of its own.
    bool add(uint32_t ch);
    bool complete() const { return complete_; }
    // The ESC key when nothing followed it; the key the sequence stands
    // for; nothing for one that is unknown or was cut off.
    TranslatedInput keys() const;

private:
    std::string text_;  // what followed the ESC
    bool complete_ = false;
};

}  // namespace machine
