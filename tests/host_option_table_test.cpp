// The option table against what the programs do with it: every option in
// the --help of each program that takes it and refused, by its name, by
// each program that does not or by a run it does not go with; options
// after the operands, and -- ending them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/options/host_options.h"

using machine::HostOptions;
using machine::HostProgram;
using machine::OptionRow;
using machine::OptionValues;

namespace {
const HostProgram PROGRAMS[] = {HostProgram::Kukaku, HostProgram::Sonae, HostProgram::Pc98};

// The option with values that parse.
std::vector<std::string> withValues(const OptionRow& row) {
    std::vector<std::string> args = {row.name};
    if (row.values == OptionValues::One) args.push_back(row.id == machine::OptionId::Disk ? "80=a.hdi" : "x");
    if (row.values == OptionValues::Two) args.insert(args.end(), {"in.img", "out.hdi"});
    return args;
}

// Whether usage shows the option at the start of a line (--version on the
// line of --help), not as the start of a longer name.
bool listed(const std::string& usage, const OptionRow& row) {
    std::string shown = std::string(row.help ? "\n  " : ", ") + row.name;
    for (size_t at = usage.find(shown); at != std::string::npos; at = usage.find(shown, at + 1)) {
        char after = usage[at + shown.size()];
        if (after == ' ' || after == '\n' || after == ',') return true;
    }
    return false;
}

bool parse(const std::vector<std::string>& args, HostOptions& o, std::string& error,
           HostProgram program = HostProgram::Kukaku) {
    return machine::parseHostOptions(args, o, error, program);
}
}  // namespace

TEST(HostOptionTable, EveryOptionIsInItsProgramsHelpAndRefusedByName) {
    for (const OptionRow* row = machine::HOST_OPTIONS; row != machine::HOST_OPTIONS + machine::HOST_OPTION_COUNT;
         ++row) {
        for (HostProgram p : PROGRAMS) {
            SCOPED_TRACE(std::string(row->name) + " for " + machine::hostProgramName(p));
            const std::string usage = machine::hostUsage(p);
            bool takes = row->programs & machine::hostProgramBit(p);
            HostOptions o;
            std::string error;
            if (takes) {
                EXPECT_TRUE(listed(usage, *row)) << usage;
                continue;
            }
            // Another row of the same name may be this program's (--boot).
            bool other = false;
            for (size_t k = 0; k < machine::HOST_OPTION_COUNT; ++k)
                other = other || (std::string(machine::HOST_OPTIONS[k].name) == row->name &&
                                  (machine::HOST_OPTIONS[k].programs & machine::hostProgramBit(p)));
            if (other) continue;
            EXPECT_FALSE(listed(usage, *row)) << usage;
            EXPECT_FALSE(parse(withValues(*row), o, error, p));
            EXPECT_EQ(error.rfind(row->name, 0), 0u) << error;
        }
        // Each run it does not go with refuses it by its name.
        const char* runs[][3] = {{"--list"}, {"--apply", "d.txt"}, {"--convert", "in.img", "out.hdi"},
                                 {"--new-image", "n.hdi"}, {"--restore", "dir"}};
        for (unsigned bit = 0; bit < 5; ++bit) {
            if (!(row->without & (1u << bit))) continue;
            std::vector<std::string> args;
            for (const char* word : runs[bit])
                if (word) args.push_back(word);
            std::vector<std::string> option = withValues(*row);
            args.insert(args.end(), option.begin(), option.end());
            SCOPED_TRACE(args[0] + " with " + row->name);
            HostOptions o;
            std::string error;
            EXPECT_FALSE(parse(args, o, error));
            EXPECT_NE(error.find(std::string(args[0]) + " "), std::string::npos) << error;
            EXPECT_NE(error.find(std::string("it takes no ") + row->name), std::string::npos) << error;
        }
    }
}

// Options after the operands are options, as getopt_long takes them; after
// --, and after pc98's program, every word is an operand.
TEST(HostOptionTable, OptionsAfterOperandsUntilDoubleDash) {
    {
        HostOptions o;
        std::string error;
        ASSERT_TRUE(parse({"--list", "a.hdi", "--json", "b.hdi", "--geometry", "81=10/8/17/512"}, o, error)) << error;
        EXPECT_TRUE(o.json);
        ASSERT_EQ(o.disks.size(), 2u);
        EXPECT_EQ(o.disks[1].path, "b.hdi");
        EXPECT_EQ(o.geometries.size(), 1u);
    }
    struct Case {
        const char* what;
        std::vector<std::string> args;
        HostProgram program;
        std::string tail;
        bool quiet;
    } cases[] = {
        {"kukaku's tail around an option", {"/C", "--quiet", "/X"}, HostProgram::Kukaku, " /C /X", true},
        {"--convert, then an option", {"--convert", "in.img", "out.hdi", "--quiet"}, HostProgram::Kukaku, "", true},
        {"--apply, then an option", {"--apply", "d.txt", "--disk", "80=a.hdi", "--quiet"}, HostProgram::Kukaku, "",
         true},
        {"--restore, then an option", {"--restore", "dir", "--quiet"}, HostProgram::Kukaku, "", true},
        {"-- ends the options", {"/C", "--", "--quiet", "--"}, HostProgram::Kukaku, " /C --quiet --", false},
        {"pc98's options before the program", {"--quiet", "P.EXE", "/Q"}, HostProgram::Pc98, " P.EXE /Q", true},
        {"pc98's program's own tail", {"P.EXE", "--quiet"}, HostProgram::Pc98, " P.EXE --quiet", false},
        {"pc98 after --", {"--", "--P.EXE", "--quiet"}, HostProgram::Pc98, " --P.EXE --quiet", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostOptions o;
        std::string error;
        ASSERT_TRUE(parse(c.args, o, error, c.program)) << error;
        EXPECT_EQ(o.config.commandTail, c.tail);
        EXPECT_EQ(o.quiet, c.quiet);
    }
    {
        // --list's paths after --, even one spelled as an option.
        HostOptions o;
        std::string error;
        ASSERT_TRUE(parse({"--list", "a.hdi", "--", "--json"}, o, error)) << error;
        EXPECT_FALSE(o.json);
        ASSERT_EQ(o.disks.size(), 2u);
        EXPECT_EQ(o.disks[1].path, "--json");
    }
    {
        // sonae still takes no word that is no option, wherever it stands.
        HostOptions o;
        std::string error;
        EXPECT_FALSE(parse({"--quiet", "KUKAKU.EXE", "--dir", "d"}, o, error, HostProgram::Sonae));
        EXPECT_EQ(error, "'KUKAKU.EXE' is not an option, and sonae takes no command tail");
    }
}
