// Runs the real kukaku binary headless and collects what it left behind:
// exit status, screen rows and attributes, the trace and the host's stderr.
#pragma once
#include <string>
#include <vector>

#include "machine/exit_status.h"  // the statuses of the front ends' own
#include "scratch.h"

struct KukakuRun {
    int status = -1;
    std::vector<std::string> rows;        // 25 rows of UTF-8 text
    std::vector<std::string> attributes;  // 25 rows of 160 hex digits
    std::vector<std::string> trace;       // one line per machine event
    std::string hostStderr;
    std::string hostStdout;

    // The attribute byte of one cell.
    unsigned attr(int column, int row) const;
    // Rows (0-24) whose text contains the needle; -1 when none.
    int findRow(const std::string& needle) const;
    // Trace lines starting with the prefix.
    std::vector<std::string> traceLines(const std::string& prefix) const;
    std::string screenText() const;  // all rows joined by newlines, for failure messages
};

// args: machine options and command tail, as on the command line (the tail
// starts at the first word that is not a --option, or after "--");
// script: the key script's text.
KukakuRun runKukaku(const std::vector<std::string>& args, const std::string& script);
// kukaku's runs of its own without the screen (--list): no script, screen
// or trace; the status and the host's stdout and stderr.
KukakuRun runHostTask(const std::vector<std::string>& args);
// Text split at its newlines, the newlines dropped.
std::vector<std::string> textLines(const std::string& text);
// The same for another host program (build/sonae), started in workDir
// (the test's own directory when empty).
KukakuRun runProgram(const std::string& binary, const std::string& workDir,
                     const std::vector<std::string>& args, const std::string& script);
