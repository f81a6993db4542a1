/*
 * Each wait pushes one key; once the list runs out it fails.
 */
#include "host/front_ends/script_front_end.h"

namespace machine {

bool ScriptFrontEnd::waitForKey(Keyboard& keyboard) {
    if (next_ >= keys_.size()) return false;
    keyboard.push(keys_[next_++]);
    return true;
}

}  // namespace machine
