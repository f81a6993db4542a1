// Scratch directories for the tests' files: images, scripts, copies of the
// programs.
#pragma once
#include <string>

// A fresh directory made under $TMPDIR (or /tmp); when none can be made the
// test process ends.
std::string scratchDir();

// A fresh directory that is removed, with all it holds, when its holder
// goes out of scope: also when an ASSERT ends the test early.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // The path of a file in the directory.
    std::string file(const std::string& name) const { return dir + "/" + name; }

    const std::string dir;
};
