// The commands of the README and the user's guide as the tests run them:
// the code blocks of a section of a Markdown file, run by a shell.
#pragma once
#include <string>
#include <vector>

// The text of a Markdown file of the source tree (the README, a chapter of
// the guide) from a heading to the next heading of its level or above;
// empty when the file has no such heading.
std::string docSection(const std::string& file, const std::string& heading);

// Its indented code blocks, each as its lines without the indent; blank
// lines between indented ones belong to the block, as in Markdown.
std::vector<std::vector<std::string>> codeBlocks(const std::string& section);

// The lines of a block as a script, one command a line; with a prefix, only
// the lines that do not start with it.
std::string shellScript(const std::vector<std::string>& block, const std::string& leftOut = "");

// Runs the script with bash in dir, where build/ is the build directory
// and the programs are on PATH under their own names, with standard output
// and error to the file output; the shell's status.
int runShell(const std::string& dir, const std::string& script, const std::string& output);

// The whole of a file as text; empty when it cannot be read.
std::string fileText(const std::string& path);
