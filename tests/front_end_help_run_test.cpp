// Each front end's --help: the options that program takes and no others,
// and its exit statuses with the front end's own failure status, which
// none of the programs returns.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "run_kukaku.h"

TEST(FrontEndHelp, EachProgramListsItsOwnOptionsAndStatuses) {
    const std::string failure = std::to_string(machine::FRONT_END_FAILURE);
    struct Case {
        const char* binary;
        std::vector<std::string> shown;
        std::vector<std::string> notShown;
    } cases[] = {
        {KUKAKU_BINARY,
         {"usage: kukaku [machine options] [--] [command tail]", "  --disk DAUA=", "  --backup DIR",
          "  --exe PATH", "  --dir PATH", "command tail", "/C for the cylinder display mode",
          "one command a line: drive, init, create,\n                            release, active, bootable, rename, "
          "fsid,\n                            signature, ipl (kukaku(1) describes them",
          "Exit status: KUKAKU's own, 0 normal end, 64 refused environment, 250 no\nfixed disk, 255",
          failure + " when kukaku\nrefuses the run"},
         {}},
        {SONAE_BINARY,
         {"usage: sonae [options]\n", "It takes no command tail", "  --dir PATH", "  --clock ",
          "  --script FILE", "  --screen FILE", "  --trace FILE", "  --fail-file NAME:OPERATION",
          "  --dos-version X.YY", "  --memory KIB", "  --quiet", "  --help, --version",
          "Exit status: SONAE's own, 0 KUKAKU.EXE rewritten, 1 no KUKAKU.EXE, 2 no\ndonor file",
          failure + " when sonae refuses the run"},
         {"--disk", "--geometry", "--boot", "--dos-drives", "--fail ", "--new-image", "--backup",
          "--restore", "--exe", "--machine", "--no-dos-map", "/C", "[command tail]"}},
        {PC98_BINARY,
         {"usage: pc98 [machine options] [--] PROGRAM.EXE [command tail]", "  --disk DAUA=",
          "  --backup DIR", "  --dir PATH", "and\nstatus " + failure + ".",
          "Exit status: the program's own exit code; " + failure + " when pc98 refuses the run"},
         {"--exe"}},
    };
    for (const Case& c : cases) {
        KukakuRun run = runProgram(c.binary, "", {"--help"}, "");
        EXPECT_EQ(run.status, 0) << c.binary;
        EXPECT_EQ(run.hostStderr, "") << c.binary;
        for (const std::string& s : c.shown)
            EXPECT_NE(run.hostStdout.find(s), std::string::npos) << c.binary << " lacks: " << s << "\n" << run.hostStdout;
        for (const std::string& s : c.notShown)
            EXPECT_EQ(run.hostStdout.find(s), std::string::npos) << c.binary << " shows: " << s << "\n" << run.hostStdout;
        // The status paragraph ends the help.
        size_t status = run.hostStdout.rfind("\nExit status: ");
        ASSERT_NE(status, std::string::npos) << c.binary;
        EXPECT_EQ(run.hostStdout.find("\n\n", status + 1), std::string::npos) << c.binary;
    }
}

// Every status a program's --help names has its own entry in the EXIT
// STATUS section of its manual page (a tag line such as ".B 129" or
// ".BR 129 \", \" 130"); "128 + the signal" is arithmetic, not a status.
TEST(FrontEndHelp, TheManualPageListsEveryStatusTheHelpNames) {
    const struct {
        const char* binary;
        const char* page;
    } programs[] = {{KUKAKU_BINARY, "kukaku.1"}, {SONAE_BINARY, "sonae.1"}, {PC98_BINARY, "pc98.1"}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.page);
        std::string help = runProgram(p.binary, "", {"--help"}, "").hostStdout;
        size_t paragraph = help.rfind("\nExit status: ");
        ASSERT_NE(paragraph, std::string::npos);
        std::set<std::string> named;
        const std::regex number("\\b([0-9]+)\\b(?! \\+)");
        for (std::sregex_iterator it(help.begin() + long(paragraph), help.end(), number), end; it != end; ++it)
            named.insert((*it)[1]);
        std::ifstream in(std::string(KUKAKU_SOURCE_DIR) + "/docs/man/" + p.page);
        std::stringstream page;
        page << in.rdbuf();
        std::string text = page.str();
        size_t section = text.find(".SH EXIT STATUS\n");
        ASSERT_NE(section, std::string::npos);
        std::string body = text.substr(section, text.find("\n.SH ", section + 1) - section);
        std::set<std::string> tagged;
        std::istringstream lines(body);
        std::string line, previous;
        for (; std::getline(lines, line); previous = line) {
            if (previous != ".TP" && previous != ".TP 6") continue;
            for (std::sregex_iterator it(line.begin(), line.end(), number), end; it != end; ++it) tagged.insert((*it)[1]);
        }
        for (const std::string& status : named) EXPECT_TRUE(tagged.count(status)) << "no entry for status " << status;
    }
}
