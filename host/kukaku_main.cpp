// The host program `kukaku`: builds the machine from the command line, runs
// KUKAKU on it, headless with a key script or in the terminal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host_options.h"
#include "host/program_image.h"
#include "host/script_front_end.h"
#include "kukaku/control/startup.h"
#include "machine/machine.h"
#include "host/screen_dump.h"
#include "host/terminal.h"

using namespace machine;

namespace {
const char VERSION_TEXT[] = "kukaku 0.92 (PC-98 machine on the host)\n";

[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "kukaku: %s\n(kukaku --help lists the options)\n", message.c_str());
    std::exit(2);
}

// The whole file (a pipe too); false with the host's reason, such as a
// directory or a file that may not be read.
bool readFile(const std::string& path, std::string& out, std::string& why) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    out.clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buffer, size_t(n));
    }
    ::close(fd);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    HostOptions options;
    std::string error;
    if (!parseHostOptions(args, options, error)) usageError(error);
    if (options.help) {
        std::fputs(hostUsage("kukaku").c_str(), stdout);
        std::fputs(describeProgramImage(options.exePath).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(VERSION_TEXT, stdout);
        return 0;
    }
    if (!options.newImagePath.empty()) {
        std::string report;
        if (!makeNewImage(options, report, error)) usageError(error);
        std::fputs(report.c_str(), stdout);
        return 0;
    }

    std::unique_ptr<ScriptFrontEnd> script;
    if (!options.scriptPath.empty()) {
        std::string text, why;
        if (!readFile(options.scriptPath, text, why))
            usageError("cannot read the script '" + options.scriptPath + "': " + why);
        std::vector<Key> keys;
        if (!parseKeyScript(text, keys, error))
            usageError("script '" + options.scriptPath + "', " + error);
        script = std::make_unique<ScriptFrontEnd>(std::move(keys));
    }

    FILE* traceFile = nullptr;
    if (!options.tracePath.empty()) {
        traceFile = std::fopen(options.tracePath.c_str(), "w");
        if (!traceFile) usageError("cannot write the trace '" + options.tracePath + "'");
    }
    if (!options.screenPath.empty()) {
        // Fail now rather than after the run.
        FILE* f = std::fopen(options.screenPath.c_str(), "a");
        if (!f) usageError("cannot write the screen file '" + options.screenPath + "'");
        std::fclose(f);
    }

    // The boot code and display settings, before any disk is attached.
    std::string image = findProgramImage(options.exePath);
    if (!image.empty() && !loadProgramImage(image, error)) {
        std::fprintf(stderr, "kukaku: %s\n", error.c_str());
        return 2;
    }

    Machine m(options.config);
    Machine::setCurrent(&m);
    if (!setUpDisks(m, options, error)) usageError(error);
    m.openTrace(traceFile);

    std::unique_ptr<TerminalFrontEnd> terminal;
    if (script) {
        m.setFrontEnd(script.get());
    } else {
        if (!isatty(0) || !isatty(1))
            usageError("no terminal: run in a terminal, or give the keys with --script FILE");
        terminal = startTerminal(m, options.quiet, error);
        if (!terminal) usageError(error);
        m.setFrontEnd(terminal.get());
    }

    m.setExitHandler([&](int status, const std::string& why) {
        if (terminal) terminal->finish();
        // The images first: a run that cannot say its writes reached the
        // host's storage has not ended well.
        std::string diskErrors;
        if (!m.closeDisks(diskErrors)) {
            std::fprintf(stderr, "kukaku: %s\n", diskErrors.c_str());
            if (status == 0) status = 2;
        }
        if (!options.screenPath.empty() && !writeScreenDump(m.console(), options.screenPath)) {
            std::fprintf(stderr, "kukaku: cannot write the screen file '%s'\n",
                         options.screenPath.c_str());
            if (status == 0) status = 2;
        }
        if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
        if (traceFile) std::fclose(traceFile);
        std::exit(status);
    });

    int16_t code = kukakuMain();
    pc98::Regs r{};
    r.h.ah = 0x4C;
    r.h.al = uint8_t(code);
    pc98::interrupt(0x21, r);
    return 0;  // not reached: MS-DOS ends the program
}
