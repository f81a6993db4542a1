#include "host_options.h"

#include <cstdlib>

namespace machine {

namespace {
bool isdigit(char c) { return c >= '0' && c <= '9'; }

bool parseDosVersion(const std::string& s, MachineConfig& c) {
    // X.YY: major 2-9, minor 00-99 as MS-DOS reports it (6.20 -> 6, 20)
    if (s.size() != 4 || s[1] != '.' || !isdigit(s[0]) || !isdigit(s[2]) || !isdigit(s[3]))
        return false;
    c.dosMajor = uint8_t(s[0] - '0');
    c.dosMinor = uint8_t((s[2] - '0') * 10 + (s[3] - '0'));
    return c.dosMajor >= 2;
}
// pc98, or a comma list of at, win and nt.
bool parseMachine(const std::string& v, MachineConfig& c) {
    c.pcAt = c.windowsBox = c.ntBox = false;
    if (v == "pc98") return true;
    size_t start = 0;
    while (start <= v.size()) {
        size_t end = v.find(',', start);
        if (end == std::string::npos) end = v.size();
        std::string w = v.substr(start, end - start);
        if (w == "at") c.pcAt = true;
        else if (w == "win") c.windowsBox = true;
        else if (w == "nt") c.ntBox = true;
        else return false;
        start = end + 1;
    }
    return true;
}
}  // namespace

std::string hostUsage(const std::string& program) {
    return "usage: " + program +
           " [machine options] [--] [command tail]\n"
           "Runs KUKAKU on an emulated PC-98 with MS-DOS.\n"
           "\n"
           "  --machine pc98|at|win|nt  the environment: a PC-98 (default), a PC/AT,\n"
           "                            a Windows DOS box, the Windows NT command box;\n"
           "                            a list such as win,nt sets several at once\n"
           "  --dos-version X.YY        the MS-DOS version reported (default 6.20)\n"
           "  --memory KIB              conventional memory in KiB (default 640)\n"
           "  --no-dos-map              MS-DOS without the DA/UA drive map\n"
           "  --script FILE             run headless with the keys in FILE\n"
           "  --screen FILE             write the screen to FILE at exit\n"
           "  --trace FILE              write machine events to FILE\n"
           "  --quiet                   no terminal bell for the beeper\n"
           "  --help, --version\n"
           "\n"
           "Everything after the options (or after --) is the program's command tail,\n"
           "for example /C for the cylinder display mode.\n";
}

bool parseHostOptions(const std::vector<std::string>& args, HostOptions& o, std::string& error) {
    size_t i = 0;
    auto value = [&](const std::string& name, std::string& out) {
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return false;
        }
        out = args[++i];
        return true;
    };
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.rfind("--", 0) != 0) break;  // the command tail starts here
        std::string v;
        if (a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--no-dos-map") {
            o.config.dosDriveMapPresent = false;
        } else if (a == "--machine") {
            if (!value(a, v)) return false;
            if (!parseMachine(v, o.config)) {
                error = "--machine takes pc98, at, win or nt (or a list like win,nt), not '" + v + "'";
                return false;
            }
        } else if (a == "--dos-version") {
            if (!value(a, v)) return false;
            if (!parseDosVersion(v, o.config)) {
                error = "--dos-version takes X.YY, for example 6.20, not '" + v + "'";
                return false;
            }
        } else if (a == "--memory") {
            if (!value(a, v)) return false;
            char* end = nullptr;
            long k = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || k < 136 || k > 640) {
                error = "--memory takes KiB from 136 to 640, not '" + v + "'";
                return false;
            }
            o.config.memoryKib = uint16_t(k);
        } else if (a == "--script") {
            if (!value(a, o.scriptPath)) return false;
        } else if (a == "--screen") {
            if (!value(a, o.screenPath)) return false;
        } else if (a == "--trace") {
            if (!value(a, o.tracePath)) return false;
        } else {
            error = "unknown option '" + a + "'";
            return false;
        }
    }
    std::string tail;
    for (; i < args.size(); ++i) tail += " " + args[i];
    if (tail.size() > 126) {
        error = "the command tail is longer than MS-DOS passes (126 bytes)";
        return false;
    }
    o.config.commandTail = tail;
    return true;
}

}  // namespace machine
