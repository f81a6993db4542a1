#include "scratch.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

std::string scratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kukaku-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) {
        // The callers remove the directory they get: there is no other one
        // to give them, so the test ends here.
        std::fprintf(stderr, "scratchDir: cannot make %s: %s\n", tmpl.c_str(), std::strerror(errno));
        std::abort();
    }
    return buf.data();
}

Scratch::Scratch() : dir(scratchDir()) {}

Scratch::~Scratch() {
    // A directory that cannot be removed is left in /tmp: harmless, and no
    // reason to end the test run from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
