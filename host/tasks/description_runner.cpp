// kukaku --apply: a description carried out with KUKAKU's own operations on
// overlays of the attached images.  Each line runs as the command with the
// same answers runs in the command loop, on the drive's table read afresh
// as a selection of the drive reads it; only when every line succeeded do
// the overlays' sectors go to the images.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/tasks/description_language.h"
#include "host/tasks/description_steps.h"
#include "host/host_files.h"
#include "host/tasks/host_tasks.h"
#include "machine/exit_status.h"
#include "machine/machine.h"

namespace machine {

namespace {
constexpr size_t DESCRIPTION_LIMIT_BYTES = 1 << 20;

// The whole description: a file, a pipe, or standard input for "-".
bool readDescription(const std::string& path, std::string& text, std::string& why) {
    int fd = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    int failed = readToEnd(fd, DESCRIPTION_LIMIT_BYTES + 1, text);
    if (fd != 0) ::close(fd);
    if (failed) why = failed == EISDIR ? "a directory, not a file" : std::strerror(failed);
    else if (text.size() > DESCRIPTION_LIMIT_BYTES) why = "longer than 1 MiB; a description is a few lines";
    return !failed && text.size() <= DESCRIPTION_LIMIT_BYTES;
}
}  // namespace

int applyDescription(const HostOptions& options) {
    const std::string& path = options.applyPath;
    std::string name = path == "-" ? "(standard input)" : path;
    std::string text, why;
    // Someone typing the lines would otherwise wait on a silent program.
    if (path == "-" && ::isatty(0))
        std::fputs("kukaku: reading the description from the terminal; end it with Ctrl-D\n", stderr);
    if (!readDescription(path, text, why)) {
        std::fprintf(stderr, "kukaku: cannot read the description '%s': %s\n", name.c_str(), why.c_str());
        return FRONT_END_FAILURE;
    }
    std::vector<DescriptionStep> steps;
    int line = 0;
    if (!parseDescription(text, steps, line, why)) {
        std::fprintf(stderr, "kukaku: %s:%d: %s\nkukaku: nothing was written\n", name.c_str(), line, why.c_str());
        return FRONT_END_FAILURE;
    }
    if (steps.empty()) {
        // No image is opened, so none is touched.
        std::fprintf(stderr, "kukaku: %s: nothing to do: the description holds no command\n", name.c_str());
        return 0;
    }
    return runDescription(options, name, steps);
}

}  // namespace machine
