// The host front end for a real terminal: shows the text VRAM with
// ncursesw and turns the terminal's keys into PC-98 keystrokes.
#pragma once
#include <memory>
#include <string>

#include "machine/machine.h"

namespace machine {

class TerminalFrontEnd : public FrontEnd {
public:
    virtual ~TerminalFrontEnd() = default;
    // Shows the final screen and gives the terminal back as it was; safe to
    // call more than once.
    virtual void finish() = 0;
};

// Takes over the terminal (alternate screen); null with a message when
// there is no usable terminal.  quiet: the beeper makes no bell; name: the
// front end's, in the lines it ends a run with.
std::unique_ptr<TerminalFrontEnd> startTerminal(Machine& machine, bool quiet, const char* name,
                                                std::string& error);

}  // namespace machine
