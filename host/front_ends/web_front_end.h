// The web page's front end: the program runs in a Worker of the page, which
// hands it the keys typed into the page and is handed the text screen
// whenever the program waits for one.  The waits give the Worker back to
// the browser (emscripten's Asyncify), so keys arrive while KUKAKU waits.
#pragma once
#include <cstdint>

#include "machine/machine.h"

namespace machine {

class WebFrontEnd : public FrontEnd {
public:
    bool waitForKey(Keyboard& keyboard) override;
    void beeper(bool on, uint16_t divisor) override;
    void busy() override;
};

// The screen to the page: the 80 x 25 cell codes and attributes, the
// cursor and the program's state ("waiting", "busy" or "ended").
void publishScreen(Machine& m, const char* state);

}  // namespace machine
