// What the terminal front end makes of the terminal's input: PC-98
// keystrokes, or an event for the front end itself.  Apart from the front
// end so that it can be checked without a terminal.
#pragma once
#include <cstdint>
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

}  // namespace machine
