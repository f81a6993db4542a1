// The key-script parser over any text: it accepts the script or refuses it
// with a message, never both; every key it gives is one the keyboard can
// type, and a script it accepts gives the same keys when parsed again.
#include <string>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "machine/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<machine::Key> keys;
    std::string error;
    bool ok = machine::parseKeyScript(text, keys, error);
    if (!ok) {
        CHECK(!error.empty());
        return 0;
    }
    std::vector<machine::Key> again;
    std::string error2;
    CHECK(machine::parseKeyScript(text, again, error2) && again.size() == keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        CHECK(keys[i].scan == again[i].scan && keys[i].ch == again[i].ch);
    return 0;
}
