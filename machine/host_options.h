// The host command line: machine options, then the program's command tail.
#pragma once
#include <string>
#include <vector>

#include "machine.h"

namespace machine {

struct HostOptions {
    MachineConfig config;
    std::string scriptPath;  // --script: headless, keys from this file
    std::string screenPath;  // --screen: screen dump at exit
    std::string tracePath;   // --trace: machine events
    bool quiet = false;      // --quiet: no terminal bell for the beeper
    bool help = false;
    bool version = false;
};

// Parses argv (without the program name).  Returns false with a message
// for an unknown or malformed option.
bool parseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error);

std::string hostUsage(const std::string& program);

}  // namespace machine
