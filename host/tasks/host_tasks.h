// kukaku's runs of its own, without the screen: the listing of the
// attached drives, a description carried out on them, and the conversion
// of an image into another format.  Each returns the process's exit status.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/options/host_options.h"

namespace machine {

// --list [--json]: every attached drive as KUKAKU reads it, read-only.
int listDrives(const HostOptions& options);

// --apply FILE: each line carried out as the interactive command would;
// nothing is written unless every line succeeded.
int applyDescription(const HostOptions& options);

// --convert IN OUT: every sector and the geometry, into a new image.
int convertImage(const HostOptions& options);

// Writes text to standard output and flushes it: false with the reason
// when any of it did not arrive (a full disk, a closed descriptor), which a
// run whose output is its result reports as a failure.
inline bool writeStandardOutput(const std::string& text, std::string& why) {
    errno = 0;
    bool failed = std::fwrite(text.data(), 1, text.size(), stdout) != text.size();
    failed = std::fflush(stdout) != 0 || failed;
    failed = std::ferror(stdout) != 0 || failed;
    if (failed) why = errno ? std::strerror(errno) : "a write failed";
    return !failed;
}

}  // namespace machine
