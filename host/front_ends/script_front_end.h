// The key-script front end: keys from a fixed list (a --script file, or a
// test's keys) fed to the machine whenever the program waits for one.
#pragma once
#include <vector>

#include "machine/machine.h"

namespace machine {

// Keys from a fixed list (a --script file, or a test's keys).
class ScriptFrontEnd : public FrontEnd {
public:
    explicit ScriptFrontEnd(std::vector<Key> keys) : keys_(std::move(keys)) {}
    bool waitForKey(Keyboard& keyboard) override;
    size_t remaining() const { return keys_.size() - next_; }

private:
    std::vector<Key> keys_;
    size_t next_ = 0;
};

}  // namespace machine
