#include "host/runners/program_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/commit_undo.h"
#include "host/host_files.h"
#include "host/front_ends/screen_dump.h"
#include "host/front_ends/script_front_end.h"
#ifndef __EMSCRIPTEN__  // the web build has no terminal
#include "host/front_ends/terminal.h"
#endif
#include "machine/machine.h"
#include "machine/pc98.h"
#include "machine/sector_backup.h"

namespace machine {

namespace {
const char* runningName = "";

[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n(%s --help lists the options)\n", runningName, message.c_str(),
                 runningName);
    std::exit(FRONT_END_FAILURE);
}

// A file the run was given that cannot be used: the message alone, which
// names the file and says what is wrong with it.
[[noreturn]] void inputError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", runningName, message.c_str());
    std::exit(FRONT_END_FAILURE);
}

// --dir: a directory that can be opened, checked before the program runs
// (its file calls would otherwise only find nothing there).
bool checkDosDirectory(const std::string& path, std::string& error) {
    if (path.empty()) return true;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = "--dir " + path + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

// An output file (--trace, --screen) is checked before anything is made:
// an existing one must not be an attached image, which writing it would
// destroy, and a new one needs a directory it can be made in.  Nothing is
// created here, so a run refused later leaves no file behind.
bool checkOutputFile(const HostOptions& o, const char* what, const std::string& path, std::string& error) {
    if (path.empty()) return true;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        for (const DiskOption& d : o.disks) {
            struct stat image;
            if (::stat(d.path.c_str(), &image) == 0 && image.st_dev == st.st_dev && image.st_ino == st.st_ino) {
                error = std::string("the ") + what + " '" + path + "' is the image attached as " + d.path +
                        "; it is not overwritten";
                return false;
            }
        }
        if (S_ISDIR(st.st_mode) || ::access(path.c_str(), W_OK) != 0) {
            error = std::string("cannot write the ") + what + " '" + path + "': " +
                    (S_ISDIR(st.st_mode) ? "a directory" : std::strerror(errno));
            return false;
        }
        return true;
    }
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(dir.c_str(), W_OK | X_OK) != 0) {
        error = std::string("cannot write the ") + what + " '" + path + "': no directory to make it in";
        return false;
    }
    return true;
}

// The whole file (a pipe too); false with the host's reason, such as a
// directory or a file that may not be read.
bool readFile(const std::string& path, std::string& out, std::string& why) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    int failed = readToEnd(fd, SIZE_MAX, out);
    if (failed) why = std::strerror(failed);
    ::close(fd);
    return !failed;
}
// A run with no disk whose command tail names an existing file, as
// `kukaku pc98.hdi` does (--list takes its images so): how to attach it.
// pc98's first word is the executable itself.
std::string unattachedImageHint(const HostOptions& o) {
    if (!o.disks.empty()) return "";
    size_t first = o.program == HostProgram::Pc98 ? 1 : 0;
    for (size_t i = first; i < o.tailWords.size(); ++i) {
        struct stat st;
        const std::string& word = o.tailWords[i];
        if (::stat(word.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) continue;
        return std::string(runningName) + ": no disk is attached; '" + word +
               "' is a file in the command tail, which goes to the program: attach it with --disk 80=" + word + "\n";
    }
    return "";
}

// pc98's options written after the program, which makes them the
// program's own command tail, as a run without a terminal shows when the
// --script among them is not pc98's: where they go.
std::string optionInProgramTail(const HostOptions& o) {
    if (o.program != HostProgram::Pc98) return "";
    for (size_t i = 1; i < o.tailWords.size(); ++i)
        for (size_t k = 0; k < HOST_OPTION_COUNT; ++k)
            if (o.tailWords[i] == HOST_OPTIONS[k].name && (HOST_OPTIONS[k].programs & hostProgramBit(o.program)))
                return "; '" + o.tailWords[i] + "' after " + o.tailWords[0] +
                       " is the program's own command tail: pc98's options go before the program";
    return "";
}
}  // namespace

void runHostedProgram(const HostedProgram& program, int argc, char** argv) {
    runningName = hostProgramName(program.kind);
    std::vector<std::string> args(argv + 1, argv + argc);
    HostOptions options;
    std::string error;
    if (!parseHostOptions(args, options, error, program.kind)) usageError(error);
    if (options.help) {
        std::fputs(hostUsage(program.kind).c_str(), stdout);
        if (program.helpFooter) std::fputs(program.helpFooter(options).c_str(), stdout);
        std::fputs(hostExitStatusHelp(program.kind).c_str(), stdout);
        std::exit(0);
    }
    if (options.version) {
        std::fputs(program.versionText, stdout);
        std::exit(0);
    }
    exitBeforeHostWrite(options.exitBeforeWrite);
    if (!options.newImagePath.empty()) {
        std::string report;
        if (!makeNewImage(options, report, error)) usageError(error);
        std::fputs(report.c_str(), stdout);
        std::exit(0);
    }
    if (!options.restoreDir.empty()) {
        std::string report;
        if (!restoreBackup(options.restoreDir, report, error)) {
            std::fprintf(stderr, "%s: %s\n", runningName, error.c_str());
            std::exit(FRONT_END_FAILURE);
        }
        removeRestoredUndo(options.restoreDir, report);
        std::fputs(report.c_str(), stdout);
        std::exit(0);
    }

    if (program.hostTask) {
        if (!checkDosDirectory(options.config.dosDirectory, error)) inputError(error);
        if (program.prepare && !program.prepare(options, error)) inputError(error);
        int status = 0;
        if (program.hostTask(options, status)) std::exit(status);
    }

    // Every input is looked at before anything is written: a run refused
    // for a bad file leaves no trace, screen or backup file behind.
    std::unique_ptr<ScriptFrontEnd> script;
    if (!options.scriptPath.empty()) {
        std::string text, why;
        if (!readFile(options.scriptPath, text, why))
            inputError("cannot read the script '" + options.scriptPath + "': " + why);
        std::vector<Key> keys;
        if (!parseKeyScript(text, keys, error)) inputError("script '" + options.scriptPath + "', " + error);
        script = std::make_unique<ScriptFrontEnd>(std::move(keys));
    }
#ifdef __EMSCRIPTEN__
    if (!script) usageError("no terminal in this build: give the keys with --script FILE" + optionInProgramTail(options));
#else
    if (!script && (!isatty(0) || !isatty(1)))
        usageError("no terminal: run in a terminal, or give the keys with --script FILE" + optionInProgramTail(options));
#endif
    if (!checkDosDirectory(options.config.dosDirectory, error)) inputError(error);
    if (program.prepare && !program.prepare(options, error)) inputError(error);
    if (!checkOutputFile(options, "trace", options.tracePath, error) ||
        !checkOutputFile(options, "screen file", options.screenPath, error))
        inputError(error);

    Machine m(options.config);
    Machine::setCurrent(&m);
    if (!setUpDisks(m, options, error)) inputError(error);

    FILE* traceFile = nullptr;
    if (!options.tracePath.empty()) {
        traceFile = std::fopen(options.tracePath.c_str(), "w");
        if (!traceFile) inputError("cannot write the trace '" + options.tracePath + "': " + std::strerror(errno));
    }
    m.openTrace(traceFile);

#ifdef __EMSCRIPTEN__
    m.setFrontEnd(script.get());
#else
    std::unique_ptr<TerminalFrontEnd> terminal;
    if (script) {
        m.setFrontEnd(script.get());
    } else {
        terminal = startTerminal(m, options.quiet, hostProgramName(program.kind), error);
        if (!terminal) usageError(error);
        m.setFrontEnd(terminal.get());
    }
#endif

    m.setExitHandler([&](int status, const std::string& why) {
#ifndef __EMSCRIPTEN__
        if (terminal) terminal->finish();
#endif
        // The images first: a run that cannot say its writes reached the
        // host's storage has not ended well.
        std::string diskErrors;
        if (!m.closeDisks(diskErrors)) {
            std::fprintf(stderr, "%s: %s\n", runningName, diskErrors.c_str());
            if (status == 0) status = FRONT_END_FAILURE;
        }
        if (!options.screenPath.empty() && !writeScreenDump(m.console(), options.screenPath)) {
            std::fprintf(stderr, "%s: cannot write the screen file '%s'\n", runningName,
                         options.screenPath.c_str());
            if (status == 0) status = FRONT_END_FAILURE;
        }
        if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
        std::fputs(unattachedImageHint(options).c_str(), stderr);
        if (traceFile) std::fclose(traceFile);
        std::exit(status);
    });

    int16_t code = program.programMain();
    pc98::Regs r{};
    r.h.ah = pc98::DOS_EXIT;
    r.h.al = uint8_t(code);
    pc98::interrupt(pc98::INT_DOS, r);
    std::exit(FRONT_END_FAILURE);  // not reached: MS-DOS ends the program
}

}  // namespace machine
