#include "run_kukaku.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}
}  // namespace

unsigned KukakuRun::attr(int column, int row) const {
    if (row < 0 || row >= int(attributes.size()) || column < 0 || column >= 80) return 0x100;
    return unsigned(std::stoul(attributes[size_t(row)].substr(size_t(column) * 2, 2), nullptr, 16));
}

int KukakuRun::findRow(const std::string& needle) const {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find(needle) != std::string::npos) return int(i);
    return -1;
}

std::vector<std::string> KukakuRun::traceLines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : trace)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

std::string KukakuRun::screenText() const {
    std::string s;
    for (const std::string& r : rows) s += r + "\n";
    return s;
}

// The kukaku the runs use: KUKAKU_UNDER_TEST when set (the web build's
// kukaku.js behind a wrapper, tests/web/run), else this build's.
std::string kukakuUnderTest() {
    const char* path = std::getenv("KUKAKU_UNDER_TEST");
    return path && *path ? path : KUKAKU_BINARY;
}

KukakuRun runKukaku(const std::vector<std::string>& args, const std::string& script) {
    return runProgram(kukakuUnderTest(), "", args, script);
}

namespace {
// binary with its leading words and args, in workDir (the test's own
// directory when empty), standard input empty; the status, stdout and
// stderr into run.
void execute(const std::string& binary, const std::string& workDir, const std::string& leading,
             const std::vector<std::string>& args, KukakuRun& run) {
    Scratch files;
    std::string errPath = files.file("stderr.txt"), outPath = files.file("stdout.txt");
    std::string cmd = workDir.empty() ? "" : "cd " + quote(workDir) + " && ";
    cmd += quote(binary) + leading;
    for (const std::string& a : args) cmd += " " + quote(a);
    cmd += " </dev/null >" + quote(outPath) + " 2>" + quote(errPath);
    int rc = std::system(cmd.c_str());
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    run.hostStderr = readAll(errPath);
    run.hostStdout = readAll(outPath);
}
}  // namespace

std::vector<std::string> textLines(const std::string& text) { return lines(text); }

KukakuRun runHostTask(const std::vector<std::string>& args) {
    KukakuRun run;
    execute(kukakuUnderTest(), "", "", args, run);
    return run;
}

KukakuRun runProgram(const std::string& binary, const std::string& workDir,
                     const std::vector<std::string>& args, const std::string& script) {
    Scratch files;
    std::string scriptPath = files.file("keys.txt"), screenPath = files.file("screen.txt"),
                tracePath = files.file("trace.txt");
    std::ofstream(scriptPath) << script;
    KukakuRun run;
    execute(binary, workDir,
            " --script " + quote(scriptPath) + " --screen " + quote(screenPath) + " --trace " + quote(tracePath),
            args, run);
    std::vector<std::string> screen = lines(readAll(screenPath));
    for (size_t i = 0; i < screen.size(); ++i) {
        if (i < 25)
            run.rows.push_back(screen[i]);
        else if (i > 25)
            run.attributes.push_back(screen[i]);
    }
    run.trace = lines(readAll(tracePath));
    return run;
}
