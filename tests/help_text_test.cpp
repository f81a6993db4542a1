// Each program's --help, word for word, against its copy in tests/golden/.
// When a help text is changed on purpose, write the copies again with
//   KUKAKU_REFRESH_GOLDEN=1 <build>/unit_tests --gtest_filter='HelpText.*'
// and commit tests/golden/ with the change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_kukaku.h"

namespace {
const char* const REFRESH = "KUKAKU_REFRESH_GOLDEN";

// kukaku names the KUKAKU.EXE a run would use, the one beside it when the
// current directory has none: its directory is written as <build>.
std::string helpText(const std::string& binary) {
    Scratch empty;
    KukakuRun run = runProgram(binary, empty.dir, {"--help"}, "");
    EXPECT_EQ(run.status, 0) << binary;
    std::string text = run.hostStdout;
    std::filesystem::path dir = std::filesystem::path(binary).parent_path();
    for (const std::string& d : {dir.string(), std::filesystem::canonical(dir).string()}) {
        if (d.empty() || d == "/") continue;
        for (size_t at; (at = text.find(d + "/")) != std::string::npos;) text.replace(at, d.size(), "<build>");
    }
    return text;
}

// The first line where the two texts part, for the failure message.
std::string firstDifference(const std::string& got, const std::string& want) {
    std::istringstream a(got), b(want);
    std::string x, y;
    for (int line = 1;; ++line) {
        bool moreA = bool(std::getline(a, x)), moreB = bool(std::getline(b, y));
        if (!moreA && !moreB) return "";
        if (!moreA || !moreB || x != y)
            return "line " + std::to_string(line) + ":\n  --help: " + (moreA ? x : "(ends)") +
                   "\n  golden: " + (moreB ? y : "(ends)");
    }
}

void expectGolden(const std::string& binary, const std::string& name) {
    std::string path = std::string(KUKAKU_SOURCE_DIR) + "/tests/golden/" + name + "-help.txt";
    std::string text = helpText(binary);
    if (std::getenv(REFRESH)) {
        std::ofstream(path, std::ios::binary) << text;
        std::printf("wrote %s\n", path.c_str());
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no " << path << "; write it with " << REFRESH << "=1 (see " << __FILE__ << ")";
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_TRUE(text == golden.str())
        << name << " --help is not " << path << " at " << firstDifference(text, golden.str())
        << "\nIf the change is meant, write the file again: " << REFRESH
        << "=1 <build>/unit_tests --gtest_filter='HelpText.*', and commit it with the change.";
}
}  // namespace

TEST(HelpText, Kukaku) { expectGolden(KUKAKU_BINARY, "kukaku"); }

TEST(HelpText, Sonae) { expectGolden(SONAE_BINARY, "sonae"); }

TEST(HelpText, Pc98) { expectGolden(PC98_BINARY, "pc98"); }
