#include "host/front_ends/web_front_end.h"

#include <emscripten.h>

#include <deque>
#include <string>

#include "machine/console.h"
#include "machine/keyboard.h"
#include "machine/memory.h"  // the screen size

namespace machine {

namespace {
// The keys the page has sent and the program has not taken yet.
std::deque<Key>& pendingKeys() {
    static std::deque<Key> keys;
    return keys;
}

uint16_t cellCodes[SCREEN_ROWS * SCREEN_COLUMNS];
uint8_t cellAttributes[SCREEN_ROWS * SCREEN_COLUMNS];
double lastBusyScreen = 0;

// Sleeps until the page hands over a key: the Worker's message handler
// calls Module.kukakuWake after it has queued the keys.
// clang-format off
EM_ASYNC_JS(void, sleepUntilKey, (), {
    await new Promise(function(wake) { Module.kukakuWake = wake; });
});
// clang-format on
}  // namespace

void publishScreen(Machine& m, const char* state) {
    const Console& console = m.console();
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLUMNS; ++c) {
            cellCodes[r * SCREEN_COLUMNS + c] = console.code(c, r);
            cellAttributes[r * SCREEN_COLUMNS + c] = console.attributeAt(c, r);
        }
    // The cursor where the terminal puts it: at the console's position.
    int column = console.column() < SCREEN_COLUMNS ? console.column() : SCREEN_COLUMNS - 1;
    int row = console.row() < SCREEN_ROWS ? console.row() : SCREEN_ROWS - 1;
    // clang-format off
    EM_ASM({ Module.kukakuScreen(HEAPU16.slice($0 >> 1, ($0 >> 1) + 2000), HEAPU8.slice($1, $1 + 2000),
                                 UTF8ToString($2), $3, $4); },
           cellCodes, cellAttributes, state, column, row);
    // clang-format on
}

bool WebFrontEnd::waitForKey(Keyboard& keyboard) {
    Machine& m = Machine::current();
    publishScreen(m, "waiting");
    while (pendingKeys().empty()) sleepUntilKey();
    while (!pendingKeys().empty()) {
        keyboard.push(pendingKeys().front());
        pendingKeys().pop_front();
    }
    return true;
}

void WebFrontEnd::beeper(bool on, uint16_t divisor) {
    EM_ASM({ if (Module.kukakuBeeper) Module.kukakuBeeper($0, $1); }, on, divisor);
}

// Now and then while disk transfers run: the screen so far, and the page a
// moment to draw it.
void WebFrontEnd::busy() {
    double now = emscripten_get_now();
    if (now - lastBusyScreen < 250) return;
    lastBusyScreen = now;
    publishScreen(Machine::current(), "busy");
    emscripten_sleep(0);
}

}  // namespace machine

using namespace machine;

extern "C" {
// A named key (ENTER, ESC, UP, F1, ...); 0 when the name is unknown.
EMSCRIPTEN_KEEPALIVE int web_key_name(const char* name) {
    Key k;
    if (!keyForName(name, k)) return 0;
    pendingKeys().push_back(k);
    return 1;
}
// A typed byte: an ASCII character with its key, a Shift-JIS byte as the
// front-end processor gives it.
EMSCRIPTEN_KEEPALIVE void web_key_byte(int byte) { pendingKeys().push_back(keyForChar(uint8_t(byte))); }
}
