/*
 * Takes commands out of Markdown and runs them. A section's text is split into blocks of lines, a
 * block is joined into a script, and the script runs in the caller's directory, its output going
 * to a file that can be read back as text. The run leaves a link and the script in that directory.
 */
#include "guide_commands.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "run_kukaku.h"

std::string docSection(const std::string& file, const std::string& heading) {
    std::ifstream in(std::string(KUKAKU_SOURCE_DIR) + "/" + file);
    // The added newline lets a heading on the file's first line match too.
    std::string text = "\n" + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = text.find("\n" + heading + "\n");
    if (start == std::string::npos) return "";
    // The index of the first space counts the hashes: 2 for "## Usage".
    size_t level = heading.find(' ');
    size_t end = start + heading.size();
    while ((end = text.find("\n#", end + 1)) != std::string::npos) {
        size_t hashes = text.find_first_not_of('#', end + 1) - (end + 1);
        // Below a level 2 heading, "### x" has 3 hashes and stays inside; "#include" has no space
        // after its hash, so it ends nothing.
        if (hashes <= level && text.compare(end + 1 + hashes, 1, " ") == 0) break;
    }
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::vector<std::string>> codeBlocks(const std::string& section) {
    std::vector<std::vector<std::string>> blocks;
    bool inBlock = false;
    size_t blanks = 0;
    for (const std::string& line : textLines(section)) {
        if (line.rfind("    ", 0) == 0) {
            if (!inBlock) blocks.emplace_back();
            // Blank lines wait here until another indented line follows, so those after a block's
            // last line are dropped.
            blocks.back().insert(blocks.back().end(), blanks, "");
            blocks.back().push_back(line.substr(4));
            inBlock = true, blanks = 0;
        } else if (inBlock && line.empty()) {
            ++blanks;
        } else {
            inBlock = false, blanks = 0;
        }
    }
    return blocks;
}

std::string shellScript(const std::vector<std::string>& block, const std::string& leftOut) {
    std::string script;
    // An empty prefix would match every line, hence the test for it first.
    for (const std::string& line : block)
        if (leftOut.empty() || line.rfind(leftOut, 0) != 0) script += line + "\n";
    return script;
}

int runShell(const std::string& dir, const std::string& script, const std::string& output) {
    std::string binary = KUKAKU_BINARY;
    std::string build = binary.substr(0, binary.rfind('/'));
    ::symlink(build.c_str(), (dir + "/build").c_str());
    // The temporary stream closes with this statement, so the script is written out before bash
    // opens it; set -e ends it at the first failing command.
    std::ofstream(dir + "/commands.sh") << "set -e\nPATH=\"$PWD/build:$PATH\"\n" << script;
    int rc = std::system(("cd '" + dir + "' && bash commands.sh >'" + output + "' 2>&1 </dev/null").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
